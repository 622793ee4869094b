/*
 * Checks and walks an FX3 boot image. The header check runs first. Sections are then read one
 * after another from offset 4; each is recorded with its data offset, and its words are added into
 * a wrapping 32-bit checksum. The walk stops at the zero-length end section, which supplies the
 * entry and the stored checksum.
 */
#include "camera/formats/FX3BootImage.h"

#include "camera/formats/ByteOrder.h"

namespace {

constexpr uint8_t kNormalImageWithChecksum = 0xB0;
constexpr size_t kEndSectionSize = kFx3BootSectionHeaderSize + 4;  // plus the checksum

}  // namespace

Fx3BootImageError CheckFx3BootImageHeader(const uint8_t* image, size_t size) {
    // Only bytes 0 and 1 are read here, so a "CY" image of 2 or 3 bytes passes this check and
    // fails the size test in the next one.
    if (size < 2 || image[0] != 'C' || image[1] != 'Y') {
        return Fx3BootImageError::kNoSignature;
    }
    if (size < kFx3BootImageHeaderSize || (image[2] & 0x01) != 0) {
        return Fx3BootImageError::kNoCode;
    }
    if (image[3] != kNormalImageWithChecksum) {
        return Fx3BootImageError::kNotNormalImage;
    }
    return Fx3BootImageError::kNone;
}

Fx3BootImageLayout WalkFx3BootImage(const uint8_t* image, size_t size) {
    Fx3BootImageLayout layout;
    layout.error = CheckFx3BootImageHeader(image, size);
    if (layout.error != Fx3BootImageError::kNone) {
        return layout;
    }
    for (size_t offset = kFx3BootImageHeaderSize;;) {
        // This cannot underflow, because a section is taken only when its data ends at or before
        // `size`.
        const size_t left = size - offset;
        if (left < kFx3BootSectionHeaderSize) {
            layout.error = Fx3BootImageError::kNoEndSection;
            return layout;
        }
        const uint32_t words = ReadLittleEndian32(image + offset);
        const uint32_t address = ReadLittleEndian32(image + offset + 4);
        if (words == 0) {
            if (left < kEndSectionSize) {
                layout.error = Fx3BootImageError::kNoEndSection;
                return layout;
            }
            // Stored before the checksum is compared, so a kBadChecksum layout still carries the
            // entry.
            layout.entry = address;
            if (ReadLittleEndian32(image + offset + kFx3BootSectionHeaderSize) != layout.checksum) {
                layout.error = Fx3BootImageError::kBadChecksum;
            }
            return layout;
        }
        // Compared in words, so that a huge length cannot wrap round a 32-bit size_t.
        const size_t dataLeft = left - kFx3BootSectionHeaderSize;
        if (words > dataLeft / 4) {
            layout.error = Fx3BootImageError::kSectionOverrun;
            return layout;
        }
        const size_t data = offset + kFx3BootSectionHeaderSize;
        const size_t length = size_t{words} * 4;
        for (size_t i = 0; i < length; i += 4) {
            // The sum wraps modulo 2 to the 32nd. For example, a 28-byte image with one 1-word
            // section holding 5, then an end section, must store checksum 5.
            layout.checksum += ReadLittleEndian32(image + data + i);
        }
        layout.sections.push_back({address, data, length});
        offset = data + length;
    }
}
