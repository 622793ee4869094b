// The image controls with integer and mode values: exposure, gain, frame-rate cap, white
// balance, flip, effect, flicker, zoom type, JPEG quality and throughput. Each goes to the ISP's
// register, the module MCU's register or the sensor sub-device's control (LentaraCam.h).
#include <linux/videodev2.h>

#include <array>
#include <cstdint>

#include "camera/formats/ByteOrder.h"
#include "camera/formats/MCUImageCodec.h"
#include "camera/formats/REZCodec.h"
#include "legacy/LentaraCam.h"
#include "legacy/LentaraCamControlRoutes.h"
#include "legacy/LrLog.h"

namespace {

// The standard V4L2 control IDs are used only on the MIPI route, where `mipi_cam_flag` is 1; on
// the other routes the same settings go to registers.
constexpr uint32_t kExposureAutoControl = V4L2_CID_EXPOSURE_AUTO;
constexpr uint32_t kExposureControl = V4L2_CID_EXPOSURE;
constexpr uint32_t kExposureMinimumControl = 0x982903;  // the ZEMS sensor driver's own
constexpr uint32_t kExposureMaximumControl = 0x982904;  //
constexpr uint32_t kMaxFpsControl = 0x982901;           //
constexpr uint32_t kGainControl = V4L2_CID_GAIN;
constexpr uint32_t kAutoWhiteBalanceControl = V4L2_CID_AUTO_WHITE_BALANCE;
constexpr uint32_t kTemperatureControl = V4L2_CID_WHITE_BALANCE_TEMPERATURE;
constexpr uint32_t kHorizontalFlipControl = V4L2_CID_HFLIP;
constexpr uint32_t kVerticalFlipControl = V4L2_CID_VFLIP;
constexpr uint32_t kEffectControl = V4L2_CID_COLORFX;
constexpr uint32_t kFlickControl = V4L2_CID_POWER_LINE_FREQUENCY;

// The ISP's zoom-type register is kept here rather than taken from REZRegister, and both zoom
// methods use it whenever `zems_flag` is clear.
constexpr uint16_t kIspDigitalZoomType = 0x1012;

// Exposure times are in microseconds, so the accepted range of 1 to 1000000 runs from one
// microsecond up to one second.
constexpr uint32_t kMinExposure = 1;
constexpr uint32_t kMaxExposure = 1000000;
constexpr int kMinExposureText = static_cast<int>(kMinExposure);  // for the range messages
constexpr int kMaxExposureText = static_cast<int>(kMaxExposure);
constexpr uint32_t kMicrosecondsPerSecond = 1000000;
constexpr int kMinGain = 1;
constexpr int kMaxGain = 64;
constexpr int kMinTemperature = 2300;
constexpr int kMaxTemperature = 15000;
// The ISP's mode registers carry a tag above the code, so only the low four bits are the code. For
// example, code 2 written with tag 0x2090 reads back as 0x2092 and masks to 2.
constexpr uint16_t kCodeBits = 0x000F;
constexpr uint16_t kFlipBits = 0x0003;
constexpr uint16_t kLowByte = 0x00FF;
// Flip modes 0 to 3 cover the two flip bits, so any larger value is refused before anything is
// written.
constexpr unsigned kMaxFlipMode = 3;
constexpr int kMaxSevenBitAddress = 0x7F;
constexpr uint16_t kAutoGainCode = AE_MODE_AUTO_GAIN;

// A cap of 0 frames per second gives 0 instead of dividing by zero; 30 fps gives 1000000 / 30 =
// 33333 µs.
uint32_t FramePeriod(uint32_t fps) {
    return fps == 0 ? 0 : kMicrosecondsPerSecond / fps;
}

bool ExposureInRange(uint32_t microseconds) {
    return microseconds >= kMinExposure && microseconds <= kMaxExposure;
}

}  // namespace

// ---- Exposure ----------------------------------------------------------------------------

