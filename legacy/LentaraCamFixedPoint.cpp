// The fixed-point image controls: brightness, contrast, saturation, gamma, sharpening, denoise,
// backlight compensation and the digital zoom with its centre.
//
// The words are the ones the current families write (REZCodec.h): a signed 4.12 or 8.8 word of
// the value truncated toward zero, or an unsigned 8.8 word; on a ZEMS module the MCU's bias
// (MCUImageCodec.h) is added to the word, on the register and the V4L2 route alike. What the
// legacy interface does differently, on purpose:
//   - the signed controls are rounded to one decimal before the range check and the encoding
//     (so 1.04 passes as 1.0 and 1.06 is refused as 1.1);
//   - the bias is added to the encoded word, not to the value before encoding, so a negative
//     value that is no multiple of the unit lands one unit above the current families' word;
//   - saturation and gamma read back as signed 4.12 words.
#include <linux/videodev2.h>

#include <cmath>
#include <cstdint>

#include "camera/formats/MCUImageCodec.h"
#include "camera/formats/REZCodec.h"
#include "legacy/LentaraCam.h"
#include "legacy/LentaraCamFixedPoint.h"
#include "legacy/LrLog.h"

namespace lccontrol {

// Rounds halves away from zero, as std::round does, so -0.25 becomes -2.5 tenths, then -3, then
// -0.3. The setters call this before InRange, so the range check sees the rounded value.
double RoundToTenth(double value) {
    return std::round(value * 10.0) / 10.0;
}

// Both bounds are inclusive. A NaN fails both comparisons and is refused, so no setter ever
// encodes it.
bool InRange(const FixedPointControl& control, double value) {
    return value >= control.minimum && value <= control.maximum;
}

// Encodes the value with the control's REZ format. The MCU bias is added only when the module is
// ZEMS and the control has a bias, so the same control writes different words on the two kinds of
// module.
uint16_t EncodeWord(const FixedPointControl& control, bool zems, double value) {
    const uint16_t word = EncodeREZWord(control.format, value);
    if (!zems || control.bias == nullptr) {
        return word;
    }
    // The sum is masked to 16 bits, so it wraps: a sum of 0x10010 is written as 0x0010.
    // DecodeWord's subtraction modulo 0x10000 turns it back into the encoded word.
    return static_cast<uint16_t>((word + McuBiasWord(*control.bias)) & 0xFFFF);
}

// Undoes EncodeWord's bias step under the same ZEMS-and-bias condition, taking the bias off before
// the format decodes the word. A word written by EncodeWord therefore decodes by the control's own
// format.
double DecodeWord(const FixedPointControl& control, bool zems, uint16_t word) {
    if (zems && control.bias != nullptr) {
        // Adding 0x10000 before subtracting keeps a raw word smaller than the bias from going
        // negative, and the mask then wraps it: 0x0010 less a bias of 0x20 gives 0xFFF0.
        word = static_cast<uint16_t>((word + 0x10000 - McuBiasWord(*control.bias)) & 0xFFFF);
    }
    return DecodeREZWord(control.format, word);
}

}  // namespace lccontrol

using lccontrol::FixedPointControl;

