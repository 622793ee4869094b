// The FX3 boot image as the controller's boot loader takes it, for every download that walks one:
// the boot downloads (RAM, and the flash programmer they load) and the access layer's own RAM load.
//
// Little-endian throughout: "CY", a control byte (bit 0 set means no executable code; bits 1..3
// select the I2C EEPROM size), the image type 0xB0 (normal firmware with checksum), then sections
// of a u32 length in 32-bit words, a u32 target address and the data. A section of length 0 ends
// the image: its address is the program entry, and a u32 checksum follows, the sum of every data
// word of every section modulo 2 to the 32nd. Bytes after the end section are not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kFx3BootImageMaxSize = 0x80000;
constexpr size_t kFx3BootImageHeaderSize = 4;
constexpr size_t kFx3BootSectionHeaderSize = 8;  // length and address

enum class Fx3BootImageError {
    kNone,
    kNoSignature,     // bytes 0 and 1 are not "CY"
    kNoCode,          // control byte bit 0 set, or the image ends inside its 4-byte header
    kNotNormalImage,  // image type other than 0xB0
    kSectionOverrun,  // a section's length claims more data than the image holds
    kNoEndSection,    // the image ends before a complete end section
    kBadChecksum,     // the stored checksum is not the sum of the data words
};

struct Fx3BootSection {
    uint32_t address;
    size_t offset;  // of the section's data in the image
    size_t length;  // in bytes
};

struct Fx3BootImageLayout {
    Fx3BootImageError error = Fx3BootImageError::kNone;
    // The complete data sections in image order, up to where the walk stopped (downloads send
    // them only when the whole walk found no error).
    std::vector<Fx3BootSection> sections;
    uint32_t entry = 0;     // read when the end section was reached (also with kBadChecksum)
    uint32_t checksum = 0;  // of `sections`
};

// The 4-byte header's verdict alone: kNone, kNoSignature, kNoCode or kNotNormalImage.
Fx3BootImageError CheckFx3BootImageHeader(const uint8_t* image, size_t size);

// Checks the header, then walks the sections of the `size` bytes at `image`.
Fx3BootImageLayout WalkFx3BootImage(const uint8_t* image, size_t size);