namespace {

// Writes a 32-bit value to a register pair, upper half first: -1 when the first write fails,
// else the second write's result.
int WriteRegisterPair(LentaraCam& camera, uint16_t upper, uint16_t lower, uint32_t value) {
    // The upper half is written first, and the lower half is skipped if that write fails. For
    // 33333 (0x00008235), 0x0000 goes to `upper` and 0x8235 to `lower`.
    if (camera.UVC_AP1302_I2C_Write(upper, static_cast<uint16_t>(value >> 16)) != 0) {
        return -1;
    }
    return camera.UVC_AP1302_I2C_Write(lower, static_cast<uint16_t>(value & 0xFFFF));
}

// On failure `value` is left untouched, and -1 is returned whichever of the two reads failed.
int ReadRegisterPair(LentaraCam& camera, uint16_t upper, uint16_t lower, uint32_t& value) {
    uint16_t high = 0;
    uint16_t low = 0;
    if (camera.UVC_AP1302_I2C_Read(upper, high) != 0 ||
        camera.UVC_AP1302_I2C_Read(lower, low) != 0) {
        return -1;
    }
    // The two 16-bit reads are joined, so high 0x0001 and low 0x86A0 give 100000 µs.
    value = (uint32_t{high} << 16) | low;
    return 0;
}

// A mode control: on MIPI the sensor driver's menu index of the mode's code, else the register
// of the module's family holding the code (under `mask`).
struct ModeControl {
    // This is the V4L2 menu control, used only on the MIPI route.
    uint32_t control;
    // This is the MCU register, used when `zems_flag` is set on the register route.
    uint16_t zemsRegister;
    // This is the ISP register, used when `zems_flag` is clear on the register route.
    uint16_t ispRegister;
    // The mask applied to the register word; anti-flicker keeps the whole word because its mode is
    // written without a tag.
    uint16_t mask;
};

// The outcomes are kept apart so each getter can log its own message: V4L2 failures at debug
// level, table misses as errors, and register failures with no message here.
enum class ModeRead { Done, V4L2Failed, OutsideTable, RegisterFailed };

template <size_t N>
ModeRead ReadModeCode(LentaraCam& camera, const ModeControl& mode,
                      const std::array<uint16_t, N>& codes, uint16_t& code) {
    // On MIPI the driver holds a menu index, which CodeOfMode turns into the mode code through
    // `codes`. An index the table does not have gives OutsideTable.
    if (camera.mipi_cam_flag == 1) {
        v4l2_control control{mode.control, 0};
        if (camera.V4L2_Read(control) != 0) {
            return ModeRead::V4L2Failed;
        }
        return CodeOfMode(codes, control.value, code) ? ModeRead::Done : ModeRead::OutsideTable;
    }
    // The register route returns the masked code without checking it against `codes`, so
    // OutsideTable only ever comes from MIPI.
    uint16_t value = 0;
    if (camera.UVC_AP1302_I2C_Read(camera.zems_flag ? mode.zemsRegister : mode.ispRegister,
                                   value) != 0) {
        return ModeRead::RegisterFailed;
    }
    code = static_cast<uint16_t>(value & mode.mask);
    return ModeRead::Done;
}

constexpr ModeControl kExposureModeControl{kExposureAutoControl, McuRegister::kExposureMode,
                                           REZRegister::kExposureMode, kCodeBits};
constexpr ModeControl kWhiteBalanceModeControl{kAutoWhiteBalanceControl,
                                               McuRegister::kWhiteBalanceMode,
                                               REZRegister::kWhiteBalanceMode, kCodeBits};
constexpr ModeControl kEffectModeControl{kEffectControl, McuRegister::kSpecialEffect,
                                         REZRegister::kSpecialEffect, kCodeBits};
// A mask of 0xFFFF keeps the full anti-flicker word, because the setter writes the bare mode with
// no tag to strip.
constexpr ModeControl kFlickModeControl{kFlickControl, McuRegister::kAntiFlicker,
                                        REZRegister::kAntiFlicker, 0xFFFF};

}  // namespace

int LentaraCam::GetAutoExposureMode(AE_MODE_STATUS& mode) {
    uint16_t code = 0;
    switch (ReadModeCode(*this, kExposureModeControl, McuCode::kExposureMode, code)) {
        case ModeRead::V4L2Failed:
            LR_DEBUG("V4L2_Read Auto Exposure Mode Failed");
            return -1;
        case ModeRead::OutsideTable:
            LR_ERROR("Invalid Auto Exposure Mode");
            return -1;
        case ModeRead::RegisterFailed:
            return -1;
        case ModeRead::Done:
            break;
    }
    // On MIPI the code came from the table, and on the register route it is the masked register
    // value, cast without a further check.
    mode = static_cast<AE_MODE_STATUS>(code);
    return 0;
}