namespace {

constexpr uint16_t kZoomTargetLowest = 0x0100;  // the zoom word of 1x
constexpr uint16_t kZoomTargetBeyond = 0x0900;  // 9x: no zoom factor reads from here on
constexpr uint16_t kZoomCentreSigned = 0x0200;  // centre words from here on are negative

using lccontrol::WordResult;

// The route of a control: its sub-device control on MIPI (a few only on ZEMS modules), else the
// register of the module's family.
bool UsesV4L2(const LentaraCam& camera, const FixedPointControl& control) {
    return camera.mipi_cam_flag == 1 && (camera.zems_flag || !control.v4l2OnZemsOnly);
}

// Fills word only on Done; on either failure the caller's word keeps what it held. The outcome
// says which route failed, so the getters can log each route apart.
WordResult ReadControlWord(LentaraCam& camera, const FixedPointControl& control, uint16_t& word) {
    if (UsesV4L2(camera, control)) {
        v4l2_control request{control.v4l2Control, 0};
        if (camera.V4L2_Read(request) != 0) {
            return WordResult::V4L2Failed;
        }
        // Only the low 16 bits of the V4L2 value are kept, so both routes hand the decoders the
        // same kind of 16-bit word.
        word = static_cast<uint16_t>(request.value);
        return WordResult::Done;
    }
    // Off the V4L2 route, a ZEMS module reads its zemsRegister and any other module its
    // ispRegister.
    const uint16_t reg = camera.zems_flag ? control.zemsRegister : control.ispRegister;
    return camera.UVC_AP1302_I2C_Read(reg, word) == 0 ? WordResult::Done
                                                      : WordResult::RegisterFailed;
}

// Does no range check of its own; each setter calls InRange first. The word is encoded once, bias
// included, and the same word goes out on whichever route UsesV4L2 picks.
WordResult WriteFixedPoint(LentaraCam& camera, const FixedPointControl& control, double value) {
    const uint16_t word = lccontrol::EncodeWord(control, camera.zems_flag, value);
    if (UsesV4L2(camera, control)) {
        return camera.V4L2_Write({control.v4l2Control, word}) == 0 ? WordResult::Done
                                                                   : WordResult::V4L2Failed;
    }
    const uint16_t reg = camera.zems_flag ? control.zemsRegister : control.ispRegister;
    return camera.UVC_AP1302_I2C_Write(reg, word) == 0 ? WordResult::Done
                                                       : WordResult::RegisterFailed;
}

// Returns 0 and sets value only when the word was read. On failure, value keeps what the caller
// had, and outcome carries the route's failure for the caller to log.
int ReadFixedPoint(LentaraCam& camera, const FixedPointControl& control, double& value,
                   WordResult& outcome) {
    uint16_t word = 0;
    outcome = ReadControlWord(camera, control, word);
    if (outcome != WordResult::Done) {
        return -1;
    }
    value = lccontrol::DecodeWord(control, camera.zems_flag, word);
    return 0;
}

// A centre word from 0x0200 on reads as its high byte less 256 (the fraction is dropped).
double DecodeZoomCentre(bool zems, uint16_t word) {
    // Words below 0x0200 decode through the X centre control's format and bias, for the Y centre
    // as well.
    if (word < kZoomCentreSigned) {
        return lccontrol::DecodeWord(lccontrol::kDigitalZoomCentreX, zems, word);
    }
    // On this branch the ZEMS bias is not taken off. For example, 0xFE80 has high byte 254; less
    // 256 gives -2.0, and the low byte 0x80 is dropped.
    return static_cast<double>(static_cast<int>(word >> 8) - 256);
}

}  // namespace

// Only a V4L2 failure is logged; a register failure still returns -1, without a message.
int LentaraCam::GetBrightness(double& value) {
    WordResult outcome{};
    const int result = ReadFixedPoint(*this, lccontrol::kBrightness, value, outcome);
    if (outcome == WordResult::V4L2Failed) {
        LR_DEBUG("V4L2_Read Brightness Failed");
    }
    return result;
}

// Rounds, checks the range, then writes; nothing is written when the rounded value is out of
// range. The result is 0 only when the write completed.
int LentaraCam::SetBrightness(double value) {
    const FixedPointControl& control = lccontrol::kBrightness;
    value = lccontrol::RoundToTenth(value);
    if (!lccontrol::InRange(control, value)) {
        LR_ERROR("Brightness range: %01f ~ %01f.", control.minimum, control.maximum);
        return -1;
    }
    const WordResult outcome = WriteFixedPoint(*this, control, value);
    if (outcome == WordResult::V4L2Failed) {
        LR_DEBUG("V4L2_Write Brightness Failed");
    }
    return outcome == WordResult::Done ? 0 : -1;
}

int LentaraCam::GetContrast(double& value) {
    WordResult outcome{};
    const int result = ReadFixedPoint(*this, lccontrol::kContrast, value, outcome);
    if (outcome == WordResult::V4L2Failed) {
        LR_DEBUG("V4L2_Read Contrast Failed");
    }
    return result;
}

// Unlike the other range messages, this one also prints the refused value after rounding.
int LentaraCam::SetContrast(double value) {
    const FixedPointControl& control = lccontrol::kContrast;
    value = lccontrol::RoundToTenth(value);
    if (!lccontrol::InRange(control, value)) {
        LR_ERROR("Contrast range: %01f ~ %01f, value: %01f", control.minimum, control.maximum,
                 value);
        return -1;
    }
    const WordResult outcome = WriteFixedPoint(*this, control, value);
    if (outcome == WordResult::V4L2Failed) {
        // A V4L2 write failure here is logged at error level, where brightness logs it at debug.
        LR_ERROR("V4L2_Write Contrast Failed");
    }
    return outcome == WordResult::Done ? 0 : -1;
}

