// A model of the FX3 controllers as the host's control transfers see them: the boot loader (RAM
// writes and the jump into them) and the flash programmer firmware (identify, I2C EEPROM write
// and read, SPI flash erase, status and write). Installed as the FX3 layer's control transport
// while it lives, since no emulated USB node carries a transfer; the devices themselves are found
// and opened through libusb on the emulated board. Each device (told apart by the bus and port
// of the handle a transfer comes through, which a restart keeps while the address changes) keeps
// a state of its own, so a restart into the flash programmer and what is written stay with the
// device they happened to.
//
//   sim::FX3BootLoaderModel fx3;              // every transfer of the FX3 layer lands here
//   fx3.SetProgrammerEntry(0x40000000);        // a jump there starts the flash programmer
//   fx3.FailRequest(0xA0, LIBUSB_ERROR_PIPE, 2);  // the 2nd RAM write (of any device) stalls
//   fx3.Device(1, "2").FailRequest(0xBA, LIBUSB_ERROR_PIPE);  // the device on 1-2 never writes
//   fx3.OnRestart([&](const sim::FX3DeviceKey& key) {          // restarts re-enumerate
//       board.ReplugUsbDevice(key.bus, key.port);
//   });
//   fx3.OnRestart([&](const sim::FX3DeviceKey& key) {          // ... or come back elsewhere
//       board.MoveUsbDevice(key.bus, key.port, 2, key.port);
//       fx3.MoveDevice(key, {2, key.port});
//   });
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "camera/firmware/fx3/FX3ControlTransport.h"

namespace sim {

// Where a device sits: bus number and port path from the root hub as the board spells it ("2",
// "2.3"); bus 0 and no port for transfers without a handle.
struct FX3DeviceKey {
    uint8_t bus = 0;
    std::string port;
    bool operator<(const FX3DeviceKey& other) const {
        return bus != other.bus ? bus < other.bus : port < other.port;
    }
    bool operator==(const FX3DeviceKey& other) const {
        return bus == other.bus && port == other.port;
    }
};

// One control transfer as the device saw it (for IN transfers, the bytes answered).
struct FX3Transfer {
    libusb_device_handle* handle = nullptr;  // the handle the host used
    FX3DeviceKey device;                     // the device behind it
    uint8_t address = 0;                     // the address the host reached it at
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    std::vector<uint8_t> data;
    unsigned int timeoutMs = 0;
    int result = 0;
};

// Injected failures: `request` fails with `result` (a libusb error code) every time when
// `onlyCall` is 0, else only its onlyCall-th transfer from now on.
class FX3Faults {
public:
    void Add(uint8_t request, int result, unsigned onlyCall) {
        m_faults.push_back({request, result, onlyCall});
    }
    // The injected result for this transfer of `request`, 0 when none.
    int Next(uint8_t request);

private:
    struct Fault {
        uint8_t request;
        int result;
        unsigned countdown;  // 0: every call
    };
    std::vector<Fault> m_faults;
};

// One FX3: what it runs and what its RAM, EEPROM and SPI flash hold.
class FX3DeviceModel {
public:
    enum class Mode { BootLoader, FlashProgrammer, Application };

    void SetMode(Mode mode) { m_mode = mode; }
    Mode CurrentMode() const { return m_mode; }
    // A jump to this address starts the flash programmer; any other jump the application.
    void SetProgrammerEntry(uint32_t entry) { m_programmerEntry = entry; }
    // Each SPI erase stays busy for this many status polls.
    void SetBusyPolls(int polls) { m_busyPolls = polls; }
    // The EEPROM answers reads with one byte changed.
    void CorruptEepromReads(bool corrupt) { m_corruptReads = corrupt; }
    // `request` to this device fails with `result` (a libusb error code): every time when
    // `onlyCall` is 0, else only its onlyCall-th transfer from now on.
    void FailRequest(uint8_t request, int result, unsigned onlyCall = 0) {
        m_faults.Add(request, result, onlyCall);
    }

    // RAM bytes from `address` (0 where nothing was written).
    std::vector<uint8_t> Ram(uint32_t address, size_t size) const;
    size_t RamBytesWritten() const { return m_ram.size(); }
    std::optional<uint32_t> JumpAddress() const { return m_jump; }
    // What EEPROM `device` holds (as far as it was written).
    std::vector<uint8_t> Eeprom(int device) const;
    std::vector<int> EepromDevices() const;
    const std::vector<uint8_t>& SpiFlash() const { return m_spi; }
    const std::vector<int>& ErasedSectors() const { return m_erased; }

private:
    friend class FX3BootLoaderModel;
    int Handle(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
               unsigned char* data, uint16_t length);

