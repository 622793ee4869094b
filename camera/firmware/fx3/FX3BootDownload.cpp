/*
 * Loads an FX3 boot image into a zeroed buffer of the largest image size and checks its header,
 * sections and checksum before anything is written. It then writes the image in one of three ways:
 * section by section into RAM, then a start at the entry address; or, once
 * fx3_attach_flash_programmer has pointed the handle at the flash programmer, across consecutive
 * I2C EEPROM device numbers with a read-back of each; or across freshly erased SPI sectors in page
 * units. Every transfer is a vendor control transfer of at most 2048 bytes with a 5-second
 * timeout. Progress gets partial percentages during the work and 100 only after success.
 */
#include "camera/firmware/fx3/FX3BootDownload.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "camera/formats/FX3BootImage.h"
#include "foundation/LxSleep.h"
#include "camera/firmware/fx3/FX3Constants.h"
#include "camera/firmware/fx3/cyusb.h"

// Indexed in fx3_load_image_file by (buffer[2] >> 1) & 0x07, so every 3-bit value selects an
// entry.
const int fx3_i2c_size_table[8] = {1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072};

namespace {

// IsFlashProgrammer reads 8 bytes with this request and expects them to start with "FX3PROG".
constexpr uint8_t kIdentify = 0xB0;
// For both I2C requests, value carries the EEPROM device number and index carries the byte address
// within that device.
constexpr uint8_t kI2cWrite = 0xBA;
constexpr uint8_t kI2cRead = 0xBB;
// Here index is the number of the 256-byte page where the data begins.
constexpr uint8_t kSpiWrite = 0xC2;
// Used two ways. A write with value 1 and the sector number in index starts an erase; a 1-byte
// read returns the status that is polled until it is 0.
constexpr uint8_t kSpiEraseStatus = 0xC4;
constexpr unsigned int kTimeoutMs = 5000;
// The largest payload of any single control transfer, and also the size of the read-back stack
// buffer.
constexpr size_t kMaxPiece = 2048;
constexpr int kI2cDeviceSpan = 0x10000;  // bytes one EEPROM device address reaches
// Added to the device number to reach the upper 64 KiB of a part larger than kI2cDeviceSpan.
constexpr int kLargeEepromUpperDevice = 4;
// The EEPROM device number travels in the three address bits of the I2C address.
constexpr int kI2cEepromDevices = 8;
// The image is rounded up to whole pages before writing, and one sector is erased for each
// kSpiSector bytes begun.
constexpr int kSpiPage = 256;
constexpr int kSpiSector = 0x10000;
// A status read is followed by a 1 s sleep, so one erase waits at most about 10 s.
constexpr int kStatusPolls = 10;
// Each attempt begins with a 1 s sleep, so the restarted device gets about 5 s to enumerate again.
constexpr int kAttachTries = 5;
// Resolved under CYUSB_ROOT when that variable is set, otherwise relative to the working
// directory.
constexpr const char* kProgrammerImage = "fx3_images/cyfxflashprog.img";

// Returns what cyusb_control_transfer returns; callers treat a result equal to length as success.
// The length is narrowed to 16 bits, which pieces of at most kMaxPiece bytes fit.
int VendorWrite(libusb_device_handle* h, uint8_t request, uint16_t value, uint16_t index,
                unsigned char* data, size_t length) {
    return cyusb_control_transfer(h, kFx3VendorOut, request, value, index, data,
                                  static_cast<uint16_t>(length), kTimeoutMs);
}

int VendorRead(libusb_device_handle* h, uint8_t request, uint16_t value, uint16_t index,
               unsigned char* data, size_t length) {
    return cyusb_control_transfer(h, kFx3VendorIn, request, value, index, data,
                                  static_cast<uint16_t>(length), kTimeoutMs);
}

void Report(const std::function<void(int)>& progress, int percent) {
    if (progress) {
        progress(percent);
    }
}

// Example: RoundUp(100, 64) gives (100 + 63) / 64 * 64 = 2 * 64 = 128, and a value that is already
// a multiple stays unchanged.
int RoundUp(int value, int multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// The zeroed image buffer; empty when it cannot be had.
std::vector<unsigned char> ImageBuffer() {
    // A failed allocation turns into an empty vector, which every caller reports as an allocation
    // error.
    try {
        return std::vector<unsigned char>(kFx3MaxImageSize, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Keeps read failures apart from layout failures so that fx3_usbboot_download can return a
// different code for each.
enum class ImageCheck { kGood, kUnreadable, kTruncated, kBadChecksum };

// Loads the image and walks all of it (sections and checksum) before any download writes a byte
// of it anywhere: a corrupt image must not replace a good one, nor half of it.
ImageCheck LoadCheckedImage(const char* filename, unsigned char* buffer, int* romSize,
                            int& fileSize, Fx3BootImageLayout& layout) {
    if (fx3_load_image_file(filename, buffer, romSize, &fileSize) != 0) {
        return ImageCheck::kUnreadable;
    }
    // Only the bytes the file actually had are walked, not the zero padding after them.
    layout = WalkFx3BootImage(buffer, static_cast<size_t>(fileSize));
    if (layout.error == Fx3BootImageError::kBadChecksum) {
        fprintf(stderr, "Error: Checksum error in firmware binary\n");
        return ImageCheck::kBadChecksum;
    }
    // Any walk error other than a bad checksum is reported as truncation.
    if (layout.error != Fx3BootImageError::kNone) {
        fprintf(stderr, "Error: Firmware image %s is truncated\n", filename);
        return ImageCheck::kTruncated;
    }
    return ImageCheck::kGood;
}

// A failed or short read counts as "not the programmer"; otherwise the first 7 bytes are compared
// without regard to case.
bool IsFlashProgrammer(libusb_device_handle* h) {
    unsigned char answer[8] = {};
    return VendorRead(h, kIdentify, 0, 0, answer, sizeof(answer)) == 8 &&
           strncasecmp(reinterpret_cast<const char*>(answer), "FX3PROG", 7) == 0;
}

// The opened devices in programming mode that sit where no device sat in `before`: a restarted
// bridge that came back elsewhere (on the other bus of its port: a USB 3 port's USB 2 peer, or the
// reverse). A device that was attached before is never one of them.
std::vector<libusb_device_handle*> AppearedInProgrammingMode(
    const std::vector<CyusbLocation>& before) {
    std::vector<libusb_device_handle*> appeared;
    const std::vector<CyusbLocation> places = CyusbTableLocations();
    // Pairs places[i] with cyusb_device_table[i] by index, so both lists must hold the opened
    // devices in the same order.
    for (size_t i = 0; i < places.size(); ++i) {
        const cyusb_device& entry = cyusb_device_table[i];
        // Skips closed entries, other vendors and any product that is not a programming-mode ID.
        if (entry.is_open == 0 || entry.vid != kFx3Vendor || !Fx3InProgrammingMode(entry.pid)) {
            continue;
        }
        const bool wasThere =
            std::any_of(before.begin(), before.end(),
                        [&](const CyusbLocation& place) { return place.SamePlace(places[i]); });
        if (!wasThere) {
            appeared.push_back(entry.handle);
        }
    }
    return appeared;
}

std::string ProgrammerImagePath() {
    const char* root = getenv("CYUSB_ROOT");
    if (root == nullptr) {
        return kProgrammerImage;
    }
    return std::string(root) + "/" + kProgrammerImage;
}

// Writes `length` bytes to EEPROM `device` from byte address 0, then reads them back.
int WriteI2cDevice(libusb_device_handle* h, int device, unsigned char* data, int length) {
    // Addresses are byte addresses within a single device and go into the 16-bit index. Callers
    // pass at most kI2cDeviceSpan bytes, so every address fits.
    for (int address = 0; address < length;) {
        const int piece = std::min<int>(kMaxPiece, length - address);
        // A short write returns -4; a failed read-back after all the pieces returns -3.
        if (VendorWrite(h, kI2cWrite, static_cast<uint16_t>(device), static_cast<uint16_t>(address),
                        data + address, static_cast<size_t>(piece)) != piece) {
            fprintf(stderr, "Error: I2C write failed\n");
            fprintf(stderr, "Error: Write to I2C EEPROM failed\n");
            return -4;
        }
        address += piece;
    }
    if (fx3_i2c_readback_check(h, data, device, length) != 0) {
        fprintf(stderr, "Error: Read-verify from I2C EEPROM failed\n");
        return -3;
    }
    return 0;
}

// Returns 0 once a status read gives 0 within kStatusPolls reads. It returns -1 if the erase
// request fails, a status read fails, or the polls run out.
int EraseSpiSector(libusb_device_handle* h, int sector) {
    if (VendorWrite(h, kSpiEraseStatus, 1, static_cast<uint16_t>(sector), nullptr, 0) != 0) {
        fprintf(stderr, "Error: SPI sector erase failed\n");
        return -1;
    }
    for (int poll = 0; poll < kStatusPolls; ++poll) {
        unsigned char status = 0xFF;
        if (VendorRead(h, kSpiEraseStatus, 0, 0, &status, 1) != 1) {
            fprintf(stderr, "Error: SPI status read failed\n");
            return -1;
        }
        // The sleep also follows the read that sees status 0, so each sector costs at least one
        // second.
        LxSleepFor(std::chrono::seconds(1));
        if (status == 0) {
            return 0;
        }
    }
    fprintf(stderr, "Error: Timed out on SPI status read\n");
    return -1;
}

}  // namespace

// fileSize is set before the size check, clamped to one byte over the maximum so that it fits an
// int, and so the caller sees it even on -2.
int fx3_load_image_file(const char* filename, unsigned char* buffer, int* romSize, int* fileSize) {
    struct stat info {};
    if (stat(filename, &info) != 0) {
        fprintf(stderr, "Error: Failed to stat file %s\n", filename);
        return -1;
    }
    *fileSize = static_cast<int>(std::min<off_t>(info.st_size, kFx3MaxImageSize + 1));
    if (info.st_size > kFx3MaxImageSize) {
        fprintf(stderr, "Error: File size exceeds maximum firmware image size\n");
        return -2;
    }
    // The "e" mode flag is the glibc extension for close-on-exec.
    FILE* file = fopen(filename, "rbe");
    if (file == nullptr) {
        fprintf(stderr, "Error: File not found\n");
        return -3;
    }
    const size_t size = static_cast<size_t>(*fileSize);
    // Read exactly what stat promised, into a buffer that holds the largest image: a file that
    // changed meanwhile or a short read is not an image.
    const size_t got = fread(buffer, 1, size, file);
    fclose(file);
    // A file that changed after stat, or a short read, gets the same -3 as a failed open.
    if (got != size) {
        fprintf(stderr, "Error: File not found\n");
        return -3;
    }
    // The header is judged in the whole zero-padded buffer: an image that ends inside its header
    // fails on the type byte.
    const Fx3BootImageError header = CheckFx3BootImageHeader(buffer, kFx3MaxImageSize);
    if (header == Fx3BootImageError::kNoSignature) {
        fprintf(stderr, "Error: Image does not have 'CY' at start.\n");
        return -4;
    }
    if (header == Fx3BootImageError::kNoCode) {
        fprintf(stderr, "Error: Image does not contain executable code\n");
        return -5;
    }
    // romSize is filled in before the -6 check, so a caller receives it even when that check
    // fails.
    if (romSize != nullptr) {
        *romSize = fx3_i2c_size_table[(buffer[2] >> 1) & 0x07];
    }
    if (header == Fx3BootImageError::kNotNormalImage) {
        fprintf(stderr, "Error: Not a normal FW binary with checksum\n");
        return -6;
    }
    return 0;
}

int fx3_usbboot_download(libusb_device_handle* h, const char* filename,
                         std::function<void(int)> progress) {
    std::vector<unsigned char> buffer = ImageBuffer();
    if (buffer.empty()) {
        fprintf(stderr, "Error: Failed to allocate buffer to store firmware binary\n");
        return -1;
    }
    int fileSize = 0;
    Fx3BootImageLayout layout;
    // The RAM download needs no EEPROM size, so romSize is not requested.
    const ImageCheck check = LoadCheckedImage(filename, buffer.data(), nullptr, fileSize, layout);
    if (check == ImageCheck::kUnreadable) {
        fprintf(stderr, "Error: Failed to read firmware file %s\n", filename);
        return -2;
    }
    // A bad checksum returns -4, while an unreadable image and a truncated one both return -2.
    if (check == ImageCheck::kBadChecksum) {
        return -4;
    }
    if (check == ImageCheck::kTruncated) {
        return -2;
    }
    const size_t size = static_cast<size_t>(fileSize);
    size_t done = 0;
    // Sections go out in the order the walk found them. The 32-bit RAM address is split, with its
    // low 16 bits in value and its high 16 bits in index.
    for (const Fx3BootSection& section : layout.sections) {
        uint32_t address = section.address;
        for (size_t sent = 0; sent < section.length;) {
            const size_t piece = std::min(kMaxPiece, section.length - sent);
            if (VendorWrite(h, kFx3RamWrite, static_cast<uint16_t>(address & 0xFFFF),
                            static_cast<uint16_t>(address >> 16), &buffer[section.offset + sent],
                            piece) != static_cast<int>(piece)) {
                fprintf(stderr, "Error: Vendor write to FX3 RAM failed\n");
                fprintf(stderr, "Error: Failed to download data to FX3 RAM\n");
                return -3;
            }
            sent += piece;
            address += static_cast<uint32_t>(piece);
        }
        // Progress counts each section with its header against the file size minus the image
        // header. Example: with 1000 bytes after the header and 500 of them done, percent = 500 *
        // 99 / 1000 = 49.
        done += section.length + kFx3BootSectionHeaderSize;
        const int percent = static_cast<int>(done * 99 / (size - kFx3BootImageHeaderSize));
        // Values above 98 are dropped so that 100 stays for the end.
        if (percent <= 98) {
            Report(progress, percent);
        }
    }
    // A write of no data at the entry address starts the loaded code.
    const int result = VendorWrite(h, kFx3RamWrite, static_cast<uint16_t>(layout.entry & 0xFFFF),
                                   static_cast<uint16_t>(layout.entry >> 16), nullptr, 0);
    // A failed start is only printed; the download still returns 0 and reports 100.
    if (result != 0) {
        printf("Info: Ignored error in control transfer: %d\n", result);
    }
    Report(progress, 100);
    return 0;
}

int fx3_i2c_readback_check(libusb_device_handle* h, const unsigned char* expected, int device,
                           int length) {
    // Pieces never exceed kMaxPiece, so this buffer always holds one.
    unsigned char piece[kMaxPiece];
    for (int address = 0; address < length;) {
        const int size = std::min<int>(kMaxPiece, length - address);
        if (VendorRead(h, kI2cRead, static_cast<uint16_t>(device), static_cast<uint16_t>(address),
                       piece, static_cast<size_t>(size)) != size) {
            fprintf(stderr, "Error: I2C read failed\n");
            return -1;
        }
        if (memcmp(piece, expected + address, static_cast<size_t>(size)) != 0) {
            fprintf(stderr, "Error: Failed to read expected data from I2C EEPROM\n");
            return -2;
        }
        address += size;
    }
    return 0;
}

int fx3_attach_flash_programmer(libusb_device_handle** handle) {
    // A device that already runs the programmer is used as it is, and *handle is left untouched.
    if (IsFlashProgrammer(*handle)) {
        printf("Info: Found FX3 flash programmer\n");
        return 0;
    }
    printf("Info: Current device is not the FX3 flash programmer\n");
    printf("Info: Trying to download flash programmer to RAM\n");
    const std::string path = ProgrammerImagePath();
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        fprintf(stderr, "Error: Failed to find cyfxflashprog.img file\n");
        return -1;
    }
    // With several bridges attached, the first one in the table may run a programmer of its
    // own already: the restarted device is the one on this port (it enumerates again under a
    // new address). What sits where now tells a device that appeared from one that was there.
    const CyusbLocation location = CyusbLocationOf(*handle);
    // This may be empty; then the restarted device is searched for only on its original port.
    const std::optional<std::vector<CyusbLocation>> before = CyusbAttachedLocations();
    // If the download fails, -1 is returned and *handle still holds the original handle.
    if (fx3_usbboot_download(*handle, path.c_str(), nullptr) != 0) {
        fprintf(stderr, "Error: Failed to download flash prog utility\n");
        return -1;
    }
    // The FX3 restarts as a new USB device: every handle of the layer is stale now.
    cyusb_close();
    *handle = nullptr;
    // Each attempt reopens the access layer and looks for the restarted device on its own port
    // first. Failing that, it takes the one device in programming mode that was not attached
    // before.
    for (int attempt = 0; attempt < kAttachTries; ++attempt) {
        LxSleepFor(std::chrono::seconds(1));
        libusb_device_handle* candidate = nullptr;
        if (cyusb_open() > 0) {
            candidate = CyusbHandleAt(location);
            if (candidate == nullptr && before) {
                const std::vector<libusb_device_handle*> appeared =
                    AppearedInProgrammingMode(*before);
                // Several newcomers and none on the port cannot be told apart, so the retries stop
                // here with the layer closed.
                if (appeared.size() > 1) {
                    fprintf(stderr,
                            "Error: Failed to find the restarted device: %zu devices in "
                            "programming mode appeared, none on its port\n",
                            appeared.size());
                    cyusb_close();
                    break;
                }
                if (appeared.size() == 1) {
                    candidate = appeared.front();
                    printf("Info: Restarted device found on bus %d\n",
                           cyusb_get_busnumber(candidate));
                }
            }
        }
        // A candidate must carry the FX3 vendor ID and answer the identify request; otherwise the
        // layer is closed and the next attempt starts.
        if (candidate != nullptr && cyusb_getvendor(candidate) == kFx3Vendor) {
            if (IsFlashProgrammer(candidate)) {
                printf("Info: Found FX3 flash programmer\n");
                printf("Info: Got handle to FX3 flash programmer\n");
                *handle = candidate;
                return 0;
            }
            printf("Info: Current device is not the FX3 flash programmer\n");
        }
        cyusb_close();
    }
    // Reached with the layer closed and *handle null.
    fprintf(stderr, "Error: Failed to get handle to flash programmer\n");
    return -2;
}

int Fx3I2cBootDownload(libusb_device_handle** handle, const char* filename,
                       std::function<void(int)> progress) {
    // The image is judged before the flash programmer replaces what the device runs.
    std::vector<unsigned char> buffer = ImageBuffer();
    int romSize = 0;
    int fileSize = 0;
    if (buffer.empty()) {
        fprintf(stderr, "Error: Failed to allocate buffer to store firmware binary\n");
        return -2;
    }
    Fx3BootImageLayout layout;
    if (LoadCheckedImage(filename, buffer.data(), &romSize, fileSize, layout) !=
        ImageCheck::kGood) {
        fprintf(stderr, "Error: File %s does not contain valid FX3 firmware image\n", filename);
        return -2;
    }
    // Written one EEPROM after the other, an image longer than the EEPROMs the address reaches
    // would go to device numbers no EEPROM answers.
    if (fileSize > kI2cEepromDevices * romSize) {
        fprintf(stderr,
                "Error: Image of %d bytes is larger than the %d I2C EEPROMs of %d bytes its "
                "control byte names\n",
                fileSize, kI2cEepromDevices, romSize);
        return -2;
    }
    if (fx3_attach_flash_programmer(handle) != 0) {
        fprintf(stderr, "Error: FX3 flash programmer not found\n");
        return -1;
    }
    libusb_device_handle* h = *handle;
    printf("Info: Writing firmware image to I2C EEPROM\n");
    Report(progress, 0);
    // Rounded to 64 bytes; the extra bytes come from the zeroed buffer.
    int remaining = RoundUp(fileSize, 64);
    int offset = 0;
    int device = 0;
    while (remaining > 0) {
        // Each device number receives up to romSize bytes. Example: with romSize 131072 and 100000
        // bytes left, device 0 gets 65536 bytes and device 0 + 4 gets the other 34464.
        const int chunk = std::min(remaining, romSize);
        int status = 0;
        if (chunk <= kI2cDeviceSpan) {
            status = WriteI2cDevice(h, device, &buffer[offset], chunk);
        } else {
            // The 128 KiB part answers its upper half at a second device address.
            status = WriteI2cDevice(h, device, &buffer[offset], kI2cDeviceSpan);
            if (status == 0) {
                status = WriteI2cDevice(h, device + kLargeEepromUpperDevice,
                                        &buffer[offset + kI2cDeviceSpan], chunk - kI2cDeviceSpan);
            }
        }
        if (status != 0) {
            return status;
        }
        remaining -= chunk;
        offset += chunk;
        device += 1;
        // Example: fileSize 50000 with romSize 32768 rounds to 50048. After the first chunk, 17280
        // bytes remain, giving (50000 - 17280) * 99 / 50000 = 64. The last chunk computes 99,
        // which is not reported.
        const int percent = (fileSize - remaining) * 99 / fileSize;
        if (percent >= 0 && percent <= 98) {
            Report(progress, percent);
        }
    }
    printf("Info: I2C programming completed\n");
    Report(progress, 100);
    return 0;
}

int Fx3SpiBootDownload(libusb_device_handle** handle, const char* filename,
                       std::function<void(int)> progress) {
    // The image is judged before the flash programmer is loaded and before the old image is
    // erased.
    std::vector<unsigned char> buffer = ImageBuffer();
    if (buffer.empty()) {
        fprintf(stderr, "Error: Failed to allocate buffer to store firmware binary\n");
        return -2;
    }
    int fileSize = 0;
    Fx3BootImageLayout layout;
    if (LoadCheckedImage(filename, buffer.data(), nullptr, fileSize, layout) != ImageCheck::kGood) {
        fprintf(stderr, "Error: File %s does not contain valid FX3 firmware image\n", filename);
        return -3;
    }
    if (fx3_attach_flash_programmer(handle) != 0) {
        fprintf(stderr, "Error: FX3 flash programmer not found\n");
        return -1;
    }
    libusb_device_handle* h = *handle;
    // Example: fileSize 70000 rounds to 70144, and (70144 + 65535) / 65536 = 2 sectors are erased.
    const int size = RoundUp(fileSize, kSpiPage);
    const int sectors = (size + kSpiSector - 1) / kSpiSector;
    for (int i = 0; i < sectors; ++i) {
        if (EraseSpiSector(h, i) != 0) {
            fprintf(stderr, "Error: Failed to erase SPI flash\n");
            return -4;
        }
        printf("Info: Erased sector %d of SPI flash\n", i);
        // The erase phase reports 0 to 29, one value per sector before the last.
        Report(progress, 30 * i / sectors);
    }
    int remaining = size;
    int page = 0;
    for (int offset = 0; remaining > 0;) {
        const int piece = std::min<int>(kMaxPiece, remaining);
        // size is a whole number of pages, so every piece ends on a page boundary. Full pieces
        // advance page by 8 each time.
        if (VendorWrite(h, kSpiWrite, 0, static_cast<uint16_t>(page), &buffer[offset],
                        static_cast<size_t>(piece)) != piece) {
            fprintf(stderr, "Error: Write to SPI flash failed\n");
            fprintf(stderr, "Error: SPI write failed\n");
            return -1;
        }
        remaining -= piece;
        offset += piece;
        page += piece / kSpiPage;
        // The write phase maps onto 31 to 99. Example: with size 70144, the first piece leaves
        // 68096 bytes, giving 2048 * 68 / 70144 + 31 = 32.
        const int percent = (size - remaining) * 68 / size + 31;
        if (percent <= 99) {
            Report(progress, percent);
        }
    }
    printf("Info: SPI flash programming completed\n");
    Report(progress, 100);
    return 0;
}

int fx3_i2cboot_download(libusb_device_handle* h, const char* filename,
                         std::function<void(int)> progress) {
    // Passes the address of the local copy, so whatever handle the download ends with stays here;
    // callers that need it call Fx3I2cBootDownload themselves.
    return Fx3I2cBootDownload(&h, filename, std::move(progress));
}

int fx3_spiboot_download(libusb_device_handle* h, const char* filename,
                         std::function<void(int)> progress) {
    // Same as fx3_i2cboot_download: any handle reopened after the programmer loads is not passed
    // back to the caller.
    return Fx3SpiBootDownload(&h, filename, std::move(progress));
}

// Prints to standard output and returns nothing; it does not exit.
void print_usage_info(const char* programName) {
    printf("%s: FX3 firmware programmer\n\n", programName);
    printf("Usage:\n");
    printf("\t%s -h: Print this help message\n\n", programName);
    printf("\t%s -t <target> -i <img filename>: Program firmware binary from <img filename>\n",
           programName);
    printf("\t\tto <target>\n");
    printf("\t\t\twhere <target> is one of\n");
    printf("\t\t\t\t\"RAM\": Program to FX3 RAM\n");
    printf("\t\t\t\t\"I2C\": Program to I2C EEPROM\n");
    printf("\t\t\t\t\"SPI\": Program to SPI FLASH\n");
    printf("\n");
}
