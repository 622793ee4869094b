// The legacy fixed-point image controls: where each lives on the three routes, its word and its
// range, and the legacy form of the words (LentaraCamFixedPoint.cpp says what differs from the
// current families on purpose).
#pragma once

#include <linux/videodev2.h>

#include <cstdint>

#include "camera/formats/MCUImageCodec.h"
#include "camera/formats/REZCodec.h"

namespace lccontrol {

// One entry per legacy image control, naming its register or control on each of the three routes
// (AP1302 ISP, ZEMS module MCU, V4L2 sub-device) with the word format and range that all three
// share. Every entry below is a constexpr value with no state, and the declarations at the end
// take an entry by reference to check, encode and decode values.
struct FixedPointControl {
    uint16_t ispRegister;   // the AP1302's register (REZCodec.h)
    uint16_t zemsRegister;  // the module MCU's register (MCUImageCodec.h)
    uint32_t v4l2Control;   // the sensor sub-device's control on MIPI
    // True only for kDenoise in this table, since its V4L2 control is the ZEMS sensor driver's own
    // rather than a standard V4L2 control.
    bool v4l2OnZemsOnly;    // other MIPI modules reach the ISP register instead
    // How a value is packed into the 16-bit word. The signed controls use Signed4_12, except
    // backlight compensation, which has the widest signed range (±15) and uses Signed8_8. The
    // three digital zoom entries are unsigned and use Unsigned8_8.
    REZWordFormat format;
    const McuFixedPointControl* bias;  // the MCU control whose bias a ZEMS word carries, or none
    // The lower bound that InRange checks. For the signed controls, the value is compared only
    // after RoundToTenth.
    double minimum;
    // The upper bound that InRange checks, paired with minimum. For example, gamma accepts values
    // from 0.4 to 7.9.
    double maximum;
};

// The ZEMS sensor driver's own denoise control.
constexpr uint32_t kDenoiseControl = 0x982902;

// Brightness runs from -1 to 1. On a ZEMS module its word also carries the bias of
// McuControl::kBrightness.
inline constexpr FixedPointControl kBrightness{REZRegister::kBrightness,
                                               McuRegister::kBrightness,
                                               V4L2_CID_BRIGHTNESS,
                                               false,
                                               REZWordFormat::Signed4_12,
                                               &McuControl::kBrightness,
                                               -1.0,
                                               1.0};
// Contrast uses the same format as brightness but a wider range, -5 to 5, and carries the MCU
// contrast bias.
inline constexpr FixedPointControl kContrast{REZRegister::kContrast,
                                             McuRegister::kContrast,
                                             V4L2_CID_CONTRAST,
                                             false,
                                             REZWordFormat::Signed4_12,
                                             &McuControl::kContrast,
                                             -5.0,
                                             5.0};
// Saturation has no MCU bias (nullptr), so its ZEMS word is the encoded value alone. Its range
// starts at 0, not at a negative value.
inline constexpr FixedPointControl kSaturation{REZRegister::kSaturation,
                                               McuRegister::kSaturation,
                                               V4L2_CID_SATURATION,
                                               false,
                                               REZWordFormat::Signed4_12,
                                               nullptr,
                                               0.0,
                                               5.0};
// Gamma has no bias. Its range of 0.4 to 7.9 has no zero or negative values, unlike the other
// Signed4_12 controls.
inline constexpr FixedPointControl kGamma{REZRegister::kGamma,
                                          McuRegister::kGamma,
                                          V4L2_CID_GAMMA,
                                          false,
                                          REZWordFormat::Signed4_12,
                                          nullptr,
                                          0.4,
                                          7.9};
// Sharpening is carried by the standard V4L2 sharpness control and the sharpness registers, over
// -2 to 2, with the MCU sharpness bias.
inline constexpr FixedPointControl kSharpening{REZRegister::kSharpness,
                                               McuRegister::kSharpness,
                                               V4L2_CID_SHARPNESS,
                                               false,
                                               REZWordFormat::Signed4_12,
                                               &McuControl::kSharpness,
                                               -2.0,
                                               2.0};
// Denoise is the only entry whose V4L2 control is used on ZEMS modules only. Other MIPI modules
// set the REZ denoise register instead.
inline constexpr FixedPointControl kDenoise{REZRegister::kDenoise,
                                            McuRegister::kDenoise,
                                            kDenoiseControl,
                                            true,
                                            REZWordFormat::Signed4_12,
                                            &McuControl::kDenoise,
                                            -2.0,
                                            2.0};
// Backlight compensation is the one Signed8_8 control, with a range of -15 to 15, and carries the
// MCU backlight bias.
inline constexpr FixedPointControl kBacklightCompensation{REZRegister::kBacklightCompensation,
                                                          McuRegister::kBacklightCompensation,
                                                          V4L2_CID_BACKLIGHT_COMPENSATION,
                                                          false,
                                                          REZWordFormat::Signed8_8,
                                                          &McuControl::kBacklightCompensation,
                                                          -15.0,
                                                          15.0};
// The zoom factor, from 1 to 8, is carried by V4L2 absolute zoom as an unsigned word with no bias.
inline constexpr FixedPointControl kDigitalZoomTarget{REZRegister::kDigitalZoom,
                                                      McuRegister::kDigitalZoom,
                                                      V4L2_CID_ZOOM_ABSOLUTE,
                                                      false,
                                                      REZWordFormat::Unsigned8_8,
                                                      nullptr,
                                                      1.0,
                                                      8.0};
// The zoom centre's X value, from 0 to 1, is carried by absolute pan and the pan registers.
inline constexpr FixedPointControl kDigitalZoomCentreX{REZRegister::kPan,
                                                       McuRegister::kPan,
                                                       V4L2_CID_PAN_ABSOLUTE,
                                                       false,
                                                       REZWordFormat::Unsigned8_8,
                                                       nullptr,
                                                       0.0,
                                                       1.0};
// The zoom centre's Y value, from 0 to 1, is carried by absolute tilt and the tilt registers,
// mirroring the X entry.
inline constexpr FixedPointControl kDigitalZoomCentreY{REZRegister::kTilt,
                                                       McuRegister::kTilt,
                                                       V4L2_CID_TILT_ABSOLUTE,
                                                       false,
                                                       REZWordFormat::Unsigned8_8,
                                                       nullptr,
                                                       0.0,
                                                       1.0};

// The signed controls' values are rounded to one decimal before their range check.
double RoundToTenth(double value);
// Call this before EncodeWord, which expects a value already in range.
bool InRange(const FixedPointControl& control, double value);
// The word of a value in range: on a ZEMS module (`zems`) with the MCU's bias added to it.
uint16_t EncodeWord(const FixedPointControl& control, bool zems, double value);
// The reading counterpart of EncodeWord. It takes the same control and the same zems flag, so a
// word read from a ZEMS module is interpreted with that module's bias.
double DecodeWord(const FixedPointControl& control, bool zems, uint16_t word);

// Which step of a word write failed: the V4L2 control route or the register route. Done means the
// write went through.
enum class WordResult { Done, V4L2Failed, RegisterFailed };

}  // namespace lccontrol
