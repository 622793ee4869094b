/*
 * Builds the legacy bootstrap-loader packets as fresh byte vectors. The actual packet layout and
 * CRC come from the shared BuildBSLPacket, packet-builder and CRC helpers, so this code only picks
 * commands, checks sizes and splits images. The constructor copies the header byte and command
 * codes into const members, which the no-argument packet methods pass on unchanged. firmware_pack
 * cuts an image into program-data packets of at most max_data bytes, and check_pack turns a
 * refused acknowledgement code into printed text.
 */
#include "legacy/BSL_Pack.h"

#include <algorithm>
#include <cstdio>

#include "camera/formats/BSLPacket.h"
#include "camera/formats/ByteOrder.h"

namespace {

// The builder's constants: the header byte and the eight commands it knows.
constexpr uint8_t kPackConstants[8] = {
    BSL_HEADER,           BSL_CMD_CONNECTION,  BSL_CMD_GET_ID,     BSL_CMD_UNLOCK,
    BSL_CMD_PROGRAM_DATA, BSL_CMD_RANGE_ERASE, BSL_CMD_MASS_ERASE, BSL_CMD_STANDALONE_VERIFICATION};

// Any code without a case here falls to the generic text, so the result is never null and
// check_pack can print it directly.
const char* AckText(uint8_t ack) {
    switch (ack) {
        case BSL_ACK_HEADER_INCORRECT:
            return "[ERROR] Header incorrect!";
        case BSL_ACK_CHECKSUM_INCORRECT:
            return "[ERROR] Checksum incorrect!";
        case BSL_ACK_PACKET_SIZE_ZERO:
            return "[ERROR] Packet size zero!";
        case BSL_ACK_PACKET_SIZE_TOO_BIG:
            return "[ERROR] Packet size too big!";
        case BSL_ACK_UNKNOWN_ERROR:
            return "[ERROR] Unknown error!";
        case BSL_ACK_UNKNOWN_BAUD_RATE:
            return "[ERROR] Unknown baud rate!";
        default:
            return "[ERROR] Unknow else error!";
    }
}

}  // namespace

// The table's order matches the members' declaration order, so each member gets its own entry;
// start_app_command and max_data come straight from their constants instead.
BSL_Pack::BSL_Pack()
    : header(kPackConstants[0]),
      connection_command(kPackConstants[1]),
      get_id_command(kPackConstants[2]),
      unlock_command(kPackConstants[3]),
      program_data_command(kPackConstants[4]),
      range_erase_command(kPackConstants[5]),
      mass_erase_command(kPackConstants[6]),
      verification_command(kPackConstants[7]),
      start_app_command(BSL_CMD_START_APP),
      max_data(static_cast<uint16_t>(BSL_MAX_DATA)) {}

std::vector<uint8_t> BSL_Pack::crc32(const std::vector<uint8_t>& bytes) const {
    // Four bytes because the shared writer stores the 32-bit CRC low byte first into them.
    std::vector<uint8_t> crc(4);
    WriteLittleEndian32(crc.data(), ComputeCRC32(bytes.data(), bytes.size()));
    return crc;
}

std::vector<uint8_t> BSL_Pack::connection_pack() const {
    return BuildBSLPacket(connection_command, nullptr, 0);
}

std::vector<uint8_t> BSL_Pack::get_ID_pack() const {
    return BuildBSLPacket(get_id_command, nullptr, 0);
}

std::vector<uint8_t> BSL_Pack::mass_erase_pack() const {
    return BuildBSLPacket(mass_erase_command, nullptr, 0);
}

std::vector<uint8_t> BSL_Pack::start_app_pack() const {
    return BuildBSLPacket(start_app_command, nullptr, 0);
}

std::vector<uint8_t> BSL_Pack::password_pack(const std::vector<uint8_t>& password) const {
    // A longer password yields an empty vector instead of a packet, because the length byte could
    // not hold the size plus one; 254 bytes still give 255.
    if (password.size() > kMaxPasswordSize) {
        return {};
    }
    return BuildBSLPacket(unlock_command, password.data(), password.size());
}

// Both two-field packets are laid out by the shared builders, which write the two 32-bit values.
std::vector<uint8_t> BSL_Pack::standalone_verification_pack(uint32_t address,
                                                            uint32_t length) const {
    return StandaloneVerificationPack(address, length);
}

std::vector<uint8_t> BSL_Pack::range_erase_pack(uint32_t first, uint32_t last) const {
    return RangeErasePack(first, last);
}

std::vector<std::vector<uint8_t>> BSL_Pack::firmware_pack(uint32_t address,
                                                          const std::vector<uint8_t>& image) const {
    std::vector<std::vector<uint8_t>> packets;
    // Rounds up: with max_data 128, a 300-byte image reserves (300 + 127) / 128 = 3 packets.
    packets.reserve((image.size() + max_data - 1) / max_data);
    for (size_t offset = 0; offset < image.size(); offset += max_data) {
        // The last packet takes only what remains: for 300 bytes the offsets are 0, 128 and 256
        // and the sizes 128, 128 and 44, each addressed at the base plus its offset.
        const size_t n = std::min<size_t>(max_data, image.size() - offset);
        packets.push_back(
            ProgramDataPack(static_cast<uint32_t>(address + offset), image.data() + offset, n));
    }
    return packets;
}

void BSL_Pack::check_pack(uint8_t ack) const {
    if (ack == BSL_ACK_OK) {
        return;
    }
    std::printf("%s\n", AckText(ack));
    // Flushed so the text is written out at once even when standard output is buffered.
    std::fflush(stdout);
}
