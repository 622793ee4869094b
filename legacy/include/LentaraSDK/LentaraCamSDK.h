// LentaraCamSDK: the older flat interface of libLentaraSDK, for programs written against it.
//
// A program creates a camera object with LcCreateLentaraCamDevice, lists the video nodes with
// LcGetVideoDeviceList (which fills the object's device list), opens one node by its index in
// that list with LcOpen, works on it with the other Lc functions and ends with LcClose and
// LcReleaseLentaraCamDevice. Every Lc function has C linkage; most have a forwarder of the same
// name and parameters in the namespace legacy_api or legacy_api_internal.
//
// Results are int: 0 for success, -1 for failure, unless a function says otherwise (LcOpen gives
// 1 for a MIPI node and 0 for a USB node). A null handle gives -1. Out-parameters are references
// or caller buffers; the buffer sizes a function needs are given with it. No function throws.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <LentaraSDK/LentaraExport.h>
#include <LentaraSDK/LxBootdataHeaders.h>

// The camera object behind a handle; programs only pass the pointer on.
class LentaraCam;
typedef LentaraCam LentaraCam_t;

// The legacy logger object (opaque to programs).
class LrLog;

// GStreamer's buffer and video-info records, as LcGetGstBufferImageCapture hands them out (a
// program that uses that call includes <gst/video/video.h>).
typedef struct _GstBuffer GstBuffer;
typedef struct _GstVideoInfo GstVideoInfo;

// One entry of LcGetVideoDeviceListWithLocation.
struct DeviceListData {
    std::string displayName;
    std::string devicePath;
    std::string serialNumber;
};

// The enums have int as their underlying type: they cross the interface as plain integers, and a
// value outside the named ones is a value of the type (refused where a function says so).
enum LR_IMAGE_FORMAT : int {
    LR_IMAGE_FORMAT_NONE = 0,
    LR_IMAGE_FORMAT_YUY2 = 1,
    LR_IMAGE_FORMAT_UYVY = 2,
    LR_IMAGE_FORMAT_NV12 = 3,
    LR_IMAGE_FORMAT_MJPG = 4,
};

// A capture format.
struct LrFormat {
    uint8_t reserved = 0;  // always 0, never read
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t framerate = 0;
    uint32_t format = LR_IMAGE_FORMAT_NONE;  // an LR_IMAGE_FORMAT
};

// Levels of the legacy logger (LcSetLogLevel); values outside 0..5 switch it off.
enum LrLogLevel : int {
    LR_LOG_TRACE = 0,
    LR_LOG_DEBUG = 1,
    LR_LOG_INFO = 2,
    LR_LOG_WARN = 3,
    LR_LOG_ERROR = 4,
    LR_LOG_CRITICAL = 5,
    LR_LOG_OFF = 6,
};

// The UVC properties of LcSetPropertyValue and its kin.
enum CAPTURE_PROPETIES : int {
    CAPTURE_BRIGHTNESS = 0,
    CAPTURE_CONTRAST = 1,
    CAPTURE_HUE = 2,
    CAPTURE_SATURATION = 3,
    CAPTURE_SHARPNESS = 4,
    CAPTURE_GAMMA = 5,
    CAPTURE_COLORENABLE = 6,
    CAPTURE_WHITEBALANCE = 7,
    CAPTURE_BACKLIGHT_COMPENSATION = 8,
    CAPTURE_GAIN = 9,
    CAPTURE_PAN = 10,
    CAPTURE_TILT = 11,
    CAPTURE_ROLL = 12,
    CAPTURE_ZOOM = 13,
    CAPTURE_EXPOSURE = 14,
    CAPTURE_IRIS = 15,
    CAPTURE_FOCUS = 16,
};

enum AE_MODE_STATUS : int {
    AE_MODE_MANUAL = 0,
    AE_MODE_AUTO_GAIN = 9,
    AE_MODE_AUTO = 12,
};

enum AWB_MODE_STATUS : int {
    AWB_MODE_MANUAL = 7,
    AWB_MODE_AUTO = 15,
};

enum FLIP_MODE : int {
    FLIP_MODE_NORMAL = 0,
    FLIP_MODE_HFLIP = 1,
    FLIP_MODE_VFLIP = 2,
    FLIP_MODE_BOTH = 3,
};

// The ISP's special-effect codes: 0 (none), 3, 6, 7 and 15, passed on as they are.
enum EFFECT_MODE : int {
    EFFECT_MODE_NORMAL = 0,
};

enum FLICK_MODE : int {
    FLICK_MODE_OFF = 0x0000,
    FLICK_MODE_50HZ = 0x3201,
    FLICK_MODE_60HZ = 0x3C01,
    FLICK_MODE_AUTO = 0x000E,
};

// The raw 16-bit value of the digital-zoom type register.
enum DZ_MODE_STATUS : uint16_t {};

enum BSL_MODE : int {
    BSL_MODE_OFF = 0,
    BSL_MODE_ON = 1,
};

enum FX3_FW_TARGET : int {
    FX3_TARGET_NONE = 0,
    FX3_TARGET_RAM = 1,
    FX3_TARGET_I2C = 2,
    FX3_TARGET_SPI = 3,
};

