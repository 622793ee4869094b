// A model of the FX3 controller as the host's control transfers see it: the boot loader (RAM
// writes and the jump into them) and the flash programmer firmware (identify, I2C EEPROM write
// and read, SPI flash erase, status and write). Installed as the FX3 layer's control transport
// while it lives, since no emulated USB node carries a transfer; the devices themselves are found
// and opened through libusb on the emulated board.
//
//   sim::FX3BootLoaderModel fx3;              // every transfer of the FX3 layer lands here
//   fx3.SetProgrammerEntry(0x40000000);        // a jump there starts the flash programmer
//   fx3.FailRequest(0xA0, LIBUSB_ERROR_PIPE, 2);  // the 2nd RAM write stalls
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "camera/firmware/fx3/FX3ControlTransport.h"

namespace sim {

// One control transfer as the device saw it (for IN transfers, the bytes answered).
struct FX3Transfer {
    libusb_device_handle* handle = nullptr;  // the handle the host used
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    std::vector<uint8_t> data;
    unsigned int timeoutMs = 0;
    int result = 0;
};

class FX3BootLoaderModel : public FX3ControlTransport {
public:
    enum class Mode { BootLoader, FlashProgrammer, Application };

    FX3BootLoaderModel();
    ~FX3BootLoaderModel() override;
    FX3BootLoaderModel(const FX3BootLoaderModel&) = delete;
    FX3BootLoaderModel& operator=(const FX3BootLoaderModel&) = delete;

    int ControlTransfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request,
                        uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                        unsigned int timeoutMs) override;

    void SetMode(Mode mode) { m_mode = mode; }
    Mode CurrentMode() const { return m_mode; }
    // A jump to this address starts the flash programmer; any other jump the application.
    void SetProgrammerEntry(uint32_t entry) { m_programmerEntry = entry; }
    // Each SPI erase stays busy for this many status polls.
    void SetBusyPolls(int polls) { m_busyPolls = polls; }
    // The EEPROM answers reads with one byte changed.
    void CorruptEepromReads(bool corrupt) { m_corruptReads = corrupt; }
    // `request` fails with `result` (a libusb error code): every time when `onlyCall` is 0, else
    // only its onlyCall-th transfer from now on.
    void FailRequest(uint8_t request, int result, unsigned onlyCall = 0);

    // RAM bytes from `address` (0 where nothing was written).
    std::vector<uint8_t> Ram(uint32_t address, size_t size) const;
    size_t RamBytesWritten() const { return m_ram.size(); }
    std::optional<uint32_t> JumpAddress() const { return m_jump; }
    // What EEPROM `device` holds (as far as it was written).
    std::vector<uint8_t> Eeprom(int device) const;
    std::vector<int> EepromDevices() const;
    const std::vector<uint8_t>& SpiFlash() const { return m_spi; }
    const std::vector<int>& ErasedSectors() const { return m_erased; }

    const std::vector<FX3Transfer>& Log() const { return m_log; }
    std::vector<FX3Transfer> Requests(uint8_t request) const;
    void ClearLog() { m_log.clear(); }

private:
    int Handle(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
               unsigned char* data, uint16_t length);
    int Injected(uint8_t request);

    FX3ControlTransport* m_previous = nullptr;
    Mode m_mode = Mode::BootLoader;
    std::optional<uint32_t> m_programmerEntry;
    int m_busyPolls = 0;
    int m_busyLeft = 0;
    bool m_corruptReads = false;
    struct Fault {
        uint8_t request;
        int result;
        unsigned countdown;  // 0: every call
    };
    std::vector<Fault> m_faults;
    std::map<uint32_t, uint8_t> m_ram;
    std::optional<uint32_t> m_jump;
    std::map<int, std::vector<uint8_t>> m_eeprom;
    std::vector<uint8_t> m_spi;
    std::vector<int> m_erased;
    std::vector<FX3Transfer> m_log;
};

}  // namespace sim
