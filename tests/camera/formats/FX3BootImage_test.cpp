/*
 * Runs WalkFx3BootImage over hand-built images: four header bytes, then sections of a word count,
 * a load address and that many data words, closed by a zero-count section whose address is the
 * entry and whose next word is the checksum. Each case checks the error and how many whole
 * sections were collected before the walk stopped, and for header faults that
 * CheckFx3BootImageHeader reports the same. The good image is then checked for section offsets,
 * byte lengths, entry and checksum.
 */
#include "camera/formats/FX3BootImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/formats/ByteOrder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Error = Fx3BootImageError;

// The 4 header bytes followed by little-endian words.
Bytes Image(Bytes header, const std::vector<uint32_t>& words) {
    // Word n therefore starts at byte 4 + 4n.
    for (uint32_t word : words) {
        uint8_t bytes[4];
        WriteLittleEndian32(bytes, word);
        header.insert(header.end(), bytes, bytes + 4);
    }
    return header;
}

const Bytes kHeader = {'C', 'Y', 0x00, 0xB0};

// Two sections whose words wrap the checksum round 2 to the 32nd: 0xFFFFFFFF + 2 + 3 + 5 = 9.
const std::vector<uint32_t> kGoodWords = {
    2, 0x40000000, 0xFFFFFFFF, 2,  // data at offset 12
    2, 0x40010000, 3,          5,  // data at offset 28
    0, 0x40000100, 9,
};

struct Case {
    std::string name;
    Bytes image;
    Error error;
    size_t sections;  // complete sections before the walk stopped
};

TEST(Fx3BootImage, WalkFindsSectionsEntryAndChecksumOrTheFault) {
    Bytes cutHeader = {'C', 'Y', 0x00};
    std::vector<uint32_t> badChecksum = kGoodWords;
    badChecksum.back() = 10;
    // Dropping the last three words removes the whole end section; dropping one removes only its
    // checksum.
    std::vector<uint32_t> noEnd(kGoodWords.begin(), kGoodWords.end() - 3);
    std::vector<uint32_t> endWithoutChecksum(kGoodWords.begin(), kGoodWords.end() - 1);
    std::vector<uint32_t> trailing = kGoodWords;
    trailing.push_back(0xDEADBEEF);
    // In the first overrun case the second section asks for 6 words from offset 28, ending at byte
    // 52 of a 4 + 11 * 4 = 48-byte image, so only one section is kept. A count of 0xFFFFFFFF words
    // times 4 would wrap a 32-bit size, yet must still be an overrun. A header cut to three bytes
    // is expected to give kNoCode, not kNoSignature.
    const std::vector<Case> cases = {
        {"good", Image(kHeader, kGoodWords), Error::kNone, 2},
        {"bytes after the end section are not read", Image(kHeader, trailing), Error::kNone, 2},
        {"bad signature", Image({'C', 'X', 0x00, 0xB0}, kGoodWords), Error::kNoSignature, 0},
        {"shorter than the signature", {'C'}, Error::kNoSignature, 0},
        {"no executable code", Image({'C', 'Y', 0x01, 0xB0}, kGoodWords), Error::kNoCode, 0},
        {"header cut short", cutHeader, Error::kNoCode, 0},
        {"wrong image type", Image({'C', 'Y', 0x00, 0xB1}, kGoodWords), Error::kNotNormalImage, 0},
        {"second section claims more than the file",
         Image(kHeader, {2, 0x40000000, 1, 2, 6, 0x40010000, 3, 5, 0, 0, 9}),
         Error::kSectionOverrun, 1},
        {"length that would wrap a 32-bit size", Image(kHeader, {0xFFFFFFFF, 0x40000000, 1, 2}),
         Error::kSectionOverrun, 0},
        {"bad checksum", Image(kHeader, badChecksum), Error::kBadChecksum, 2},
        {"missing end section", Image(kHeader, noEnd), Error::kNoEndSection, 2},
        {"end section without its checksum", Image(kHeader, endWithoutChecksum),
         Error::kNoEndSection, 2},
        {"partial section header", Image(kHeader, {2}), Error::kNoEndSection, 0},
        {"no sections at all", kHeader, Error::kNoEndSection, 0},
    };
    for (const Case& c : cases) {
        const Fx3BootImageLayout layout = WalkFx3BootImage(c.image.data(), c.image.size());
        EXPECT_EQ(layout.error, c.error) << c.name;
        EXPECT_EQ(layout.sections.size(), c.sections) << c.name;
        // Only the errors ordered at or before kNotNormalImage are compared with the header-only
        // check, which reads nothing past the header.
        if (c.error <= Error::kNotNormalImage) {
            EXPECT_EQ(CheckFx3BootImageHeader(c.image.data(), c.image.size()), c.error) << c.name;
        }
    }

    const Bytes good = Image(kHeader, kGoodWords);
    const Fx3BootImageLayout layout = WalkFx3BootImage(good.data(), good.size());
    ASSERT_EQ(layout.sections.size(), 2u);
    EXPECT_EQ(layout.sections[0].address, 0x40000000u);
    // Offsets are where data begins: 4 header bytes plus 8 of count and address give 12; the
    // second section's header is at 20, its data at 28. Lengths are bytes, so 2 words give 8.
    EXPECT_EQ(layout.sections[0].offset, 12u);
    EXPECT_EQ(layout.sections[0].length, 8u);
    EXPECT_EQ(layout.sections[1].address, 0x40010000u);
    EXPECT_EQ(layout.sections[1].offset, 28u);
    EXPECT_EQ(layout.sections[1].length, 8u);
    EXPECT_EQ(layout.entry, 0x40000100u);
    EXPECT_EQ(layout.checksum, 9u);

    // The entry is read even when the checksum is wrong.
    const Bytes bad = Image(kHeader, badChecksum);
    EXPECT_EQ(WalkFx3BootImage(bad.data(), bad.size()).entry, 0x40000100u);
}

}  // namespace
