/*
 * Models the MCU register map as a RegisterFile of big-endian 16-bit words. Write checks every
 * word of a write before applying any, then applies them one by one and lets the current exposure
 * follow the manual one. Apply holds the upper half of an exposure pair in m_pendingUpperHalves
 * until its lower half arrives, and carries out reset requests only while the streaming state's
 * first byte is nonzero. The preset setters call Store directly under the lock and skip those
 * checks. PlugMcuRegisterMap copies the old map's first kMapCopied bytes into a fresh map and
 * plugs it in.
 */
#include "McuModel.h"

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <vector>

namespace sim {

namespace {

// The map as the MCU firmware defines it, written out here on its own rather than taken from
// the library, so that the library is checked against it.
constexpr uint32_t kMapFirst = 0x3000;
// 0x200 bytes from 0x3000 cover 0x3000..0x31FF, which includes every register listed here.
constexpr uint32_t kMapCopied = 0x0200;  // registers carried over when the map is plugged in
constexpr uint32_t kFirmwareVersion = 0x3000;
constexpr uint32_t kExposureMode = 0x3116;
constexpr uint32_t kManualExposureHigh = 0x3118;
constexpr uint32_t kManualExposureLow = 0x311A;
constexpr uint32_t kGain = 0x3124;
constexpr uint32_t kCurrentExposureHigh = 0x312A;
constexpr uint32_t kCurrentExposureLow = 0x312C;
constexpr uint32_t kCurrentGain = 0x312E;
constexpr uint32_t kWhiteBalanceMode = 0x3136;
constexpr uint32_t kFlip = 0x3162;
constexpr uint32_t kSpecialEffect = 0x3164;
constexpr uint32_t kStreamingState = 0x3176;
constexpr uint32_t kAntiFlicker = 0x317C;
constexpr uint32_t kResetRequests = 0x3184;
constexpr uint32_t kTimestamp = 0x3186;  // 8 bytes
constexpr uint32_t kFrameCounter = 0x318E;

constexpr uint16_t kManualExposureCode = 0x0000;
constexpr uint8_t kResetTimestamp = 0x01;
constexpr uint8_t kResetFrameCount = 0x02;

// Upper register of each exposure-time pair -> its lower register.
const std::map<uint32_t, uint32_t>& ExposurePairs() {
    static const std::map<uint32_t, uint32_t> pairs = {
        {0x310C, 0x310E},  // automatic exposure's shortest time
        {0x3110, 0x3112},  // automatic exposure's longest time
        {kManualExposureHigh, kManualExposureLow},
    };
    return pairs;
}

bool IsLowerHalf(uint32_t reg) {
    for (const auto& pair : ExposurePairs()) {
        if (pair.second == reg) {
            return true;
        }
    }
    return false;
}

bool ReadOnly(uint32_t reg) {
    // The firmware version spans four bytes, 0x3000..0x3003; the current exposure and gain span
    // 0x312A..0x312E. Accepts checks each word's start address against these ranges.
    return (reg >= kFirmwareVersion && reg < kFirmwareVersion + 4) ||
           (reg >= kCurrentExposureHigh && reg <= kCurrentGain) || reg == kStreamingState ||
           (reg >= kTimestamp && reg <= kFrameCounter);
}

bool OneOf(uint16_t word, std::initializer_list<uint16_t> codes) {
    return std::find(codes.begin(), codes.end(), word) != codes.end();
}

}  // namespace

// The streaming state starts at 0x0100, so reset requests take effect until SetStandby(true).
McuRegisterMap::McuRegisterMap() : RegisterFile("MCU registers (behaving)") {
    Store(kFirmwareVersion, std::array<uint8_t, 4>{24, 7, 3, 1}.data(), 4);
    StoreWord(kStreamingState, 0x0100);
}

bool McuRegisterMap::Accepts(uint32_t reg, uint16_t word) const {
    if (ReadOnly(reg)) {
        return false;
    }
    // Example for the gain register: 0x0010 has high byte 0 and low byte 16 and is accepted;
    // 0x1000 has a nonzero high byte and 0x0000 is below 1, so both are refused.
    const uint16_t highByte = word >> 8;
    const uint16_t lowByte = word & 0xFF;
    switch (reg) {
        case kExposureMode:
            return OneOf(word, {0x0000, 0x000C, 0x0009});
        case kWhiteBalanceMode:
            return OneOf(word, {0x0007, 0x000F});
        case kSpecialEffect:
            return OneOf(word, {0x0000, 0x0003, 0x0006, 0x0007, 0x000F});
        case kAntiFlicker:
            return OneOf(word, {0x0000, 0x3201, 0x3C01, 0x000E});
        case kFlip:
            return word <= 3;
        case kGain:
            return highByte == 0 && lowByte >= 1 && lowByte <= 64;
        default:
            return true;
    }
}

int McuRegisterMap::Write(uint32_t address, const uint8_t* data, size_t length) {
    auto lock = Lock();
    // An odd address such as 0x3117, or a 3-byte write, fails before any word is checked.
    if (address % 2 != 0 || length % 2 != 0) {
        return EIO;
    }
    std::vector<uint16_t> words;
    for (size_t i = 0; i < length; i += 2) {
        // Bytes 01 23 give the word 0x0123, checked at address + i.
        words.push_back(static_cast<uint16_t>(data[i] << 8 | data[i + 1]));
        if (!Accepts(address + static_cast<uint32_t>(i), words.back())) {
            return EIO;  // refused whole: nothing of it is applied
        }
    }
    // Nothing is applied until every word has passed, so a refused write never changes part of the
    // map.
    for (size_t i = 0; i < words.size(); ++i) {
        Apply(address + static_cast<uint32_t>(2 * i), words[i]);
    }
    // This runs after every accepted write, so writing only the mode register as manual also
    // copies the stored manual values.
    FollowManualExposure();
    return 0;
}

void McuRegisterMap::Apply(uint32_t reg, uint16_t word) {
    // The upper half is not stored here; a later lower-half write, in the same write or another,
    // stores both. A second upper write replaces the pending one, and writing only the lower half
    // keeps the stored upper half.
    if (ExposurePairs().count(reg) != 0) {
        m_pendingUpperHalves[reg] = word;  // applied with its lower half
        return;
    }
    if (IsLowerHalf(reg)) {
        for (const auto& pair : ExposurePairs()) {
            auto pending = m_pendingUpperHalves.find(pair.first);
            if (pair.second == reg && pending != m_pendingUpperHalves.end()) {
                StoreWord(pair.first, pending->second);
                m_pendingUpperHalves.erase(pending);
            }
        }
        StoreWord(reg, word);
        return;
    }
    if (reg == kResetRequests) {
        // The requests sit in the first byte; the MCU clears those it carried out.
        uint8_t requests = static_cast<uint8_t>(word >> 8);
        const bool streaming = (LoadWord(kStreamingState) >> 8) != 0;
        if (streaming && (requests & kResetTimestamp) != 0) {
            Store(kTimestamp, std::array<uint8_t, 8>{}.data(), 8);
            ++m_timestampResets;
            requests = static_cast<uint8_t>(requests & ~kResetTimestamp);
        }
        if (streaming && (requests & kResetFrameCount) != 0) {
            StoreWord(kFrameCounter, 0);
            ++m_frameCountResets;
            requests = static_cast<uint8_t>(requests & ~kResetFrameCount);
        }
        StoreWord(reg, static_cast<uint16_t>(requests << 8 | (word & 0xFF)));
        return;
    }
    StoreWord(reg, word);
}

void McuRegisterMap::FollowManualExposure() {
    if (LoadWord(kExposureMode) != kManualExposureCode) {
        return;
    }
    StoreWord(kCurrentExposureHigh, LoadWord(kManualExposureHigh));
    StoreWord(kCurrentExposureLow, LoadWord(kManualExposureLow));
    // The gain register keeps its gain in the low byte, so the current gain drops the high byte.
    StoreWord(kCurrentGain, LoadWord(kGain) & 0xFF);
}

void McuRegisterMap::StoreWord(uint32_t reg, uint16_t word) {
    const std::array<uint8_t, 2> bytes = {static_cast<uint8_t>(word >> 8),
                                          static_cast<uint8_t>(word)};
    Store(reg, bytes.data(), bytes.size());
}

uint16_t McuRegisterMap::LoadWord(uint32_t reg) const {
    std::array<uint8_t, 2> bytes{};
    Load(reg, bytes.data(), bytes.size());
    // Bytes 01 23 read back as 0x0123, the same order StoreWord writes.
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

void McuRegisterMap::SetFirmwareVersion(const std::array<uint8_t, 4>& version) {
    auto lock = Lock();
    Store(kFirmwareVersion, version.data(), version.size());
}

void McuRegisterMap::SetStandby(bool standby) {
    auto lock = Lock();
    StoreWord(kStreamingState, standby ? 0x0000 : 0x0100);
}

void McuRegisterMap::SetTimestamp(int32_t whole, uint32_t fraction) {
    auto lock = Lock();
    // The whole part's two's-complement bits are stored big-endian, followed by the fraction: a
    // whole part of -1 stores FF FF FF FF.
    const uint32_t bits = static_cast<uint32_t>(whole);
    const std::array<uint8_t, 8> bytes = {
        static_cast<uint8_t>(bits >> 24),     static_cast<uint8_t>(bits >> 16),
        static_cast<uint8_t>(bits >> 8),      static_cast<uint8_t>(bits),
        static_cast<uint8_t>(fraction >> 24), static_cast<uint8_t>(fraction >> 16),
        static_cast<uint8_t>(fraction >> 8),  static_cast<uint8_t>(fraction)};
    Store(kTimestamp, bytes.data(), bytes.size());
}

void McuRegisterMap::SetFrameCount(uint8_t count) {
    auto lock = Lock();
    // The count fills the word's first byte: a count of 5 stores 05 00.
    StoreWord(kFrameCounter, static_cast<uint16_t>(count << 8));
}

unsigned McuRegisterMap::TimestampResets() const {
    auto lock = Lock();
    return m_timestampResets;
}

unsigned McuRegisterMap::FrameCountResets() const {
    auto lock = Lock();
    return m_frameCountResets;
}

McuRegisterMap& PlugMcuRegisterMap(CameraModule& module) {
    auto lock = module.Lock();
    // The old space is read and the new one plugged under the module's lock, so nothing changes
    // between the copy and the plug.
    const std::vector<uint8_t> presets = module.McuRegisters().Bytes(kMapFirst, kMapCopied);
    auto map = std::make_unique<McuRegisterMap>();
    map->SetBytes(kMapFirst, presets);
    return module.Plug(Space::McuRegisters, std::move(map));
}

}  // namespace sim