int LentaraCam::SetAutoExposureMode(AE_MODE_STATUS mode) {
    int index = 0;
    // The mode is checked against the MCU's table on every route, although the menu index it
    // yields is only written on MIPI.
    if (!ModeOfCode(McuCode::kExposureMode, mode, index)) {
        LR_ERROR("Invalid Auto Exposure Mode");
        return -1;
    }
    if (mipi_cam_flag == 1) {
        if (V4L2_Write({kExposureAutoControl, index}) != 0) {
            LR_DEBUG("V4L2_Write Auto Exposure Mode Failed");
            return -1;
        }
        return 0;
    }
    // Only the ISP gets this step; the MCU's exposure mode is written with no frame-period write
    // beforehand.
    if (!zems_flag && mode == AE_MODE_AUTO_GAIN) {
        // Automatic gain keeps the exposure at one frame period of the current frame rate.
        uint16_t rate = 0;
        // The ISP keeps the frame-rate cap in the high byte, so a register value of 0x1E00 gives
        // 30 fps. That leads to a 33333 µs period, written before the mode so the exposure is in
        // place when automatic gain starts.
        if (UVC_AP1302_I2C_Read(REZRegister::kMaxFps, rate) != 0 ||
            WriteRegisterPair(*this, REZRegister::kExposureHigh, REZRegister::kExposureLow,
                              FramePeriod(rate >> 8)) != 0) {
            return -1;
        }
    }
    // The MCU's mode register takes the code alone and refuses any other word.
    if (zems_flag) {
        return UVC_AP1302_I2C_Write(McuRegister::kExposureMode, static_cast<uint16_t>(mode));
    }
    // The ISP word is the code ORed with the legacy tag, so code 2 is written as 0x2092.
    // GetAutoExposureMode strips the tag again with `kCodeBits`.
    return UVC_AP1302_I2C_Write(REZRegister::kExposureMode,
                                static_cast<uint16_t>(mode | lccontrol::kLegacyExposureModeTag));
}

bool lccontrol::ExposureTimeFits(int64_t microseconds, LxLogSite site) {
    // The range is checked on the wide signed value before narrowing. Otherwise 4294967297 would
    // truncate to 1 and pass, and a negative value would wrap to a large unsigned one.
    if (microseconds >= 0 && microseconds <= int64_t{UINT32_MAX} &&
        ExposureInRange(static_cast<uint32_t>(microseconds))) {
        return true;
    }
    // The message is logged at the caller's `site`, so it points at the setter that asked, not at
    // this helper.
    LR_ERROR_AT(site, "Exposure Time range: %d ~ %d ms.", kMinExposureText, kMaxExposureText);
    return false;
}

int LentaraCam::GetExposureTime(uint32_t& microseconds) {
    if (mipi_cam_flag == 1) {
        v4l2_control control{kExposureControl, 0};
        if (V4L2_Read(control) != 0) {
            LR_DEBUG("V4L2_Read Exposure Failed");
            return -1;
        }
        // The driver's signed control value is taken as it is, with no range check on the read.
        microseconds = static_cast<uint32_t>(control.value);
        return 0;
    }
    // Both families keep the time in microseconds split over a high and low register pair, joined
    // by ReadRegisterPair.
    return zems_flag ? ReadRegisterPair(*this, McuRegister::kExposureHigh,
                                        McuRegister::kExposureLow, microseconds)
                     : ReadRegisterPair(*this, REZRegister::kExposureHigh,
                                        REZRegister::kExposureLow, microseconds);
}

int LentaraCam::SetExposureTime(uint32_t microseconds) {
    if (mipi_cam_flag == 1) {
        // The sensor driver checks the range itself.
        return V4L2_Write({kExposureControl, static_cast<int32_t>(microseconds)}) == 0 ? 0 : -1;
    }
    // The widening to int64_t here cannot make a value negative, so only the 1 to 1000000 bound
    // can refuse it, and the message logs at the default site.
    if (!lccontrol::ExposureTimeFits(microseconds)) {
        return -1;
    }
    return zems_flag ? WriteRegisterPair(*this, McuRegister::kExposureHigh,
                                         McuRegister::kExposureLow, microseconds)
                     : WriteRegisterPair(*this, REZRegister::kExposureHigh,
                                         REZRegister::kExposureLow, microseconds);
}

