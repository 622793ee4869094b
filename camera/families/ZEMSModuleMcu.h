// What the two camera families of ZEMS modules share: LxVURCamera (behind the USB bridge) and
// LxZEMSCamera (on MIPI) both reach the module MCU's register map through their camera's generic
// I2C, and both carry the same fixed-point image words with the same range refusals.
#pragma once

#include <cstdint>
#include <string>

#include "camera/families/SettingTable.h"
#include "camera/formats/MCUImageCodec.h"
#include "foundation/LxLogger.h"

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

    // The module's timestamp in seconds, and its frame counter (the first byte of its register).
    int ReadTimestamp(float& seconds);
    int ReadFrameCount(uint8_t& count);

    // Ask the MCU to reset its timestamp or its frame counter: one bit of the reset-request
    // register set, the rest written back as read. A module in standby ignores resets, so the
    // request is refused then (logged for `site`, by default the caller). 0 or -1.
    int ResetTimestamp(LxLogSite site = {});
    int ResetFrameCount(LxLogSite site = {});

    // The firmware gate of the stored-profile operations: the MCU firmware (read through the
    // camera's GetZEMSFirmwareVersion) must be 24.07.01.00 or newer. A refusal is logged for
    // `site`, by default the caller.
    bool StoredProfileGatePasses(LxLogSite site = {});

private:
    // -1 with `standby` set when the module is in standby.
    int RequestReset(uint8_t requestBit, bool& standby);

    LxLentaraCamera& m_camera;
    uint8_t m_address;
};

// The fixed-point image settings of the ZEMS families: the MCU word of each (its register and
// encoding, also the value of the sensor driver's control on MIPI) and its range, refused with
// "<name> Range: <min> ~ <max>." after the setter's function and line.
using ZEMSWordControl = FixedPointSetting<McuFixedPointControl>;

namespace ZEMSWord {
inline constexpr ZEMSWordControl kBrightness{McuControl::kBrightness,
                                             {-1.0, 1.0, "Brightness", RangeWording::Sentence}};
inline constexpr ZEMSWordControl kContrast{McuControl::kContrast,
                                           {-5.0, 5.0, "Contrast", RangeWording::Sentence}};
inline constexpr ZEMSWordControl kSaturation{McuControl::kSaturation,
                                             {0.0, 5.0, "Saturation", RangeWording::Sentence}};
inline constexpr ZEMSWordControl kGamma{McuControl::kGamma,
                                        {0.4, 7.9, "Gamma", RangeWording::Sentence}};
inline constexpr ZEMSWordControl kDenoise{McuControl::kDenoise,
                                          {-2.0, 2.0, "Denoise", RangeWording::Sentence}};
inline constexpr ZEMSWordControl kSharpness{McuControl::kSharpness,
                                            {-2.0, 2.0, "Sharpness", RangeWording::Sentence}};
inline constexpr ZEMSWordControl kBacklightCompensation{
    McuControl::kBacklightCompensation,
    {-15.0, 15.0, "Backlight Compensation", RangeWording::Sentence}};
inline constexpr ZEMSWordControl kDigitalZoom{McuControl::kDigitalZoom,
                                              {1.0, 8.0, "Digital Zoom", RangeWording::Sentence}};
inline constexpr ZEMSWordControl kPan{McuControl::kPan, {0.0, 1.0, "Pan", RangeWording::Sentence}};
inline constexpr ZEMSWordControl kTilt{McuControl::kTilt,
                                       {0.0, 1.0, "Tilt", RangeWording::Sentence}};
}  // namespace ZEMSWord
