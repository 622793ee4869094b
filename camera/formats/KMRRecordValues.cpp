/*
 * Turns the raw words of a sensor profile into control values. KMRUVCValuesOf rescales and
 * re-centres the fields with fixed integer arithmetic, and sends pan and tilt through
 * KMRPanTiltArcSeconds. KMRSignedWordsOf reads the fields as signed 16-bit words; when asked, it
 * first removes the MCU bias from the fields that have one.
 */
#include "camera/formats/KMRRecordValues.h"

#include <cmath>

#include "camera/formats/MCUImageCodec.h"

namespace {

int High(uint16_t field) {
    return field >> 8;
}

}  // namespace

int KMRSigned16(int x) {
    // Keeps the low 16 bits, then sign-extends: 0xFFFF and -1 both give -1, and 0x8000 gives
    // -32768.
    const int word = static_cast<int>(static_cast<uint32_t>(x) & 0xFFFF);
    return word >= 0x8000 ? word - 0x10000 : word;
}

KMRUVCValues KMRUVCValuesOf(const LxSensorProfile& r) {
    const int backlight = r.backlightCompensation >> 4;
    const int brightness = High(r.brightness);
    const int contrast = r.contrast >> 12;
    const int gamma = r.gamma;
    const int sharpness = High(r.sharpness);
    const int zoom = r.zoom;
    KMRUVCValues v;
    v.exposureTime = r.exposureTime;
    v.exposureGain = r.exposureGain;
    v.exposureAuto = r.exposureMode == kKMRExposureAutomatic;
    v.whiteBalanceAuto = r.whiteBalanceMode == kKMRWhiteBalanceAutomatic;
    v.whiteBalanceTemperature = r.whiteBalanceTemperature;
    v.backlightCompensation = backlight <= 240 ? backlight + 240 : backlight - 3856;
    // A high byte of 0 gives 16, 16 gives 32, and 17 gives -223.
    v.brightness = brightness <= 16 ? brightness + 16 : brightness - 240;
    v.contrast = contrast <= 5 ? contrast + 5 : contrast - 11;
    v.saturation = High(r.saturation);
    // The integer part comes from the top 4 bits and the thousandths from the low 12: 0x1000 gives
    // (1000 - 399) / 100 = 6.
    v.gamma = ((gamma >> 12) * 1000 + (((gamma & 0xFFF) * 1000) >> 12) - 399) / 100;
    v.sharpness = sharpness <= 32 ? sharpness + 32 : sharpness - 224;
    // The high byte is the whole part times 100 and the low byte the hundredths: 0x0180 gives 100
    // + 50 = 150.
    v.zoom = (zoom >> 8) * 100 + (((zoom & 0xFF) * 100) >> 8);
    v.pan = KMRPanTiltArcSeconds(r.pan);
    v.tilt = KMRPanTiltArcSeconds(r.tilt);
    return v;
}

uint32_t KMRPanTiltArcSeconds(uint16_t word) {
    // The product first, then one fused multiply-add, then the scaling, all in single precision.
    const float degrees = std::fmaf(static_cast<float>(word) * 360.0f, 1.0f / 256.0f, -180.0f);
    const float arcSeconds = degrees * 3600.0f;
    const double rounded = static_cast<double>(arcSeconds) + 0.5;
    // Compared before the conversion: a negative double has no unsigned value.
    if (rounded < 0.0) {
        // Word 0 gives -180 degrees, which is -648000 arc seconds, and ends here as 0.
        return 0;
    }
    // Word 128 gives 0.5, which truncates to 0. Word 255 gives 642937.5 + 0.5, which becomes
    // 642938.
    return static_cast<uint32_t>(rounded);
}

KMRSignedWords KMRSignedWordsOf(const LxSensorProfile& r, bool mcuBiased) {
    auto unbiased = [mcuBiased](uint16_t field, const McuFixedPointControl& control) {
        // The difference is masked to 16 bits and sign-extended by KMRSigned16.
        return KMRSigned16(mcuBiased ? int{field} - McuBiasWord(control) : int{field});
    };
    KMRSignedWords w;
    w.backlightCompensation = unbiased(r.backlightCompensation, McuControl::kBacklightCompensation);
    w.brightness = unbiased(r.brightness, McuControl::kBrightness);
    w.contrast = unbiased(r.contrast, McuControl::kContrast);
    // Saturation, gamma, zoom, pan and tilt are read as stored, whatever mcuBiased is.
    w.saturation = KMRSigned16(r.saturation);
    w.gamma = KMRSigned16(r.gamma);
    w.denoise = unbiased(r.denoise, McuControl::kDenoise);
    w.sharpness = unbiased(r.sharpness, McuControl::kSharpness);
    w.zoom = KMRSigned16(r.zoom);
    w.pan = KMRSigned16(r.pan);
    w.tilt = KMRSigned16(r.tilt);
    return w;
}