enum _USB_DEVICE_SPEED : int {
    USB_SPEED_LOW = 0,
    USB_SPEED_FULL = 1,
    USB_SPEED_HIGH = 2,
    USB_SPEED_SUPER = 3,
    USB_SPEED_SUPER_PLUS = 4,
};

// Bootdata headers as the module and the bootdata files store them: LrHeader (version 2, 144
// bytes) and LrHeaderV3 (125 bytes), the records of LxBootdataHeaders.h.
typedef LxHeaderV2 LrHeader;
typedef LxHeaderV3 LrHeaderV3;

// The sensor profile a module keeps in its memory (LcGetKMRProfile, LcSetKMRProfile): the 80
// stored bytes themselves, packed and little-endian, with alignment 1. The fixed-point words of
// a ZEMS module hold the value plus the MCU's bias (brightness 0x1000, contrast 0x5000,
// denoise and sharpness 0x2000, backlight compensation 0x0F00). A new record is all zero.
struct LrSensorProfile {
    uint8_t profileFlag = 0;  // 0 disabled, 1 enabled, 2 enabled and saved
    LxUint16LE reserved0;
    LxUint16LE width;
    LxUint16LE height;
    uint8_t preFormat = 0;  // 0x50 uncompressed YUV 4:2:2, 0x01 MJPG
    uint8_t sensorMode = 0;
    LxUint16LE throughput;
    uint8_t maxFps = 0;
    LxUint32LE exposureMinTime;
    LxUint32LE exposureMaxTime;
    LxUint16LE reserved1;
    uint8_t exposureMode = 0;  // AE_MODE_STATUS code: 0, 12 or 9
    LxUint32LE exposureTime;
    uint8_t exposureGain = 0;
    LxUint16LE backlightCompensation;  // signed 8.8
    uint8_t whiteBalanceMode = 0;      // 15 automatic
    LxUint16LE whiteBalanceTemperature;
    LxUint16LE brightness;  // signed 4.12
    LxUint16LE contrast;    // signed 4.12
    LxUint16LE saturation;  // signed 4.12
    LxUint16LE gamma;       // signed 4.12
    LxUint16LE denoise;     // signed 4.12
    LxUint16LE sharpness;   // signed 4.12
    uint8_t flipMode = 0;
    uint8_t specialEffectMode = 0;
    LxUint16LE reserved2;
    LxUint16LE zoom;  // signed 8.8
    LxUint16LE pan;   // signed 8.8
    LxUint16LE tilt;  // signed 8.8
    LxUint16LE reserved3;
    LxUint16LE flickMode;  // FLICK_MODE code
    uint8_t jpegQuality = 0;
    std::array<uint8_t, 18> reserved4 = {};
    LxUint16LE checksum;  // the sum of bytes 0..77
};
static_assert(sizeof(LrSensorProfile) == 80, "LrSensorProfile is the 80 stored bytes");

// The legacy logger, from library load to unload.
extern LX_API std::unique_ptr<LrLog> lrlog;
// Names of the FX3 download results, indexed by result code (0 "SUCCESS" ... 9).
extern LX_API std::string m_FWDWNLOAD_ERROR_MSG[10];

// The exports and their forwarders, from the export list (LcExports/LcExports.def).
#define LC_DECLARE_FORWARDER_legacy_api(Result, name, params) \
    namespace legacy_api {                                    \
    LX_API Result name params;                                \
    }
#define LC_DECLARE_FORWARDER_legacy_api_internal(Result, name, params) \
    namespace legacy_api_internal {                                    \
    LX_API Result name params;                                         \
    }
#define LC_DECLARE_FORWARDER_none(Result, name, params)

extern "C" {
#define LC_EXPORT(forwarder, Result, name, params, arguments, failure, expression) \
    LX_API Result name params;
#define LC_HANDLE_EXPORT LC_EXPORT
#define LC_VOID_EXPORT(forwarder, name, params, arguments, statement) LX_API void name params;
#define LC_FORWARDER_ONLY(forwarder, Result, name, params, expression)
#include "LcExports/LcExports.def"
#undef LC_EXPORT
#undef LC_HANDLE_EXPORT
#undef LC_VOID_EXPORT
#undef LC_FORWARDER_ONLY
}

#define LC_EXPORT(forwarder, Result, name, params, arguments, failure, expression) \
    LC_DECLARE_FORWARDER_##forwarder(Result, name, params)
#define LC_HANDLE_EXPORT LC_EXPORT
#define LC_VOID_EXPORT(forwarder, name, params, arguments, statement) \
    LC_DECLARE_FORWARDER_##forwarder(void, name, params)
#define LC_FORWARDER_ONLY(forwarder, Result, name, params, expression) \
    LC_DECLARE_FORWARDER_##forwarder(Result, name, params)
#include "LcExports/LcExports.def"
#undef LC_EXPORT
#undef LC_HANDLE_EXPORT
#undef LC_VOID_EXPORT
#undef LC_FORWARDER_ONLY

#undef LC_DECLARE_FORWARDER_legacy_api
#undef LC_DECLARE_FORWARDER_legacy_api_internal
#undef LC_DECLARE_FORWARDER_none
