// The access layer's own two downloads (an FX2 Intel HEX file, a plain FX3 RAM load). The kit's
// upgrade paths use the boot downloads instead; these are kept for applications of the layer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "camera/formats/FX3BootImage.h"
#include "foundation/HexText.h"
#include "foundation/LxSleep.h"
#include "camera/firmware/fx3/FX3Constants.h"
#include "camera/firmware/fx3/cyusb.h"

namespace {

constexpr unsigned short kFx2CpuControl = 0xE600;
constexpr unsigned int kTimeoutMs = 1000;
constexpr size_t kFx3Piece = 4096;

bool HexValue(const char* text, size_t digits, unsigned& value) {
    value = 0;
    return ParseHex(std::string_view(text, digits), value);
}

int Fx2CpuReset(libusb_device_handle* h, unsigned char state) {
    return cyusb_control_transfer(h, kFx3VendorOut, kFx3RamWrite, kFx2CpuControl, 0, &state, 1,
                                  kTimeoutMs);
}

constexpr unsigned char kHexDataRecord = 0x00;

struct HexRecord {
    unsigned address = 0;
    unsigned char type = 0;
    bool end = false;  // the end-of-file record
    std::vector<unsigned char> data;
};

// One ":CCAAAATT<data>KK" record, its line end stripped: exactly 11 + 2 x CC characters, all
// hexadecimal, whose bytes (count, address, type, data, checksum) sum to 0 modulo 256. A record
// one byte short must not be sent with its checksum taken as data.
bool ParseHexRecord(const char* line, size_t length, HexRecord& record) {
    unsigned count = 0;
    if (length < 11 || line[0] != ':' || !HexValue(line + 1, 2, count) ||
        length != 11 + 2 * static_cast<size_t>(count)) {
        return false;
    }
    unsigned sum = 0;
    std::vector<unsigned char> bytes;
    for (size_t i = 1; i < length; i += 2) {
        unsigned byte = 0;
        if (!HexValue(line + i, 2, byte)) {
            return false;
        }
        sum += byte;
        bytes.push_back(static_cast<unsigned char>(byte));
    }
    if ((sum & 0xFF) != 0) {
        return false;
    }
    record.address = static_cast<unsigned>(bytes[1]) << 8 | bytes[2];
    record.type = bytes[3];
    // As before: the record type's second digit '1' ends the file.
    record.end = line[8] == '1';
    record.data.assign(bytes.begin() + 4, bytes.end() - 1);
    return true;
}

// Every record of the file up to its end record; false (after printing why) for a malformed
// one, and for a file without a data record or without its end record: an empty file or one cut
// short would stop the CPU and restart it with nothing or only part of its program written.
bool ReadHexFile(FILE* file, std::vector<HexRecord>& records) {
    char* line = nullptr;
    size_t capacity = 0;
    int lineNumber = 0;
    bool good = true;
    bool ended = false;
    ssize_t read = 0;
    while ((read = getline(&line, &capacity, file)) >= 0) {
        ++lineNumber;
        size_t length = static_cast<size_t>(read);
        while (length > 0 && strchr(" \t\r\n", line[length - 1]) != nullptr) {
            --length;
        }
        if (length == 0) {
            continue;
        }
        HexRecord record;
        if (!ParseHexRecord(line, length, record)) {
            printf("Malformed HEX record in line %d\n", lineNumber);
            good = false;
            break;
        }
        if (record.end) {
            ended = true;
            break;
        }
        records.push_back(std::move(record));
    }
    free(line);
    if (!good) {
        return false;
    }
    if (std::none_of(records.begin(), records.end(),
                     [](const HexRecord& record) { return record.type == kHexDataRecord; })) {
        printf("No data record in the HEX file\n");
        return false;
    }
    if (!ended) {
        printf("No end record in the HEX file\n");
        return false;
    }
    return true;
}

}  // namespace

// The whole file is read and judged first: a record that is not 11 + 2n characters or whose
// checksum does not hold, a file without a data record and one without its end record fail the
// download before the CPU is stopped and anything is sent.
int cyusb_download_fx2(libusb_device_handle* h, char* filename, unsigned char request) {
    FILE* file = fopen(filename, "re");
    if (file == nullptr) {
        printf("File not found\n");
        return -1;
    }
    // The whole file is judged before the CPU is stopped: a record left out would leave a hole in
    // the program the CPU is restarted into.
    std::vector<HexRecord> records;
    const bool good = ReadHexFile(file, records);
    fclose(file);
    if (!good) {
        return -1;
    }
    if (Fx2CpuReset(h, 1) != 1) {
        printf("Error in control_transfer\n");
        return -1;
    }
    LxSleepFor(std::chrono::seconds(1));
    int total = 0;
    for (HexRecord& record : records) {
        const int moved = cyusb_control_transfer(
            h, kFx3VendorOut, request, static_cast<unsigned short>(record.address), 0,
            record.data.data(), static_cast<unsigned short>(record.data.size()), kTimeoutMs);
        if (moved != static_cast<int>(record.data.size())) {
            printf("Error in control_transfer\n");
            return -1;
        }
        total += static_cast<int>(record.data.size());
    }
    printf("Total bytes downloaded = %d\n", total);
    LxSleepFor(std::chrono::seconds(1));
    if (Fx2CpuReset(h, 0) != 1) {
        printf("Error in control_transfer\n");
        return -1;
    }
    return 0;
}

int cyusb_download_fx3(libusb_device_handle* h, const char* filename) {
    FILE* file = fopen(filename, "rbe");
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
                h, kFx3VendorOut, kFx3RamWrite, address & 0xFFFF,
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
    const int result = cyusb_control_transfer(h, kFx3VendorOut, kFx3RamWrite, layout.entry & 0xFFFF,
                                              static_cast<unsigned short>(layout.entry >> 16),
                                              nullptr, 0, kTimeoutMs);
    if (result != 0) {
        printf("Ignored error in control_transfer: %d\n", result);
    }
    return 0;
}