int LentaraCam::GetSaturation(double& value) {
    WordResult outcome{};
    const int result = ReadFixedPoint(*this, lccontrol::kSaturation, value, outcome);
    if (outcome == WordResult::V4L2Failed) {
        LR_DEBUG("V4L2_Read Saturation Failed");
    }
    return result;
}

// A failed write returns -1 with no message on either route.
int LentaraCam::SetSaturation(double value) {
    const FixedPointControl& control = lccontrol::kSaturation;
    value = lccontrol::RoundToTenth(value);
    if (!lccontrol::InRange(control, value)) {
        LR_ERROR("Saturation range: %01f ~ %01fx.", control.minimum, control.maximum);
        return -1;
    }
    return WriteFixedPoint(*this, control, value) == WordResult::Done ? 0 : -1;
}

int LentaraCam::GetGamma(double& value) {
    WordResult outcome{};
    const int result = ReadFixedPoint(*this, lccontrol::kGamma, value, outcome);
    if (outcome == WordResult::V4L2Failed) {
        LR_DEBUG("V4L2_Read Gamma Fialed");
    }
    return result;
}

// As with saturation, a failed write on either route is not logged.
int LentaraCam::SetGamma(double value) {
    const FixedPointControl& control = lccontrol::kGamma;
    value = lccontrol::RoundToTenth(value);
    if (!lccontrol::InRange(control, value)) {
        LR_ERROR("Gamma range: %01f ~ %01f.", control.minimum, control.maximum);
        return -1;
    }
    return WriteFixedPoint(*this, control, value) == WordResult::Done ? 0 : -1;
}

int LentaraCam::GetSharpening(double& value) {
    WordResult outcome{};
    const int result = ReadFixedPoint(*this, lccontrol::kSharpening, value, outcome);
    if (outcome == WordResult::V4L2Failed) {
        LR_DEBUG("V4L2_Read Sharpening Failed");
    }
    return result;
}

int LentaraCam::SetSharpening(double value) {
    const FixedPointControl& control = lccontrol::kSharpening;
    value = lccontrol::RoundToTenth(value);
    if (!lccontrol::InRange(control, value)) {
        LR_ERROR("Sharpening range: %01f ~ %01f.", control.minimum, control.maximum);
        return -1;
    }
    const WordResult outcome = WriteFixedPoint(*this, control, value);
    if (outcome == WordResult::V4L2Failed) {
        LR_DEBUG("V4L2_Write Sharpening Failed");
    }
    return outcome == WordResult::Done ? 0 : -1;
}

// Logs a failure on each route at error level, naming the register read when the I2C route fails.
int LentaraCam::GetDenoise(double& value) {
    WordResult outcome{};
    const int result = ReadFixedPoint(*this, lccontrol::kDenoise, value, outcome);
    if (outcome == WordResult::V4L2Failed) {
        LR_ERROR("V4L2_Read Denoise Failed");
    } else if (outcome == WordResult::RegisterFailed) {
        LR_ERROR("UVC_AP1302_I2C_Read Denoise Failed");
    }
    return result;
}

// Like GetDenoise, logs a failed write on both routes, where most other setters log only the V4L2
// one.
int LentaraCam::SetDenoise(double value) {
    const FixedPointControl& control = lccontrol::kDenoise;
    value = lccontrol::RoundToTenth(value);
    if (!lccontrol::InRange(control, value)) {
        LR_ERROR("Denoise range: %01f ~ %01f.", control.minimum, control.maximum);
        return -1;
    }
    const WordResult outcome = WriteFixedPoint(*this, control, value);
    if (outcome == WordResult::V4L2Failed) {
        LR_ERROR("V4L2_Write Denoise Failed");
    } else if (outcome == WordResult::RegisterFailed) {
        LR_ERROR("UVC_AP1302_I2C_Write Denoise Failed");
    }
    return outcome == WordResult::Done ? 0 : -1;
}

int LentaraCam::GetBacklightCompensation(double& value) {
    WordResult outcome{};
    const int result = ReadFixedPoint(*this, lccontrol::kBacklightCompensation, value, outcome);
    if (outcome == WordResult::V4L2Failed) {
        LR_DEBUG("V4L2_Read Backlight Compensation Failed");
    }
    return result;
}