// The exposure limits of automatic exposure: register pairs of both families, and controls of
// the ZEMS sensor driver only.
namespace {

struct ExposureLimit {
    // These are the ISP pair and the MCU pair for the same limit; the register route picks one
    // pair by `zems_flag`.
    uint16_t ispHigh, ispLow, zemsHigh, zemsLow;
    // This is the ZEMS driver's control, used on MIPI; the public methods refuse MIPI modules
    // without `zems_flag` before this helper runs.
    uint32_t control;
};
constexpr ExposureLimit kExposureMinimum{
    REZRegister::kExposureMinimumHigh, REZRegister::kExposureMinimumLow,
    McuRegister::kExposureMinimumHigh, McuRegister::kExposureMinimumLow, kExposureMinimumControl};
constexpr ExposureLimit kExposureMaximum{
    REZRegister::kExposureMaximumHigh, REZRegister::kExposureMaximumLow,
    McuRegister::kExposureMaximumHigh, McuRegister::kExposureMaximumLow, kExposureMaximumControl};

// On MIPI the driver's value is returned directly, and elsewhere the family's register pair is
// read.
int GetExposureLimit(LentaraCam& camera, const ExposureLimit& limit, uint32_t& microseconds) {
    if (camera.mipi_cam_flag == 1) {
        v4l2_control control{limit.control, 0};
        if (camera.V4L2_Read(control) != 0) {
            return -1;
        }
        microseconds = static_cast<uint32_t>(control.value);
        return 0;
    }
    return camera.zems_flag ? ReadRegisterPair(camera, limit.zemsHigh, limit.zemsLow, microseconds)
                            : ReadRegisterPair(camera, limit.ispHigh, limit.ispLow, microseconds);
}

// After the caller's checks.
int SetExposureLimit(LentaraCam& camera, const ExposureLimit& limit, uint32_t microseconds) {
    // The caller has already checked the range, so the value is passed to the driver unchecked;
    // the driver's result is reduced to 0 or -1.
    if (camera.mipi_cam_flag == 1) {
        return camera.V4L2_Write({limit.control, static_cast<int32_t>(microseconds)}) == 0 ? 0 : -1;
    }
    return camera.zems_flag ? WriteRegisterPair(camera, limit.zemsHigh, limit.zemsLow, microseconds)
                            : WriteRegisterPair(camera, limit.ispHigh, limit.ispLow, microseconds);
}

}  // namespace

// Only the ZEMS sensor driver has the limits on MIPI: other MIPI modules refuse them before the
// range check.
int LentaraCam::GetExposureMinimum(uint32_t& microseconds) {
    // Modules not on MIPI reach their registers whatever `zems_flag` is; only MIPI without
    // `zems_flag` is refused.
    if (mipi_cam_flag == 1 && !zems_flag) {
        LR_ERROR("Does not support exposure minimum time.");
        return -1;
    }
    return GetExposureLimit(*this, kExposureMinimum, microseconds);
}

int LentaraCam::SetExposureMinimum(uint32_t microseconds) {
    if (mipi_cam_flag == 1 && !zems_flag) {
        LR_ERROR("Does not support exposure minimum time.");
        return -1;
    }
    // Each limit is checked alone against 1 to 1000000 µs, the same bounds as the exposure time.
    if (!ExposureInRange(microseconds)) {
        LR_ERROR("Exposure Minimum Time range: %d ~ %d ms.", kMinExposureText, kMaxExposureText);
        return -1;
    }
    return SetExposureLimit(*this, kExposureMinimum, microseconds);
}

int LentaraCam::GetExposureMaximum(uint32_t& microseconds) {
    if (mipi_cam_flag == 1 && !zems_flag) {
        LR_ERROR("Does not support exposure maximum time.");
        return -1;
    }
    return GetExposureLimit(*this, kExposureMaximum, microseconds);
}

// This has the same route gate and range check as the minimum, and it goes to the maximum's
// registers or control.
int LentaraCam::SetExposureMaximum(uint32_t microseconds) {
    if (mipi_cam_flag == 1 && !zems_flag) {
        LR_ERROR("Does not support set exposure maximum time.");
        return -1;
    }
    if (!ExposureInRange(microseconds)) {
        LR_ERROR("Exposure Maximum Time range: %d ~ %d ms.", kMinExposureText, kMaxExposureText);
        return -1;
    }
    return SetExposureLimit(*this, kExposureMaximum, microseconds);
}

