// Bootdata header bytes for the simulated module's memory, built independently of the library's
// own records so tests compare the library's reading against what a module really stores.
// Packed little-endian: version 2 is 144 bytes, version 3 is 125 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Sum of the bytes modulo 65535 (not 65536), as the module's tools compute it.
uint16_t BootdataChecksum(const uint8_t* bytes, size_t length);

struct HeaderV3Fields {
    uint16_t contentOffset = 0x0100;
    uint16_t sensorType = 0;
    std::array<uint8_t, 16> sensorFuseId = FilledId();  // all bits set: not written yet
    std::string productName;  // up to 64 bytes; a 64-byte name has no terminating zero
    std::array<uint8_t, 16> lensId{};
    std::array<uint8_t, 2> mkFwVersion{};
    uint16_t vendorFwVersion = 0;
    uint16_t customNumber = 0;
    std::array<uint8_t, 6> recorded{};  // year, month, day, hour, minute, second
    uint16_t mipiDatarate = 0;
    uint32_t contentLen = 0;
    uint16_t contentChecksum = 0;
    std::optional<uint16_t> fixChecksum;  // computed when empty; 0xFFFF: not computed (erased)

    static std::array<uint8_t, 16> FilledId() {
        std::array<uint8_t, 16> id{};
        id.fill(0xFF);
        return id;
    }
};

std::vector<uint8_t> MakeHeaderV3(const HeaderV3Fields& fields);
std::vector<uint8_t> MakeHeaderV2(const std::string& productName, uint16_t contentOffset = 0x0100,
                                  uint8_t productVersion = 1);

}  // namespace sim
