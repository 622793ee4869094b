// The bootstrap-loader packets of the module MCU as the legacy MCU flash uses them: every packet
// a new byte vector, all program packets of an image at once, and the text of a refused
// acknowledgement on the standard output. The bytes themselves come from the library's one
// packet and CRC-32 code (camera/formats/BSLPacket.h), so both interfaces send the same packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BSL_Pack {
public:
    // The longest password the unlock packet carries: its length byte holds password + 1.
    static constexpr size_t kMaxPasswordSize = 254;

    BSL_Pack();

    // The CRC-32 of all `bytes`, low byte first; FF FF FF FF for none.
    std::vector<uint8_t> crc32(const std::vector<uint8_t>& bytes) const;

    std::vector<uint8_t> connection_pack() const;  // 80 01 00 12 crc
    std::vector<uint8_t> get_ID_pack() const;      // 80 01 00 19 crc
    std::vector<uint8_t> mass_erase_pack() const;  // 80 01 00 15 99 F4 20 40
    std::vector<uint8_t> start_app_pack() const;   // 80 01 00 40 crc
    // 80, n + 1, 00, 21, the n password bytes, crc; empty when n is above kMaxPasswordSize.
    std::vector<uint8_t> password_pack(const std::vector<uint8_t>& password) const;
    // 80 09 00 26, address, length (both u32 little-endian), crc.
    std::vector<uint8_t> standalone_verification_pack(uint32_t address, uint32_t length) const;
    // 80 09 00 23, first, last (both u32 little-endian), crc.
    std::vector<uint8_t> range_erase_pack(uint32_t first, uint32_t last) const;
    // The program-data packets of the whole image, at most 128 data bytes each, in order; none
    // for an empty image.
    std::vector<std::vector<uint8_t>> firmware_pack(uint32_t address,
                                                    const std::vector<uint8_t>& image) const;
    // Prints the text of a non-zero acknowledgement (nothing for 0x00).
    void check_pack(uint8_t ack) const;

    // The header byte, the commands and the largest data of one program packet.
    const uint8_t header;
    const uint8_t connection_command;
    const uint8_t get_id_command;
    const uint8_t unlock_command;
    const uint8_t program_data_command;
    const uint8_t range_erase_command;
    const uint8_t mass_erase_command;
    const uint8_t verification_command;
    const uint8_t start_app_command;
    const uint16_t max_data;
};