// The ISP keeps the gain in the high byte of its word, the MCU as the word itself; the sensor
// driver's control takes the word of the module's family.
int LentaraCam::GetExposureGain(uint8_t& gain) {
    int32_t word = 0;
    if (mipi_cam_flag == 1) {
        v4l2_control control{kGainControl, 0};
        if (V4L2_Read(control) != 0) {
            LR_DEBUG("V4L2_Read Gain Failed");
            return -1;
        }
        word = control.value;
    } else {
        uint16_t value = 0;
        if (UVC_AP1302_I2C_Read(zems_flag ? McuRegister::kGain : REZRegister::kGain, value) != 0) {
            return -1;
        }
        word = value;
    }
    // The byte is chosen by family even on MIPI, because the driver's control mirrors the family's
    // word. An ISP word of 0x0800 gives gain 8, and an MCU word of 0x0008 also gives 8.
    gain = static_cast<uint8_t>(zems_flag ? word : word >> 8);
    return 0;
}

int LentaraCam::SetExposureGain(uint8_t gain) {
    // The gain must be from 1x to 64x; for example, 0 and 65 are both refused before any write.
    if (gain < kMinGain || gain > kMaxGain) {
        LR_ERROR("Exosure Gain Range: %d ~ %dx.", kMinGain, kMaxGain);
        return -1;
    }
    // Gain 8 becomes 0x0800 for the ISP or 0x0008 for the MCU, and the same word goes to the V4L2
    // control on MIPI.
    const uint16_t word = zems_flag ? gain : static_cast<uint16_t>(gain << 8);
    if (mipi_cam_flag == 1) {
        return V4L2_Write({kGainControl, word}) == 0 ? 0 : -1;
    }
    return UVC_AP1302_I2C_Write(zems_flag ? McuRegister::kGain : REZRegister::kGain, word);
}

int LentaraCam::GetCurrentExposureTime(uint32_t& microseconds) {
    // There is no MIPI branch, so the current exposure is always read from the family's register
    // pair, even on MIPI modules.
    const int result = zems_flag ? ReadRegisterPair(*this, McuRegister::kCurrentExposureHigh,
                                                    McuRegister::kCurrentExposureLow, microseconds)
                                 : ReadRegisterPair(*this, REZRegister::kCurrentExposureHigh,
                                                    REZRegister::kCurrentExposureLow, microseconds);
    if (result != 0) {
        LR_DEBUG("GetCurrentExposureTime Failed");
    }
    return result;
}

int LentaraCam::GetCurrentExposureGain(uint8_t& gain) {
    uint16_t value = 0;
    if (UVC_AP1302_I2C_Read(zems_flag ? McuRegister::kCurrentGain : REZRegister::kCurrentGain,
                            value) != 0) {
        return -1;
    }
    // Unlike the set gain, the current gain is taken from the low byte of the word for both
    // families.
    gain = static_cast<uint8_t>(value & kLowByte);
    return 0;
}

// ---- Frame-rate cap ------------------------------------------------------------------------

int LentaraCam::GetMaxFPS(uint8_t& fps) {
    // Only the ZEMS driver has a frame-rate control on MIPI; other MIPI modules fall through to
    // the register route below.
    if (mipi_cam_flag == 1 && zems_flag) {
        v4l2_control control{kMaxFpsControl, 0};
        if (V4L2_Read(control) != 0) {
            LR_ERROR("V4L2_Read Max FPS Failed");
            return -1;
        }
        fps = static_cast<uint8_t>(control.value);
        return 0;
    }
    uint16_t value = 0;
    if (UVC_AP1302_I2C_Read(zems_flag ? McuRegister::kMaxFps : REZRegister::kMaxFps, value) != 0) {
        LR_ERROR("UVC_AP1302_I2C_Read Max FPS Failed");
        return -1;
    }
    // The MCU keeps the rate in the low byte and the ISP in the high byte, so an ISP value of
    // 0x1E00 reads as 30.
    fps = static_cast<uint8_t>(zems_flag ? value & kLowByte : value >> 8);
    return 0;
}

