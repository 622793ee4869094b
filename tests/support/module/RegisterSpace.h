// Register spaces of the simulated module: what answers behind an I2C device's register
// addresses (the MCU's register map, the AP1302's registers, the bootdata EEPROM, the bootstrap
// loader). A space sees byte-addressed reads and writes; the I2C device in front of it decodes
// the register address and routes the access here.
//
// Behaviour is added by deriving from a space and overriding Read and Write (calling the base
// for storage). Both are called with the module's lock held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ModulePart.h"

namespace sim {

class RegisterSpace : public ModulePart {
public:
    explicit RegisterSpace(std::string name) : m_name(std::move(name)) {}
    const std::string& Name() const { return m_name; }

    // `address` is the address within the space. Each returns 0, or an errno value that fails
    // the I2C message (EIO for an access the space refuses).
    virtual int Read(uint32_t address, uint8_t* out, size_t length) = 0;
    virtual int Write(uint32_t address, const uint8_t* data, size_t length) = 0;

private:
    std::string m_name;
};

// Memory without bounds: every address holds a byte, `fill` until written. Multi-byte values
// are big-endian, as the module's registers travel.
class RegisterFile : public RegisterSpace {
public:
    explicit RegisterFile(std::string name, uint8_t fill = 0x00)
        : RegisterSpace(std::move(name)), m_fill(fill) {}

    int Read(uint32_t address, uint8_t* out, size_t length) override;
    int Write(uint32_t address, const uint8_t* data, size_t length) override;

    // Presets and inspection for tests; none of them is logged as a transfer.
    void SetBytes(uint32_t address, const std::vector<uint8_t>& bytes);
    void Set8(uint32_t address, uint8_t value) { SetBytes(address, {value}); }
    void Set16(uint32_t address, uint16_t value);
    void Set32(uint32_t address, uint32_t value);
    std::vector<uint8_t> Bytes(uint32_t address, size_t length) const;
    uint8_t Get8(uint32_t address) const { return Bytes(address, 1)[0]; }
    uint16_t Get16(uint32_t address) const;
    uint32_t Get32(uint32_t address) const;

protected:
    // Storage without the lock, for derived spaces that already hold it.
    void Store(uint32_t address, const uint8_t* data, size_t length);
    void Load(uint32_t address, uint8_t* out, size_t length) const;

private:
    uint8_t m_fill;
    std::map<uint32_t, uint8_t> m_bytes;
};

// An I2C EEPROM of a fixed size, erased to 0xFF. An access that runs past the end is refused
// whole (EIO), so a host that computes a wrong address shows up instead of wrapping silently.
class Eeprom : public RegisterSpace {
public:
    Eeprom(std::string name, size_t size);

    int Read(uint32_t address, uint8_t* out, size_t length) override;
    int Write(uint32_t address, const uint8_t* data, size_t length) override;

    size_t Size() const { return m_memory.size(); }
    // Presets and inspection for tests (not logged). Fill throws std::out_of_range past the end.
    void Fill(uint32_t offset, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> Bytes(uint32_t offset, size_t length) const;
    void Erase();

protected:
    bool InRange(uint32_t address, size_t length) const {
        return address <= m_memory.size() && length <= m_memory.size() - address;
    }
    std::vector<uint8_t> m_memory;
};

}  // namespace sim
