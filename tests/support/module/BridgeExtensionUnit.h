// Extension unit 3 of the simulated USB bridge: the firmware version, resets, the sensor ID,
// the AP1302 register selector, the generic I2C tunnel onto the module's bus, the stored-profile
// flag, the frame counter and timestamp, and the MCU loader switch. It answers the video node's
// UVCIOC_CTRL_QUERY as the UVC driver and the bridge together would: a query of the wrong size
// fails with ENOBUFS, one of the wrong direction with EBADRQC, an unknown unit or selector with
// ENOENT, and a request the bridge's firmware stalls (a malformed block, an I2C transfer the
// module does not acknowledge) with EPIPE.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "DeviceHooks.h"
#include "FaultInjector.h"
#include "I2cBus.h"

namespace sim {

namespace xu {
constexpr uint8_t kUnit = 3;
constexpr uint8_t kFirmwareVersion = 1;  // GET_CUR, 4 bytes
constexpr uint8_t kProgramMode = 2;      // SET_CUR, 1 byte 0x01
constexpr uint8_t kReset = 3;            // SET_CUR, 1 byte 0x01
constexpr uint8_t kSensorId = 4;         // GET_CUR, 16 bytes
constexpr uint8_t kIspRegister = 5;      // SET_CUR then GET_CUR, 5 bytes
constexpr uint8_t kI2cTunnel = 6;        // SET_CUR (then GET_CUR for reads), 256 or 512 bytes
constexpr uint8_t kProfileFlag = 7;      // SET_CUR, 1 byte
constexpr uint8_t kFrameInfo = 8;        // GET_CUR, 8 bytes
constexpr uint8_t kLoaderMode = 0x0C;    // SET_CUR, 1 byte: 1 enter, 0 leave
}  // namespace xu

// One query as the bridge saw it: for SET_CUR the bytes sent, for GET_CUR the bytes answered.
struct ExtensionUnitTransfer {
    uint8_t unit = 0;
    uint8_t selector = 0;
    uint8_t query = 0;
    std::vector<uint8_t> data;
    int result = 0;
    bool injected = false;  // failed by the fault injector before the bridge acted
};

class BridgeExtensionUnit : public board::ExtensionUnitModel, public ModulePart {
public:
    // Replaces the bridge's own handling of one selector (after the fault injector and the
    // unit check). Returns 0 or an errno value.
    using SelectorHandler = std::function<int(uint8_t query, uint8_t* data, uint16_t size)>;

    // `zemsModule`: bridges in front of a ZEMS module always use the 256-byte tunnel.
    BridgeExtensionUnit(I2cBus& bus, bool zemsModule);

    int HandleQuery(uint8_t unit, uint8_t selector, uint8_t query, uint16_t size,
                    uint8_t* data) override;

    // Bridge firmware version, four bytes most significant first; it also decides the tunnel
    // block size (256 bytes from 24.x or x.12 on, 512 before), unless SetTunnelSize fixed it.
    void SetFirmwareVersion(const std::array<uint8_t, 4>& version);
    std::array<uint8_t, 4> FirmwareVersion() const;
    void SetTunnelSize(uint16_t size);
    uint16_t TunnelSize() const;
    void SetSensorUniqueId(const std::array<uint8_t, 16>& id);
    void SetFrameInfo(const std::array<uint8_t, 8>& info);
    // I2C address the AP1302 selector reaches (0x3D).
    void SetIspAddress(uint16_t address);
    // Called with the requested state when the host switches the MCU loader on or off.
    void SetLoaderModeHandler(std::function<void(bool)> handler);
    // Called with each stored-profile flag the host sends (selector 7); a non-zero errno from
    // it stalls the request.
    void SetProfileFlagHandler(std::function<int(uint8_t)> handler);
    void SetSelectorHandler(uint8_t selector, SelectorHandler handler);

    unsigned Resets() const;
    unsigned ProgramModeRequests() const;
    int ProfileFlag() const;  // the last flag written, -1 before any

    FaultInjector& Faults() { return m_faults; }
    std::vector<ExtensionUnitTransfer> Log() const;
    void ClearLog();

    void ShareLock(std::shared_ptr<std::recursive_mutex> mutex) override;

private:
    int Dispatch(uint8_t selector, uint8_t query, uint16_t size, uint8_t* data);
    int IspRegister(uint8_t query, uint8_t* data);
    int Tunnel(uint8_t query, uint16_t size, uint8_t* data);
    int OneByteCommand(uint8_t selector, uint8_t value);

    I2cBus& m_bus;
    bool m_zemsModule;
    std::array<uint8_t, 4> m_firmwareVersion{24, 7, 3, 1};
    uint16_t m_fixedTunnelSize = 0;
    std::array<uint8_t, 16> m_sensorId{};
    std::array<uint8_t, 8> m_frameInfo{};
    uint16_t m_ispAddress = 0x3D;
    std::function<void(bool)> m_loaderModeHandler;
    std::function<int(uint8_t)> m_profileFlagHandler;
    std::map<uint8_t, SelectorHandler> m_handlers;
    std::array<uint8_t, 5> m_ispAnswer{};
    std::vector<uint8_t> m_tunnelAnswer;
    unsigned m_resets = 0;
    unsigned m_programModeRequests = 0;
    int m_profileFlag = -1;
    FaultInjector m_faults;
    std::vector<ExtensionUnitTransfer> m_log;
};

}  // namespace sim