int LentaraCam::SetMaxFPS(uint8_t fps) {
    if (mipi_cam_flag == 1 && zems_flag) {
        if (V4L2_Write({kMaxFpsControl, fps}) != 0) {
            LR_DEBUG("V4L2_Write Max FPS Failed");
            return -1;
        }
        return 0;
    }
    if (zems_flag) {
        // The MCU takes the rate as the bare word, with no exposure adjustment.
        return UVC_AP1302_I2C_Write(McuRegister::kMaxFps, fps) == 0 ? 0 : -1;
    }
    // In automatic-gain mode the ISP exposes one frame period; it follows the new rate.
    uint16_t mode = 0;
    if (UVC_AP1302_I2C_Read(REZRegister::kExposureMode, mode) != 0) {
        return -1;
    }
    // The exposure is written before the new rate, so a failed exposure write leaves the old rate
    // in place. At 60 fps the exposure becomes 16666 µs.
    if ((mode & kCodeBits) == kAutoGainCode &&
        WriteRegisterPair(*this, REZRegister::kExposureHigh, REZRegister::kExposureLow,
                          FramePeriod(fps)) != 0) {
        return -1;
    }
    // The rate goes into the high byte, so 30 is written as 0x1E00, matching GetMaxFPS's shift.
    return UVC_AP1302_I2C_Write(REZRegister::kMaxFps, static_cast<uint16_t>(fps << 8)) == 0 ? 0
                                                                                            : -1;
}

// ---- White balance -------------------------------------------------------------------------

int LentaraCam::GetAutoWhiteBalanceMode(AWB_MODE_STATUS& mode) {
    uint16_t code = 0;
    // Auto white balance follows the same route and table handling as the exposure mode, using its
    // own registers and control.
    switch (ReadModeCode(*this, kWhiteBalanceModeControl, McuCode::kWhiteBalanceMode, code)) {
        case ModeRead::V4L2Failed:
            LR_DEBUG("V4L2_Read Auto White Balance Mode Failed");
            return -1;
        case ModeRead::OutsideTable:
            LR_ERROR("Invalid Auto White Balance Mode");
            return -1;
        case ModeRead::RegisterFailed:
            return -1;
        case ModeRead::Done:
            break;
    }
    mode = static_cast<AWB_MODE_STATUS>(code);
    return 0;
}

int LentaraCam::SetAutoWhiteBalanceMode(AWB_MODE_STATUS mode) {
    int index = 0;
    if (!ModeOfCode(McuCode::kWhiteBalanceMode, mode, index)) {
        LR_ERROR("Invalid Auto White Balance Mode");
        return -1;
    }
    if (mipi_cam_flag == 1) {
        if (V4L2_Write({kAutoWhiteBalanceControl, index}) != 0) {
            LR_DEBUG("V4L2_Write Auto White Balance Mode Failed");
            return -1;
        }
        return 0;
    }
    if (zems_flag) {
        return UVC_AP1302_I2C_Write(McuRegister::kWhiteBalanceMode, static_cast<uint16_t>(mode));
    }
    // The ISP word carries the AP1302 white-balance tag above the code, which
    // GetAutoWhiteBalanceMode removes with `kCodeBits`.
    return UVC_AP1302_I2C_Write(REZRegister::kWhiteBalanceMode,
                                static_cast<uint16_t>(mode | lccontrol::kWhiteBalanceModeTag));
}

int LentaraCam::GetTemperature(uint16_t& kelvin) {
    if (mipi_cam_flag == 1) {
        v4l2_control control{kTemperatureControl, 0};
        if (V4L2_Read(control) != 0) {
            LR_DEBUG("V4L2_Read White Balance Temperature Failed");
            return -1;
        }
        kelvin = static_cast<uint16_t>(control.value);
        return 0;
    }
    // On the register route the raw word is stored straight into `kelvin`, with no range check on
    // the read.
    return UVC_AP1302_I2C_Read(zems_flag ? McuRegister::kWhiteBalanceTemperature
                                         : REZRegister::kWhiteBalanceTemperature,
                               kelvin) == 0
               ? 0
               : -1;
}

int LentaraCam::SetTemperature(uint16_t kelvin) {
    // The colour temperature must be from 2300 K to 15000 K on every route, checked before any
    // write.
    if (kelvin < kMinTemperature || kelvin > kMaxTemperature) {
        LR_ERROR("Temperature Range: %d ~ %d K.", kMinTemperature, kMaxTemperature);
        return -1;
    }
    if (mipi_cam_flag == 1) {
        if (V4L2_Write({kTemperatureControl, kelvin}) != 0) {
            LR_DEBUG("V4L2_Write White Balance Temperature Failed");
            return -1;
        }
        return 0;
    }
    return UVC_AP1302_I2C_Write(
        zems_flag ? McuRegister::kWhiteBalanceTemperature : REZRegister::kWhiteBalanceTemperature,
        kelvin);
}

