/*
 * Models register-addressed I2C devices and the bus that dispatches combined transfers to them.
 * Transfer checks the bus's own fault injector first, then hands each message to the device at its
 * address, stops at the first nonzero result and logs the messages as they ended. A device's
 * Handle checks its own faults and decodes the address at the start of a write into its pointer.
 * It then passes the rest of the write, or a read at the pointer, to the first active route
 * covering that register. Bus, devices and their injectors share one recursive mutex, so Handle
 * can lock again inside Transfer.
 */
#include "I2cBus.h"

#include <cerrno>
#include <stdexcept>

#include <linux/i2c.h>

namespace sim {

AddressDecoder OneByteAddress() {
    // An empty write has no address yet; any nonempty write takes its first byte as the address.
    return [](const std::vector<uint8_t>& written) -> size_t { return written.empty() ? 0 : 1; };
}

AddressDecoder TwoByteAddress() {
    return [](const std::vector<uint8_t>& written) -> size_t { return written.size() < 2 ? 0 : 2; };
}

AddressDecoder McuAddress() {
    return [](const std::vector<uint8_t>& written) -> size_t {
        // A first byte 0xF0 needs 4 address bytes, anything else needs 2; a shorter write returns
        // 0, which Handle turns into EIO.
        size_t length = !written.empty() && written[0] == 0xF0 ? 4 : 2;
        return written.size() < length ? 0 : length;
    };
}

I2cDevice::I2cDevice(uint16_t address, AddressDecoder decoder)
    : m_address(address), m_decoder(std::move(decoder)) {
    // The injector locks the device's mutex, so Next called inside Handle's lock nests on the same
    // recursive mutex.
    m_faults.ShareLock(SharedMutex());
}

void I2cDevice::ShareLock(std::shared_ptr<std::recursive_mutex> mutex) {
    m_faults.ShareLock(mutex);
    ModulePart::ShareLock(std::move(mutex));
}

void I2cDevice::Map(uint32_t first, uint32_t last, RegisterSpace& space, uint32_t spaceBase,
                    std::function<bool()> active) {
    auto lock = Lock();
    m_routes.push_back(Route{first, last, &space, spaceBase, std::move(active)});
}

void I2cDevice::Repoint(const RegisterSpace& from, RegisterSpace& to) {
    auto lock = Lock();
    for (auto& route : m_routes) {
        if (route.space == &from) {
            route.space = &to;
        }
    }
}

std::vector<RegisterAccess> I2cDevice::Accesses() const {
    auto lock = Lock();
    return m_accesses;
}

std::vector<RegisterAccess> I2cDevice::Accesses(uint32_t reg) const {
    auto lock = Lock();
    std::vector<RegisterAccess> matching;
    for (const auto& access : m_accesses) {
        if (access.reg == reg) {
            matching.push_back(access);
        }
    }
    return matching;
}

void I2cDevice::ClearAccesses() {
    auto lock = Lock();
    m_accesses.clear();
}

const I2cDevice::Route* I2cDevice::FindRoute(uint32_t reg) const {
    for (const auto& route : m_routes) {
        // The first match in insertion order wins; a route without an active predicate always
        // counts as active.
        if (reg >= route.first && reg <= route.last && (!route.active || route.active())) {
            return &route;
        }
    }
    return nullptr;
}

// Callers hold the lock. The space address is reg - first + spaceBase, e.g. first 0x3000 and
// spaceBase 0 take reg 0x3116 to 0x0116; with no route the result stays EIO. Failing accesses are
// logged too, and the pointer moves past the data even on failure, so back-to-back reads continue
// where the last one ended.
int I2cDevice::Access(bool write, uint32_t reg, std::vector<uint8_t>& data) {
    const Route* route = FindRoute(reg);
    int result = EIO;
    if (route != nullptr) {
        uint32_t address = reg - route->first + route->spaceBase;
        result = write ? route->space->Write(address, data.data(), data.size())
                       : route->space->Read(address, data.data(), data.size());
    }
    m_accesses.push_back(RegisterAccess{write, reg, data, result});
    m_pointer = reg + static_cast<uint32_t>(data.size());
    return result;
}

int I2cDevice::Handle(I2cMessage& message) {
    auto lock = Lock();
    // A device fault fails the message before decoding, so neither the pointer nor the access log
    // changes.
    int injected = m_faults.Next();
    if (injected != 0) {
        return injected;
    }
    // A read starts at the pointer left by the previous write or access, and fills the message's
    // own buffer in place.
    if ((message.flags & I2C_M_RD) != 0) {
        return Access(false, m_pointer, message.data);
    }
    if (message.data.empty()) {
        return 0;  // a bare address probe
    }
    size_t addressLength = m_decoder(message.data);
    if (addressLength == 0) {
        return EIO;
    }
    uint32_t reg = 0;
    // The address bytes are big-endian: 30 16 gives register 0x3016.
    for (size_t i = 0; i < addressLength; ++i) {
        reg = reg << 8 | message.data[i];
    }
    m_pointer = reg;
    if (message.data.size() == addressLength) {
        return 0;  // only sets the address pointer for the read that follows
    }
    // Only the bytes after the address are written, starting at the decoded register.
    std::vector<uint8_t> payload(message.data.begin() + static_cast<long>(addressLength),
                                 message.data.end());
    return Access(true, reg, payload);
}

I2cBus::I2cBus() {
    m_faults.ShareLock(SharedMutex());
}

void I2cBus::ShareLock(std::shared_ptr<std::recursive_mutex> mutex) {
    // The guard holds the bus's own mutex, which the last line lets go of: this reference keeps
    // it alive until the guard has unlocked it (locals end in reverse order).
    const std::shared_ptr<std::recursive_mutex> guarded = SharedMutex();
    auto lock = Lock();
    // The injector and every existing device move to the new mutex, keeping the bus and its
    // devices under one lock.
    m_faults.ShareLock(mutex);
    for (auto& device : m_devices) {
        device.second->ShareLock(mutex);
    }
    ModulePart::ShareLock(std::move(mutex));
}

I2cDevice& I2cBus::AddDevice(uint16_t address, AddressDecoder decoder) {
    auto lock = Lock();
    auto& slot = m_devices[address];
    // operator[] creates an empty slot for a new address; a filled slot means a duplicate, and the
    // throw leaves the existing device in place.
    if (slot) {
        throw std::logic_error("two I2C devices at one address");
    }
    slot = std::make_unique<I2cDevice>(address, std::move(decoder));
    // A device added later joins whatever mutex the bus holds at that moment.
    slot->ShareLock(SharedMutex());
    return *slot;
}

I2cDevice* I2cBus::Device(uint16_t address) {
    auto lock = Lock();
    auto found = m_devices.find(address);
    return found == m_devices.end() ? nullptr : found->second.get();
}

void I2cBus::Repoint(const RegisterSpace& from, RegisterSpace& to) {
    auto lock = Lock();
    for (auto& device : m_devices) {
        device.second->Repoint(from, to);
    }
}

int I2cBus::Transfer(std::vector<I2cMessage>& messages) {
    auto lock = Lock();
    I2cTransfer entry;
    entry.result = m_faults.Next();
    entry.injected = entry.result != 0;
    // A bus fault skips every message and marks the entry injected; otherwise the loop stops at
    // the first failing message, and the messages after it are never handled.
    for (size_t i = 0; entry.result == 0 && i < messages.size(); ++i) {
        auto found = m_devices.find(messages[i].address);
        entry.result = found == m_devices.end() ? ENXIO : found->second->Handle(messages[i]);
    }
    // The messages are copied after handling, so the logged read buffers hold what the devices
    // filled in.
    entry.messages = messages;
    m_log.push_back(std::move(entry));
    return m_log.back().result;
}

std::vector<I2cTransfer> I2cBus::Log() const {
    auto lock = Lock();
    return m_log;
}

void I2cBus::ClearLog() {
    auto lock = Lock();
    m_log.clear();
}

}  // namespace sim
