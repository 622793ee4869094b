// What a stored sensor profile record (LxKMRProfileRecord.h) says about the image settings, for
// every export of a record: the UVC block's numbers and the fixed-point words as signed numbers
// with the family's bias taken off. Pure functions of the record.
//
// Built with floating-point contraction off (see CMakeLists.txt): Pan and Tilt are the
// single-precision rounding of one explicit fused multiply-add.
#pragma once

#include <cstdint>

#include "camera/formats/LxKMRProfileRecord.h"

// The record's codes for its modes and formats.
constexpr uint8_t kKMRFormatMJPG = 0x01;
constexpr uint8_t kKMRFormatYUV422 = 0x50;
constexpr uint8_t kKMRWhiteBalanceAutomatic = 15;
constexpr uint8_t kKMRExposureAutomatic = 12;
constexpr uint8_t kKMRExposureAutoGain = 9;

// The UVC block of an exported record: the manual exposure and white balance as stored, the
// automatic modes as flags, and the fixed-point words on the UVC controls' scales.
struct KMRUVCValues {
    uint32_t exposureTime = 0;
    int exposureGain = 0;
    bool exposureAuto = false;      // exposureMode is 12
    bool whiteBalanceAuto = false;  // whiteBalanceMode is 15
    int whiteBalanceTemperature = 0;
    int backlightCompensation = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    int gamma = 0;
    int sharpness = 0;
    int zoom = 0;
    uint32_t pan = 0;   // arc seconds right of the centre, 0 left of it
    uint32_t tilt = 0;  //
};

KMRUVCValues KMRUVCValuesOf(const LxSensorProfile& record);

// The UVC block's Pan and Tilt of a stored 8.8 word, in arc seconds from the centre; 0 when the
// position lies left of (or above) the centre.
uint32_t KMRPanTiltArcSeconds(uint16_t word);

// The fixed-point words read as signed 16-bit numbers after the bias is taken off: the value is
// the number divided by its unit (4096 for the 4.12 words, 256 for the 8.8 ones).
struct KMRSignedWords {
    int backlightCompensation = 0;  // 8.8
    int brightness = 0;             // 4.12
    int contrast = 0;               // 4.12
    int saturation = 0;             // 4.12
    int gamma = 0;                  // 4.12
    int denoise = 0;                // 4.12
    int sharpness = 0;              // 4.12
    int zoom = 0;                   // 8.8
    int pan = 0;                    // 8.8
    int tilt = 0;                   // 8.8
};
constexpr int kKMRUnit4_12 = 4096;
constexpr int kKMRUnit8_8 = 256;

// `mcuBiased`: the record comes from a ZEMS module, whose MCU stores brightness, contrast,
// denoise, sharpness and backlight compensation plus its bias (MCUImageCodec.h).
KMRSignedWords KMRSignedWordsOf(const LxSensorProfile& record, bool mcuBiased);

// x modulo 0x10000 read as a signed 16-bit number.
int KMRSigned16(int x);
