/*
 * Storage for the two register-space kinds: a sparse, unbounded byte map and a fixed-size EEPROM.
 * Public entry points take the module lock, and the map's entry points then delegate to the
 * unlocked Store and Load helpers. The typed presets call the byte presets, which lock again, and
 * the recursive lock allows this.
 */
#include "RegisterSpace.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace sim {

// This never refuses: reads of unwritten addresses give the fill byte, so it always returns 0.
int RegisterFile::Read(uint32_t address, uint8_t* out, size_t length) {
    auto lock = Lock();
    Load(address, out, length);
    return 0;
}

int RegisterFile::Write(uint32_t address, const uint8_t* data, size_t length) {
    auto lock = Lock();
    Store(address, data, length);
    return 0;
}

void RegisterFile::SetBytes(uint32_t address, const std::vector<uint8_t>& bytes) {
    auto lock = Lock();
    Store(address, bytes.data(), bytes.size());
}

void RegisterFile::Set16(uint32_t address, uint16_t value) {
    // The most significant byte goes first: 0x1234 stores 0x12 at address and 0x34 at address + 1.
    SetBytes(address, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

void RegisterFile::Set32(uint32_t address, uint32_t value) {
    SetBytes(address, {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                       static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

std::vector<uint8_t> RegisterFile::Bytes(uint32_t address, size_t length) const {
    auto lock = Lock();
    std::vector<uint8_t> bytes(length);
    Load(address, bytes.data(), length);
    return bytes;
}

uint16_t RegisterFile::Get16(uint32_t address) const {
    auto bytes = Bytes(address, 2);
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

uint32_t RegisterFile::Get32(uint32_t address) const {
    auto bytes = Bytes(address, 4);
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

void RegisterFile::Store(uint32_t address, const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        // The cast wraps the address at 32 bits, so a run that starts at 0xFFFFFFFF continues at
        // 0.
        m_bytes[static_cast<uint32_t>(address + i)] = data[i];
    }
}

void RegisterFile::Load(uint32_t address, uint8_t* out, size_t length) const {
    for (size_t i = 0; i < length; ++i) {
        auto found = m_bytes.find(static_cast<uint32_t>(address + i));
        // Only written addresses are in the map; the others read as the fill byte and are not
        // added by the read.
        out[i] = found == m_bytes.end() ? m_fill : found->second;
    }
}

Eeprom::Eeprom(std::string name, size_t size)
    : RegisterSpace(std::move(name)), m_memory(size, 0xFF) {}

int Eeprom::Read(uint32_t address, uint8_t* out, size_t length) {
    auto lock = Lock();
    // InRange compares length with size minus address, so no sum can overflow: in a 256-byte
    // EEPROM, 6 bytes at 250 pass, and 7 bytes are refused whole.
    if (!InRange(address, length)) {
        return EIO;
    }
    std::copy_n(m_memory.begin() + address, length, out);
    return 0;
}

int Eeprom::Write(uint32_t address, const uint8_t* data, size_t length) {
    auto lock = Lock();
    if (!InRange(address, length)) {
        return EIO;
    }
    std::copy_n(data, length, m_memory.begin() + address);
    return 0;
}

void Eeprom::Fill(uint32_t offset, const std::vector<uint8_t>& bytes) {
    auto lock = Lock();
    // Unlike Read and Write, a preset past the end throws std::out_of_range instead of returning
    // EIO.
    if (!InRange(offset, bytes.size())) {
        throw std::out_of_range("EEPROM fill past the end");
    }
    std::copy(bytes.begin(), bytes.end(), m_memory.begin() + offset);
}

std::vector<uint8_t> Eeprom::Bytes(uint32_t offset, size_t length) const {
    auto lock = Lock();
    if (!InRange(offset, length)) {
        throw std::out_of_range("EEPROM read past the end");
    }
    return std::vector<uint8_t>(m_memory.begin() + offset, m_memory.begin() + offset + length);
}

// This returns the memory to the state the constructor gives it: every byte 0xFF, size unchanged.
void Eeprom::Erase() {
    auto lock = Lock();
    std::fill(m_memory.begin(), m_memory.end(), 0xFF);
}

}  // namespace sim
