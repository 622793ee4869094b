// The simulated module's I2C bus and the devices on it. On a MIPI module the host's adapter
// reaches this bus directly; behind the USB bridge the bridge turns tunnel blocks into transfers
// on it. Each device decodes the register address at the start of a write, keeps its address
// pointer across messages (a write of only the address followed by a read is a register read)
// and routes each access to the register space mapped at that address.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "DeviceHooks.h"
#include "FaultInjector.h"
#include "RegisterSpace.h"

namespace sim {

using I2cMessage = board::I2cBusModel::Message;

// How many of a write's first bytes form the register address (0: not enough bytes).
using AddressDecoder = std::function<size_t(const std::vector<uint8_t>& written)>;
AddressDecoder OneByteAddress();
AddressDecoder TwoByteAddress();
// The module MCU: 2-byte register addresses, and a first byte 0xF0 opens the 4-byte address
// F0 00 hh ll of the AP1302 pass-through (decoded as the register 0xF000hhll).
AddressDecoder McuAddress();

// One decoded access of a device, in the order the device saw them.
struct RegisterAccess {
    bool write = false;
    uint32_t reg = 0;           // the register address as decoded (4-byte addresses included)
    std::vector<uint8_t> data;  // written bytes, or the bytes read
    int result = 0;             // 0 or the errno the message failed with
};

// One combined transfer on the bus, messages as they ended (read buffers filled).
struct I2cTransfer {
    std::vector<I2cMessage> messages;
    int result = 0;
    bool injected = false;  // failed by the bus's fault injector, no device reached
};

class I2cDevice : public ModulePart {
public:
    I2cDevice(uint16_t address, AddressDecoder decoder);

    uint16_t Address() const { return m_address; }

    // Routes registers first..last to `space`, at space address reg - first + spaceBase. Routes
    // are tried in the order they were added; one whose `active` returns false is skipped (the
    // MCU's application map and its loader answer at different times). A register no route
    // takes fails the message with EIO.
    void Map(uint32_t first, uint32_t last, RegisterSpace& space, uint32_t spaceBase = 0,
             std::function<bool()> active = nullptr);
    // Points every route that goes to `from` at `to` (used when a behaviour space replaces a
    // plain one).
    void Repoint(const RegisterSpace& from, RegisterSpace& to);

    // Failures of the messages addressed to this device (StopAnswering(ENXIO): it no longer
    // acknowledges its address).
    FaultInjector& Faults() { return m_faults; }

    std::vector<RegisterAccess> Accesses() const;
    // The accessed writes and reads of one register, for tests that look at a single register.
    std::vector<RegisterAccess> Accesses(uint32_t reg) const;
    void ClearAccesses();

    // One message of a transfer; returns 0 or an errno value.
    int Handle(I2cMessage& message);

    void ShareLock(std::shared_ptr<std::recursive_mutex> mutex) override;

private:
    struct Route {
        uint32_t first;
        uint32_t last;
        RegisterSpace* space;
        uint32_t spaceBase;
        std::function<bool()> active;
    };
    const Route* FindRoute(uint32_t reg) const;
    int Access(bool write, uint32_t reg, std::vector<uint8_t>& data);

    uint16_t m_address;
    AddressDecoder m_decoder;
    std::vector<Route> m_routes;
    uint32_t m_pointer = 0;
    FaultInjector m_faults;
    std::vector<RegisterAccess> m_accesses;
};

class I2cBus : public board::I2cBusModel, public ModulePart {
public:
    I2cBus();

    // Adds a device (the bus owns it); the address must be free.
    I2cDevice& AddDevice(uint16_t address, AddressDecoder decoder);
    // nullptr when no device answers at `address`.
    I2cDevice* Device(uint16_t address);
    // Repoints the routes of every device (see I2cDevice::Repoint).
    void Repoint(const RegisterSpace& from, RegisterSpace& to);

    // board::I2cBusModel: one combined transfer. A message to an address without a device fails
    // the transfer with ENXIO; the messages after a failed one are not carried out.
    int Transfer(std::vector<I2cMessage>& messages) override;

    FaultInjector& Faults() { return m_faults; }
    std::vector<I2cTransfer> Log() const;
    void ClearLog();

    void ShareLock(std::shared_ptr<std::recursive_mutex> mutex) override;

private:
    std::map<uint16_t, std::unique_ptr<I2cDevice>> m_devices;
    FaultInjector m_faults;
    std::vector<I2cTransfer> m_log;
};

}  // namespace sim