    Mode m_mode = Mode::BootLoader;
    std::optional<uint32_t> m_programmerEntry;
    int m_busyPolls = 0;
    int m_busyLeft = 0;
    bool m_corruptReads = false;
    FX3Faults m_faults;
    std::map<uint32_t, uint8_t> m_ram;
    std::optional<uint32_t> m_jump;
    std::map<int, std::vector<uint8_t>> m_eeprom;
    std::vector<uint8_t> m_spi;
    std::vector<int> m_erased;
};

class FX3BootLoaderModel : public FX3ControlTransport {
public:
    using Mode = FX3DeviceModel::Mode;

    FX3BootLoaderModel();
    ~FX3BootLoaderModel() override;
    FX3BootLoaderModel(const FX3BootLoaderModel&) = delete;
    FX3BootLoaderModel& operator=(const FX3BootLoaderModel&) = delete;

    int ControlTransfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request,
                        uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                        unsigned int timeoutMs) override;

    // The device at `key`, created in the state the setters below gave every device.
    FX3DeviceModel& Device(FX3DeviceKey key);
    FX3DeviceModel& Device(uint8_t bus, const std::string& port) { return Device({bus, port}); }
    // The devices that received a transfer, in the order of their first one.
    const std::vector<FX3DeviceKey>& Devices() const { return m_order; }

    // For every device, those seen already and those still to come.
    void SetMode(Mode mode);
    void SetProgrammerEntry(uint32_t entry);
    void SetBusyPolls(int polls);
    void CorruptEepromReads(bool corrupt);
    // `request` fails with `result` (a libusb error code), counted over all devices: every time
    // when `onlyCall` is 0, else only its onlyCall-th transfer from now on.
    void FailRequest(uint8_t request, int result, unsigned onlyCall = 0) {
        m_faults.Add(request, result, onlyCall);
    }

    // The first device that received a transfer (the state every device starts in when none
    // did): what a test of one device reads.
    const FX3DeviceModel& First() const;
    Mode CurrentMode() const { return First().CurrentMode(); }
    std::vector<uint8_t> Ram(uint32_t address, size_t size) const {
        return First().Ram(address, size);
    }
    size_t RamBytesWritten() const { return First().RamBytesWritten(); }
    std::optional<uint32_t> JumpAddress() const { return First().JumpAddress(); }
    std::vector<uint8_t> Eeprom(int device) const { return First().Eeprom(device); }
    std::vector<int> EepromDevices() const { return First().EepromDevices(); }
    const std::vector<uint8_t>& SpiFlash() const { return First().SpiFlash(); }
    const std::vector<int>& ErasedSectors() const { return First().ErasedSectors(); }

    // Called after a jump restarted a device (into the flash programmer or the application), on
    // the thread of the transfer: a real FX3 then leaves the bus and enumerates again.
    void OnRestart(std::function<void(const FX3DeviceKey&)> restart) {
        m_restart = std::move(restart);
    }

    // The device at `from` sits at `to` from now on, with what it runs and holds: a restarted
    // device that came back elsewhere (call it from OnRestart with the board's move). Throws
    // std::invalid_argument when no device sat at `from`.
    void MoveDevice(const FX3DeviceKey& from, const FX3DeviceKey& to);

    // Called with each transfer once it is logged, on the thread of the transfer (what else
    // happened by then, such as the waits, can be looked at there).
    void OnTransfer(std::function<void(const FX3Transfer&)> observer) {
        m_observer = std::move(observer);
    }

    const std::vector<FX3Transfer>& Log() const { return m_log; }
    std::vector<FX3Transfer> Requests(uint8_t request) const;
    void ClearLog() { m_log.clear(); }

private:
    template <typename Change>
    void ForEveryDevice(Change change);

    FX3ControlTransport* m_previous = nullptr;
    FX3DeviceModel m_initial;  // the state a device not seen yet starts in
    FX3Faults m_faults;        // counted over all devices
    std::map<FX3DeviceKey, FX3DeviceModel> m_devices;
    std::vector<FX3DeviceKey> m_order;
    std::vector<FX3Transfer> m_log;
    std::function<void(const FX3DeviceKey&)> m_restart;
    std::function<void(const FX3Transfer&)> m_observer;
};

}  // namespace sim
