// The access layer's own two downloads (an FX2 Intel HEX file, a plain FX3 RAM load). The kit's
// upgrade paths use the boot downloads instead; these are kept for applications of the layer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "camera/formats/FX3BootImage.h"
#include "camera/formats/HexText.h"
#include "foundation/LxSleep.h"
#include "camera/firmware/fx3/cyusb.h"

namespace {

constexpr unsigned char kVendorOut = 0x40;
constexpr unsigned char kFirmwareLoad = 0xA0;
constexpr unsigned short kFx2CpuControl = 0xE600;
constexpr unsigned int kTimeoutMs = 1000;
constexpr size_t kFx3Piece = 4096;
constexpr size_t kHexLineCapacity = 1 + 8 + 2 * 255 + 2 + 2 + 1;

bool HexValue(const char* text, size_t digits, unsigned& value) {
    value = 0;
    return ParseHex(std::string_view(text, digits), value);
}

int Fx2CpuReset(libusb_device_handle* h, unsigned char state) {
    return cyusb_control_transfer(h, kVendorOut, kFirmwareLoad, kFx2CpuControl, 0, &state, 1,
                                  kTimeoutMs);
}

// The byte count, load address and data of one ":CCAAAATT<data>..." record: false when the line
// is no record or is too short for the bytes it announces.
bool ParseHexRecord(const char* line, size_t length, unsigned& count, unsigned& address,
                    unsigned char (&data)[255]) {
    if (length < 9 || line[0] != ':' || !HexValue(line + 1, 2, count) ||
        !HexValue(line + 3, 4, address) || length < 9 + 2 * static_cast<size_t>(count)) {
        return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        unsigned byte = 0;
        if (!HexValue(line + 9 + 2 * i, 2, byte)) {
            return false;
        }
        data[i] = static_cast<unsigned char>(byte);
    }
    return true;
}

}  // namespace

int cyusb_download_fx2(libusb_device_handle* h, char* filename, unsigned char request) {
    FILE* file = fopen(filename, "r");
    if (file == nullptr) {
        printf("File not found\n");
        return -1;
    }
    if (Fx2CpuReset(h, 1) != 1) {
        printf("Error in control_transfer\n");
        fclose(file);
        return -1;
    }
    LxSleepFor(std::chrono::seconds(1));
    // Room for the longest record (255 data bytes) with its line end.
    char line[kHexLineCapacity];
    int total = 0;
    int lineNumber = 0;
    while (fgets(line, sizeof(line), file) != nullptr) {
        ++lineNumber;
        const size_t length = strlen(line);
        if (line[strspn(line, " \t\r\n")] == '\0') {
            continue;
        }
        if (length > 8 && line[0] == ':' && line[8] == '1') {
            break;
        }
        unsigned count = 0;
        unsigned address = 0;
        unsigned char data[255];
        if (!ParseHexRecord(line, length, count, address, data)) {
            // A record left out would leave a hole in the program the CPU is restarted into.
            printf("Malformed HEX record in line %d\n", lineNumber);
            fclose(file);
            return -1;
        }
        const int moved =
            cyusb_control_transfer(h, kVendorOut, request, static_cast<unsigned short>(address), 0,
                                   data, static_cast<unsigned short>(count), kTimeoutMs);
        if (moved != static_cast<int>(count)) {
            printf("Error in control_transfer\n");
            fclose(file);
            return -1;
        }
        total += static_cast<int>(count);
    }
    fclose(file);
    printf("Total bytes downloaded = %d\n", total);
    LxSleepFor(std::chrono::seconds(1));
    if (Fx2CpuReset(h, 0) != 1) {
        printf("Error in control_transfer\n");
        return -1;
    }
    return 0;
}

int cyusb_download_fx3(libusb_device_handle* h, const char* filename) {
    FILE* file = fopen(filename, "rb");
    if (file == nullptr) {
        printf("File not found\n");
        return -2;
    }
    printf("File successfully opened\n");
    // One byte more than an image may hold tells a file that is too large from one that fits.
    std::vector<unsigned char> image(kFx3BootImageMaxSize + 1);
    const size_t size = fread(image.data(), 1, image.size(), file);
    fclose(file);
    image.resize(size);
    if (size > kFx3BootImageMaxSize) {
        printf("Image is larger than %zu bytes. aborting\n", kFx3BootImageMaxSize);
        return -22;
    }

    // The whole image is judged before its first byte goes to the device.
    const Fx3BootImageLayout layout = WalkFx3BootImage(image.data(), image.size());
    switch (layout.error) {
        case Fx3BootImageError::kNone:
            break;
        case Fx3BootImageError::kNoSignature:
            printf("Image does not have 'CY' at start. aborting\n");
            return -22;
        case Fx3BootImageError::kNoCode:
            printf("Image does not contain executable code\n");
            return -22;
        case Fx3BootImageError::kNotNormalImage:
            printf("Not a normal FW binary with checksum\n");
            return -22;
        case Fx3BootImageError::kSectionOverrun:
        case Fx3BootImageError::kNoEndSection:
            printf("Image is truncated. aborting\n");
            return -22;
        case Fx3BootImageError::kBadChecksum:
            printf("Error in checksum\n");
            return -22;
    }
    for (const Fx3BootSection& section : layout.sections) {
        uint32_t address = section.address;
        for (size_t sent = 0; sent < section.length;) {
            const size_t piece = std::min(kFx3Piece, section.length - sent);
            const int moved = cyusb_control_transfer(
                h, kVendorOut, kFirmwareLoad, address & 0xFFFF,
                static_cast<unsigned short>(address >> 16), image.data() + section.offset + sent,
                static_cast<unsigned short>(piece), kTimeoutMs);
            if (moved != static_cast<int>(piece)) {
                // Starting an image with a hole in it would run whatever RAM held before.
                printf("Error in control_transfer\n");
                return -22;
            }
            sent += piece;
            address += static_cast<uint32_t>(piece);
        }
    }
    LxSleepFor(std::chrono::seconds(1));
    const int result = cyusb_control_transfer(h, kVendorOut, kFirmwareLoad, layout.entry & 0xFFFF,
                                              static_cast<unsigned short>(layout.entry >> 16),
                                              nullptr, 0, kTimeoutMs);
    if (result != 0) {
        printf("Ignored error in control_transfer: %d\n", result);
    }
    return 0;
}