// ---- Flip, effect, flicker -----------------------------------------------------------------

int LentaraCam::SetFlipMode(FLIP_MODE mode) {
    if (static_cast<unsigned>(mode) > kMaxFlipMode) {
        LR_ERROR("Invalid flip mode");
        return -1;
    }
    if (mipi_cam_flag == 1) {
        // The two flip bits are split into the driver's two boolean controls, horizontal first.
        // Mode 3 sets both controls to 1, and if the horizontal write fails the vertical one is
        // not attempted.
        if (V4L2_Write({kHorizontalFlipControl, (mode & FLIP_MODE_HFLIP) != 0 ? 1 : 0}) != 0 ||
            V4L2_Write({kVerticalFlipControl, (mode & FLIP_MODE_VFLIP) != 0 ? 1 : 0}) != 0) {
            LR_DEBUG("V4L2_Write HFlip or VFlip Failed");
            return -1;
        }
        return 0;
    }
    // On the register route both families take the two flip bits as one word.
    return UVC_AP1302_I2C_Write(zems_flag ? McuRegister::kFlip : REZRegister::kFlip,
                                static_cast<uint16_t>(mode & kFlipBits));
}

int LentaraCam::GetEffectMode(EFFECT_MODE& mode) {
    uint16_t code = 0;
    switch (ReadModeCode(*this, kEffectModeControl, McuCode::kSpecialEffect, code)) {
        case ModeRead::V4L2Failed:
            LR_DEBUG("V4L2_Read Special Effect Mode Failed");
            return -1;
        case ModeRead::OutsideTable:
            LR_ERROR("Invalid Special Effect Mode");
            return -1;
        case ModeRead::RegisterFailed:
            return -1;
        case ModeRead::Done:
            break;
    }
    mode = static_cast<EFFECT_MODE>(code);
    return 0;
}

// The mode is checked against the MCU's effect table on every route; the resulting index is only
// written on MIPI, and the registers take the bare mode.
int LentaraCam::SetEffectMode(EFFECT_MODE mode) {
    int index = 0;
    if (!ModeOfCode(McuCode::kSpecialEffect, mode, index)) {
        LR_ERROR("Invalid Special Effect Mode");
        return -1;
    }
    if (mipi_cam_flag == 1) {
        if (V4L2_Write({kEffectControl, index}) != 0) {
            LR_DEBUG("V4L2_Write Special Effect Mode Failed");
            return -1;
        }
        return 0;
    }
    return UVC_AP1302_I2C_Write(
        zems_flag ? McuRegister::kSpecialEffect : REZRegister::kSpecialEffect,
        static_cast<uint16_t>(mode));
}

int LentaraCam::GetFlickMode(FLICK_MODE& mode) {
    uint16_t code = 0;
    switch (ReadModeCode(*this, kFlickModeControl, McuCode::kAntiFlicker, code)) {
        case ModeRead::V4L2Failed:
            LR_DEBUG("V4L2_Read Flick Mode Failed");
            return -1;
        case ModeRead::OutsideTable:
            LR_ERROR("Invalid Flick Mode");
            return -1;
        case ModeRead::RegisterFailed:
            return -1;
        case ModeRead::Done:
            break;
    }
    mode = static_cast<FLICK_MODE>(code);
    return 0;
}

int LentaraCam::SetFlickMode(FLICK_MODE mode) {
    int index = 0;
    if (!ModeOfCode(McuCode::kAntiFlicker, mode, index)) {
        // Unlike the other setters, the invalid-mode and failed-write messages here are logged at
        // info level.
        LR_INFO("Invalid Flick Mode");
        return -1;
    }
    if (mipi_cam_flag == 1) {
        if (V4L2_Write({kFlickControl, index}) != 0) {
            LR_INFO("V4L2_Write Flick Mode Failed");
            return -1;
        }
        return 0;
    }
    return UVC_AP1302_I2C_Write(zems_flag ? McuRegister::kAntiFlicker : REZRegister::kAntiFlicker,
                                static_cast<uint16_t>(mode));
}