int LentaraCam::SetBacklightCompensation(double value) {
    const FixedPointControl& control = lccontrol::kBacklightCompensation;
    value = lccontrol::RoundToTenth(value);
    if (!lccontrol::InRange(control, value)) {
        LR_ERROR("Backlight Compensation range: %.1f ~ %.1f.", control.minimum, control.maximum);
        return -1;
    }
    const WordResult outcome = WriteFixedPoint(*this, control, value);
    if (outcome == WordResult::V4L2Failed) {
        LR_DEBUG("V4L2_Write Backlight Compensation Failed");
    }
    return outcome == WordResult::Done ? 0 : -1;
}

// ---- Digital zoom: unsigned 8.8 words, not rounded first ------------------------------------

int LentaraCam::GetDigitalZoomTarget(double& value) {
    uint16_t word = 0;
    const WordResult outcome = ReadControlWord(*this, lccontrol::kDigitalZoomTarget, word);
    if (outcome == WordResult::V4L2Failed) {
        LR_DEBUG("V4L2_Read Zoom Failed");
    }
    // The bounds apply to the raw word before any ZEMS bias comes off. So a word of 0x0080 (0.5x),
    // or one of 0x0900 and above, returns -1 and leaves value unset, even though the read itself
    // succeeded.
    if (outcome != WordResult::Done || word < kZoomTargetLowest || word >= kZoomTargetBeyond) {
        return -1;
    }
    value = lccontrol::DecodeWord(lccontrol::kDigitalZoomTarget, zems_flag, word);
    return 0;
}

// Not rounded to a tenth first, so 1.05 is range-checked and encoded as it stands.
int LentaraCam::SetDigitalZoomTarget(double value) {
    const FixedPointControl& control = lccontrol::kDigitalZoomTarget;
    if (!lccontrol::InRange(control, value)) {
        LR_ERROR("Digital Zoom Range: %.1f ~ %.1fx.", control.minimum, control.maximum);
        return -1;
    }
    const WordResult outcome = WriteFixedPoint(*this, control, value);
    if (outcome == WordResult::V4L2Failed) {
        LR_ERROR("V4L2_Write Zoom Target Failed");
    }
    return outcome == WordResult::Done ? 0 : -1;
}

// Decoded by DecodeZoomCentre rather than DecodeWord, so words from 0x0200 on read as whole
// negative numbers.
int LentaraCam::GetDigitalZoom_CT_X(double& value) {
    uint16_t word = 0;
    const WordResult outcome = ReadControlWord(*this, lccontrol::kDigitalZoomCentreX, word);
    if (outcome == WordResult::V4L2Failed) {
        LR_ERROR("V4L2_Read Digital Zoom CT X Failed");
    }
    if (outcome != WordResult::Done) {
        return -1;
    }
    value = DecodeZoomCentre(zems_flag, word);
    return 0;
}

// Like the zoom target, the centre is not rounded before the inclusive range check.
int LentaraCam::SetDigitalZoom_CT_X(double value) {
    const FixedPointControl& control = lccontrol::kDigitalZoomCentreX;
    if (!lccontrol::InRange(control, value)) {
        LR_ERROR("Digital Zoom CT X range: %.1f ~ %.1f.", control.minimum, control.maximum);
        return -1;
    }
    const WordResult outcome = WriteFixedPoint(*this, control, value);
    if (outcome == WordResult::V4L2Failed) {
        LR_DEBUG("V4L2_Write Digital Zoom CT X Failed");
    }
    return outcome == WordResult::Done ? 0 : -1;
}

// Uses the same DecodeZoomCentre as X, so a Y word below 0x0200 is decoded with the X centre
// control's format and bias.
int LentaraCam::GetDigitalZoom_CT_Y(double& value) {
    uint16_t word = 0;
    const WordResult outcome = ReadControlWord(*this, lccontrol::kDigitalZoomCentreY, word);
    if (outcome == WordResult::V4L2Failed) {
        LR_DEBUG("V4L2_Read Digital Zoom CT Y Failed");
    }
    if (outcome != WordResult::Done) {
        return -1;
    }
    value = DecodeZoomCentre(zems_flag, word);
    return 0;
}

int LentaraCam::SetDigitalZoom_CT_Y(double value) {
    const FixedPointControl& control = lccontrol::kDigitalZoomCentreY;
    if (!lccontrol::InRange(control, value)) {
        LR_ERROR("Digital Zoom CT Y range: %.1f ~ %.1f.", control.minimum, control.maximum);
        return -1;
    }
    const WordResult outcome = WriteFixedPoint(*this, control, value);
    if (outcome == WordResult::V4L2Failed) {
        LR_DEBUG("V4L2_Write Digital Zoom CT Y Failed");
    }
    return outcome == WordResult::Done ? 0 : -1;
}
