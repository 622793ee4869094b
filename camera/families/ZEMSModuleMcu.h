// What the two camera families of ZEMS modules share: LxVURCamera (behind the USB bridge) and
// LxZEMSCamera (on MIPI) both reach the module MCU's register map through their camera's generic
// I2C, and both carry the same fixed-point image words with the same range refusals.
#pragma once

#include <cstdint>
#include <string>

#include "camera/formats/MCUImageCodec.h"

class LxLentaraCamera;

// The MCU of one camera: its application registers through the camera's GenericI2CRead and
// GenericI2CWrite at `address`, with 2-byte register addresses. Holds only a reference to the
// camera, so it is made on the spot whenever a family needs it.
class ZEMSModuleMcu {
public:
    ZEMSModuleMcu(LxLentaraCamera& camera, uint8_t address)
        : m_camera(camera), m_address(address) {}

    // Each 0, or -1 when the transfer fails.
    int Read(uint16_t reg, uint8_t* bytes, uint16_t length);
    int Write(uint16_t reg, const uint8_t* bytes, uint8_t length);
    // A 16-bit register, big-endian on the wire.
    int ReadWord(uint16_t reg, uint16_t& word);
    int WriteWord(uint16_t reg, uint16_t word);

    // "24.07.03.01" from register 0x3000; `version` is left as it was when the read fails.
    int ReadFirmwareVersion(std::string& version);
    // The module's timestamp in seconds, and its frame counter (the first byte of its register).
    int ReadTimestamp(float& seconds);
    int ReadFrameCount(uint8_t& count);

    // Ask the MCU to reset its timestamp or its frame counter: one bit of the reset-request
    // register set, the rest written back as read. A module in standby ignores resets, so the
    // request is refused then (logged with the caller's `function` and `line`). 0 or -1.
    int ResetTimestamp(const char* function, int line);
    int ResetFrameCount(const char* function, int line);

    // The firmware gate of the stored-profile operations: the MCU firmware (read through the
    // camera's GetZEMSFirmwareVersion) must be 24.07.01.00 or newer. A refusal is logged with the
    // caller's `function` and `line`.
    bool StoredProfileGatePasses(const char* function, int line);

private:
    // -1 with `standby` set when the module is in standby.
    int RequestReset(uint8_t requestBit, bool& standby);

    LxLentaraCamera& m_camera;
    uint8_t m_address;
};

// A fixed-point image control of the ZEMS families, with the message its setter logs when a
// value lies outside its range (function name and line first, then the two bounds).
struct ZEMSWordControl {
    McuFixedPointControl word;
    const char* rangeMessage;
};

namespace ZEMSWord {
inline constexpr ZEMSWordControl kBrightness{McuControl::kBrightness,
                                             "[{}][{}] Brightness Range: {} ~ {}."};
inline constexpr ZEMSWordControl kContrast{McuControl::kContrast,
                                           "[{}][{}] Contrast Range: {} ~ {}."};
inline constexpr ZEMSWordControl kSaturation{McuControl::kSaturation,
                                             "[{}][{}] Saturation Range: {} ~ {}."};
inline constexpr ZEMSWordControl kGamma{McuControl::kGamma, "[{}][{}] Gamma Range: {} ~ {}."};
inline constexpr ZEMSWordControl kDenoise{McuControl::kDenoise, "[{}][{}] Denoise Range: {} ~ {}."};
inline constexpr ZEMSWordControl kSharpness{McuControl::kSharpness,
                                            "[{}][{}] Sharpness Range: {} ~ {}."};
inline constexpr ZEMSWordControl kBacklightCompensation{
    McuControl::kBacklightCompensation, "[{}][{}] Backlight Compensation Range: {} ~ {}."};
inline constexpr ZEMSWordControl kDigitalZoom{McuControl::kDigitalZoom,
                                              "[{}][{}] Digital Zoom Range: {} ~ {}."};
inline constexpr ZEMSWordControl kPan{McuControl::kPan, "[{}][{}] Pan Range: {} ~ {}."};
inline constexpr ZEMSWordControl kTilt{McuControl::kTilt, "[{}][{}] Tilt Range: {} ~ {}."};
}  // namespace ZEMSWord

// Whether `value` lies in the control's range; outside it logs the control's range message at
// error level with the setter's `function` and `line`.
bool ZEMSWordInRange(const ZEMSWordControl& control, double value, const char* function, int line);

// The same for an int control: `message` takes function, line, `minimum` and `maximum`.
bool ZEMSIntInRange(int value, int minimum, int maximum, const char* message, const char* function,
                    int line);