// ---- Registers on every route: zoom type, JPEG quality, throughput -------------------------

int LentaraCam::GetDigitalZoomType(DZ_MODE_STATUS& type) {
    uint16_t value = 0;
    // There is no MIPI branch, so the zoom type is always read from a register, the MCU's or the
    // ISP's local one.
    if (UVC_AP1302_I2C_Read(zems_flag ? McuRegister::kDigitalZoomType : kIspDigitalZoomType,
                            value) != 0) {
        return -1;
    }
    type = static_cast<DZ_MODE_STATUS>(value);
    return 0;
}

int LentaraCam::SetDigitalZoomType(DZ_MODE_STATUS type) {
    return UVC_AP1302_I2C_Write(zems_flag ? McuRegister::kDigitalZoomType : kIspDigitalZoomType,
                                static_cast<uint16_t>(type));
}

int LentaraCam::GetJpegQual(uint8_t& quality) {
    uint16_t value = 0;
    if (UVC_AP1302_I2C_Read(zems_flag ? McuRegister::kJpegQuality : REZRegister::kJpegQuality,
                            value) != 0) {
        return -1;
    }
    // Only the low byte is kept, since the ISP's JPEG-quality word carries its tag alongside the
    // quality byte written by SetJpegQual.
    quality = static_cast<uint8_t>(value & kLowByte);
    return 0;
}

int LentaraCam::SetJpegQual(uint8_t quality) {
    if (zems_flag) {
        return UVC_AP1302_I2C_Write(McuRegister::kJpegQuality, quality);
    }
    // The MCU takes the bare quality, while the ISP gets it ORed with its JPEG-quality tag; no
    // range check is made on `quality`.
    return UVC_AP1302_I2C_Write(REZRegister::kJpegQuality,
                                static_cast<uint16_t>(quality | lccontrol::kJpegQualityTag));
}

// The subaddress is only accepted as a seven-bit I2C address from 0 to 0x7F; a negative or larger
// value returns false and leaves `address` unchanged.
bool LentaraCam::ModuleAddress(uint8_t& address) {
    const int subaddress = GetSubaddress();
    if (subaddress < 0 || subaddress > kMaxSevenBitAddress) {
        return false;
    }
    address = static_cast<uint8_t>(subaddress);
    return true;
}

// The MCU's throughput register is reached at the module's address over the generic I2C
// transfer; the ISP's through the register access.
int LentaraCam::GetThroughPut(uint16_t& value) {
    if (zems_flag) {
        uint8_t address = 0;
        std::array<uint8_t, 2> bytes{};
        // This reads two bytes from the MCU's throughput register at the module's address, and any
        // failure, including a bad address, gives -1.
        if (!ModuleAddress(address) || GenI2CRead(address, kMcuRegisterAddressLength,
                                                  McuRegister::kThroughPut, 2, bytes.data()) != 0) {
            return -1;
        }
        // The MCU sends the value most-significant byte first, so bytes {0x01, 0x2C} give 300.
        value = ReadBigEndian16(bytes.data());
        return 0;
    }
    uint16_t word = 0;
    if (UVC_AP1302_I2C_Read(REZRegister::kThroughPut, word) != 0) {
        return -1;
    }
    // The ISP holds the throughput shifted up within its word, and shifting back gives the value
    // SetThroughPut wrote before its mask.
    value = static_cast<uint16_t>(word >> kThroughPutShift);
    return 0;
}

int LentaraCam::SetThroughPut(uint16_t value) {
    if (zems_flag) {
        uint8_t address = 0;
        std::array<uint8_t, 2> bytes{};
        // The bytes are encoded before the address check, but nothing is sent unless ModuleAddress
        // succeeds.
        WriteBigEndian16(bytes.data(), value);
        if (!ModuleAddress(address)) {
            return -1;
        }
        return GenI2CWrite(address, kMcuRegisterAddressLength, McuRegister::kThroughPut, 2,
                           bytes.data()) == 0
                   ? 0
                   : -1;
    }
    // Bits outside `kThroughPutMask` are dropped before the shift, so the ISP only ever sees the
    // masked value in place.
    return UVC_AP1302_I2C_Write(
        REZRegister::kThroughPut,
        static_cast<uint16_t>((value & kThroughPutMask) << kThroughPutShift));
}
