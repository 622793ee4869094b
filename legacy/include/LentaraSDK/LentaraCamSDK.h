// LentaraCamSDK: the older flat interface of libLentaraSDK, for programs written against it.
//
// A program creates a camera object with LcCreateLentaraCamDevice, lists the video nodes with
// LcGetVideoDeviceList (which fills the object's device list), opens one node by its index in
// that list with LcOpen, works on it with the other Lc functions and ends with LcClose and
// LcReleaseLentaraCamDevice. Every Lc function has C linkage; most have a forwarder of the same
// name and parameters in the namespace legacy_api or legacy_api_internal, declared after the
// exports of its area below.
//
// Results are int: 0 for success, -1 for failure, unless a function says otherwise (LcOpen gives
// 1 for a MIPI node and 0 for a USB node). A null handle gives -1. Out-parameters are references
// or caller buffers; the buffer sizes a function needs are given with it. No function throws.
//
// The header compiles from C++11 on. The records with default member values (LrFormat,
// LrSensorProfile, the bootdata headers) are aggregates from C++14 on only: DeviceListData, which
// has none, is brace-initialised with values at any standard, the others not before C++14.
// Brace-initialising records with values needs C++14 or newer
// (`LrFormat format{0, 640, 480, 30, LR_IMAGE_FORMAT_YUY2};`); at C++11 a record is
// value-initialised (`LrFormat format{};`, all zero) and set member by member.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <LentaraSDK/LentaraCamExport.h>
#include <LentaraSDK/LxBootdataRecords.h>

// The C exports pass std::string (and records holding it) across the library's edge, where no
// linker tells the two string layouts of libstdc++ apart: the library is built with the C++11
// one, and a program built with the older one would hand it strings it misreads.
#if defined(_GLIBCXX_USE_CXX11_ABI) && !_GLIBCXX_USE_CXX11_ABI
#error "LentaraCamSDK.h needs the C++11 string ABI of libstdc++ (no _GLIBCXX_USE_CXX11_ABI=0)"
#endif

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
// bytes) and LrHeaderV3 (125 bytes), the records of LxBootdataRecords.h.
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

// The legacy logger, from library load to the end of the process (never reset or replace it).
extern LX_API std::unique_ptr<LrLog> lrlog;
// Names of the FX3 download results, indexed by result code (0 "SUCCESS" ... 9).
extern LX_API std::string m_FWDWNLOAD_ERROR_MSG[10];

// The functions, by area: the C exports first, then their forwarders, which call them. Results
// follow the rule at the top of this file unless a comment gives others.

// ---- The legacy logger, the camera object, open and close, names and version.

extern "C" {
// Sets the legacy logger's level; a level outside 0..5 switches it off.
LX_API void LcSetLogLevel(LrLogLevel level);
// Also logs to "LrLog.log" in `folder` (rotated at 10 MiB, 3 files kept).
LX_API void LcSetLrLogPath(const char* folder);
// A new camera object, the caller's until LcReleaseLentaraCamDevice; nullptr on failure.
LX_API LentaraCam_t* LcCreateLentaraCamDevice();
// Closes and frees the camera object; 0, also for a null handle.
LX_API int LcReleaseLentaraCamDevice(LentaraCam_t* camera);
// Opens entry `index` of the listed nodes: 1 for a MIPI node, 0 for a USB node, -1 on failure.
LX_API int LcOpen(LentaraCam_t* camera, int index);
// Releases the capture pipeline and closes the node; -1 when no node is open.
LX_API int LcClose(LentaraCam_t* camera);
// Writes the opened node's name and a NUL (its length plus one byte); -1 before an open.
LX_API int LcGetLentaraCamDeviceName(LentaraCam_t* camera, char* name);
// Writes "25.04.1" and its NUL (8 bytes).
LX_API int LcGetLentaraSDKVersion(char* version);
}

namespace legacy_api {
LX_API void LcSetLogLevel(LrLogLevel level);
LX_API LentaraCam_t* LcCreateLentaraCamDevice();
LX_API int LcReleaseLentaraCamDevice(LentaraCam_t* camera);
LX_API int LcOpen(LentaraCam_t* camera, int index);
LX_API int LcClose(LentaraCam_t* camera);
LX_API int LcGetLentaraCamDeviceName(LentaraCam_t* camera, char* name);
}  // namespace legacy_api

namespace legacy_api_internal {
LX_API void LcSetLrLogPath(const char* folder);
LX_API int LcGetLentaraSDKVersion(char* version);
// No C export behind it: the interface has no port number to report, so always -1.
LX_API int LcGetPortNumber(LentaraCam_t* camera);
}  // namespace legacy_api_internal

// ---- Finding the cameras: the device lists (MIPI nodes first, then one entry per USB camera)
// and what identifies the opened node.

extern "C" {
// Lists the video nodes into the camera object (LcOpen's indexes) and their names into `list`:
// 0, or -1 with an empty list when the board could not be read for want of a file descriptor.
LX_API int LcGetVideoDeviceList(LentaraCam_t* camera, std::vector<std::string>& list);
// The same listing, with each entry's device path and serial number; the same results.
LX_API int LcGetVideoDeviceListWithLocation(LentaraCam_t* camera,
                                            std::vector<DeviceListData>& list);
// The opened node's name, from a new listing; -1 before an open.
LX_API int LcGetVideoDeviceName(LentaraCam_t* camera, std::string& name);
// The opened USB node's serial number; -1 on a MIPI node.
LX_API int LcGetSerialNumber(LentaraCam_t* camera, std::string& serial);
// Writes "vid_XXXX&pid_YYYY" and a NUL (18 bytes) for the opened USB node.
LX_API int LcGetDeviceHardwareID(LentaraCam_t* camera, char* id);
// The opened USB node's link speed; -1 (speed unchanged) for a speed it does not know.
LX_API int LcGetDeviceSpeed(LentaraCam_t* camera, _USB_DEVICE_SPEED& speed);
// Prints the opened node's V4L2 capabilities to the standard output.
LX_API int LcGetCapability(LentaraCam_t* camera);
}

namespace legacy_api {
LX_API int LcGetVideoDeviceList(LentaraCam_t* camera, std::vector<std::string>& list);
}  // namespace legacy_api

namespace legacy_api_internal {
LX_API int LcGetVideoDeviceListWithLocation(LentaraCam_t* camera,
                                            std::vector<DeviceListData>& list);
LX_API int LcGetVideoDeviceName(LentaraCam_t* camera, std::string& name);
LX_API int LcGetSerialNumber(LentaraCam_t* camera, std::string& serial);
LX_API int LcGetDeviceHardwareID(LentaraCam_t* camera, char* id);
LX_API int LcGetDeviceSpeed(LentaraCam_t* camera, _USB_DEVICE_SPEED& speed);
LX_API int LcGetCapability(LentaraCam_t* camera);
}  // namespace legacy_api_internal

// ---- What identifies the opened camera. Version texts are "%02d.%02d.%02d.%02d" in a buffer of
// at least 16 bytes.

extern "C" {
// The USB bridge's firmware version text; -1 on a MIPI node.
LX_API int LcGetUSBFirmwareVersion(LentaraCam_t* camera, char* version);
// The module MCU's firmware version text.
LX_API int LcGetZEMSFirmwareVersion(LentaraCam_t* camera, char* version);
// Resets the USB bridge; 0 without doing anything before any node is listed.
LX_API int LcResetUVC(LentaraCam_t* camera);
// The bridge's frame count and time stamp.
LX_API int LcReadTimeStamp(LentaraCam_t* camera, uint32_t& frameCount, uint32_t& timeStamp);
// Writes the sensor's 16-byte UID, from the bridge.
LX_API int LcGetSensorUID(LentaraCam_t* camera, uint8_t* uid);
// Writes the unique sensor ID, 32 hexadecimal digits and a NUL (33 bytes); needs a version-3
// bootdata header.
LX_API int LcGetUniqueSensorID(LentaraCam_t* camera, char* id);
}

namespace legacy_api {
LX_API int LcGetUSBFirmwareVersion(LentaraCam_t* camera, char* version);
LX_API int LcGetZEMSFirmwareVersion(LentaraCam_t* camera, char* version);
LX_API int LcResetUVC(LentaraCam_t* camera);
LX_API int LcReadTimeStamp(LentaraCam_t* camera, uint32_t& frameCount, uint32_t& timeStamp);
LX_API int LcGetSensorUID(LentaraCam_t* camera, uint8_t* uid);
LX_API int LcGetUniqueSensorID(LentaraCam_t* camera, char* id);
}  // namespace legacy_api

// ---- Register access: i2c-dev, the generic I2C tunnel, the AP1302 and the sensor behind it.
// Register widths are 1 or 2 bytes (i2c-dev also 4: F0 00 and the address). A tunnel transfer
// must fit its block (width + length at most 508, or 252 with the 256-byte block of bridges from
// 23.12 on and of ZEMS modules); a register above 0xFFFF, a write longer than 255 bytes (tunnel)
// or 256 bytes with its address (i2c-dev) is refused, never cut.

extern "C" {
// Reads `length` bytes at `reg` of device `slave` on the opened node's i2c-dev bus.
LX_API int LcLinuxI2CRead(LentaraCam_t* camera, uint8_t slave, uint8_t regWidth, uint16_t reg,
                          uint16_t length, uint8_t* buffer);
// Writes `length` bytes at `reg` of device `slave` on the opened node's i2c-dev bus.
LX_API int LcLinuxI2CWrite(LentaraCam_t* camera, uint8_t slave, uint8_t regWidth, uint16_t reg,
                           uint16_t length, uint8_t* data);
// Reads `length` bytes at `reg` of device `slave` through the generic I2C tunnel.
LX_API int LcGenI2CRead(LentaraCam_t* camera, uint8_t slave, uint8_t regWidth, uint32_t reg,
                        uint16_t length, uint8_t* buffer);
// Writes `length` bytes at `reg` of device `slave` through the generic I2C tunnel.
LX_API int LcGenI2CWrite(LentaraCam_t* camera, uint8_t slave, uint8_t regWidth, uint32_t reg,
                         uint16_t length, uint8_t* data);
// Reads a 16-bit AP1302 register.
LX_API int LcUVC_AP1302_I2C_Read(LentaraCam_t* camera, uint16_t reg, uint16_t& value);
// Writes a 16-bit AP1302 register.
LX_API int LcUVC_AP1302_I2C_Write(LentaraCam_t* camera, uint16_t reg, uint16_t value);
// Reads a 16-bit register of sensor `sensorId` through the AP1302's transfer block.
LX_API int LcGetSensorReg(LentaraCam_t* camera, uint16_t sensorId, uint16_t reg, uint16_t& value);
// Writes a 16-bit register of sensor `sensorId` through the AP1302's transfer block.
LX_API int LcSetSensorReg(LentaraCam_t* camera, uint16_t sensorId, uint16_t reg, uint16_t value);
}

namespace legacy_api_internal {
LX_API int LcLinuxI2CRead(LentaraCam_t* camera, uint8_t slave, uint8_t regWidth, uint16_t reg,
                          uint16_t length, uint8_t* buffer);
LX_API int LcLinuxI2CWrite(LentaraCam_t* camera, uint8_t slave, uint8_t regWidth, uint16_t reg,
                           uint16_t length, uint8_t* data);
LX_API int LcGenI2CRead(LentaraCam_t* camera, uint8_t slave, uint8_t regWidth, uint32_t reg,
                        uint16_t length, uint8_t* buffer);
LX_API int LcGenI2CWrite(LentaraCam_t* camera, uint8_t slave, uint8_t regWidth, uint32_t reg,
                         uint16_t length, uint8_t* data);
LX_API int LcUVC_AP1302_I2C_Read(LentaraCam_t* camera, uint16_t reg, uint16_t& value);
LX_API int LcUVC_AP1302_I2C_Write(LentaraCam_t* camera, uint16_t reg, uint16_t value);
LX_API int LcGetSensorReg(LentaraCam_t* camera, uint16_t sensorId, uint16_t reg, uint16_t& value);
LX_API int LcSetSensorReg(LentaraCam_t* camera, uint16_t sensorId, uint16_t reg, uint16_t value);
}  // namespace legacy_api_internal

// ---- Capture: the formats of the opened node, the pipeline for one of them, single frames from
// it, its release. The frame grabs return 0, -1 (no frame in time, or the pipeline still
// changing state), -2 (pipeline failed or paused), -4 (stream ended, no buffer, pipeline
// stopped, or a frame larger than the format set implies) or -5 (corrupted frame, raw grab
// only).

extern "C" {
// The capture formats the opened node offers.
LX_API int LcGetCaptureFormatList(LentaraCam_t* camera, std::vector<LrFormat>& list);
// Builds and starts the capture pipeline for `format`; -1 or another negative result on failure.
LX_API int LcSetCaptureFormat(LentaraCam_t* camera, LrFormat format);
// The same with a converting pipeline.
LX_API int LcSetCaptureFormatVideoConvert(LentaraCam_t* camera, LrFormat format);
// Copies one frame into `buffer` (width x height x 2 bytes of the format set, x 3/2 for NV12)
// and its length into `size`, waiting up to `timeout` ms; a larger frame writes nothing.
LX_API int LcGetRawImageCapture(LentaraCam_t* camera, uint8_t* buffer, int* size, uint16_t timeout);
// Hands out one frame's buffer, released by the caller with gst_buffer_unref, and its video info.
LX_API int LcGetGstBufferImageCapture(LentaraCam_t* camera, GstBuffer*& buffer, GstVideoInfo& info,
                                      uint16_t timeout);
// Stops and releases the capture pipeline.
LX_API int LcGstClose(LentaraCam_t* camera);
}

namespace legacy_api {
LX_API int LcGetCaptureFormatList(LentaraCam_t* camera, std::vector<LrFormat>& list);
LX_API int LcSetCaptureFormat(LentaraCam_t* camera, LrFormat format);
LX_API int LcGetRawImageCapture(LentaraCam_t* camera, uint8_t* buffer, int* size, uint16_t timeout);
}  // namespace legacy_api

namespace legacy_api_internal {
LX_API int LcGetGstBufferImageCapture(LentaraCam_t* camera, GstBuffer*& buffer, GstVideoInfo& info,
                                      uint16_t timeout);
LX_API int LcGstClose(LentaraCam_t* camera);
}  // namespace legacy_api_internal

// ---- Image controls: a getter and a setter each; a setter refuses a value outside the control's
// range with -1 before any device write.

extern "C" {
// Exposure mode: AE_MODE_MANUAL, AE_MODE_AUTO or AE_MODE_AUTO_GAIN.
LX_API int LcGetAutoExposureMode(LentaraCam_t* camera, AE_MODE_STATUS& value);
LX_API int LcSetAutoExposureMode(LentaraCam_t* camera, AE_MODE_STATUS value);
// Exposure time in microseconds, 1 to 1000000 (not checked on a MIPI node).
LX_API int LcGetExposureTime(LentaraCam_t* camera, uint32_t& value);
LX_API int LcSetExposureTime(LentaraCam_t* camera, uint32_t value);
// Shortest automatic exposure time in microseconds, 1 to 1000000; -1 on MIPI outside ZEMS.
LX_API int LcGetExposureMinimum(LentaraCam_t* camera, uint32_t& value);
LX_API int LcSetExposureMinimum(LentaraCam_t* camera, uint32_t value);
// Longest automatic exposure time in microseconds, 1 to 1000000; -1 on MIPI outside ZEMS.
LX_API int LcGetExposureMaximum(LentaraCam_t* camera, uint32_t& value);
LX_API int LcSetExposureMaximum(LentaraCam_t* camera, uint32_t value);
// Exposure gain, 1 to 64.
LX_API int LcGetExposureGain(LentaraCam_t* camera, uint8_t& value);
LX_API int LcSetExposureGain(LentaraCam_t* camera, uint8_t value);
// Frame-rate cap in frames per second.
LX_API int LcGetMaxFPS(LentaraCam_t* camera, uint8_t& value);
LX_API int LcSetMaxFPS(LentaraCam_t* camera, uint8_t value);
// White-balance mode: AWB_MODE_MANUAL or AWB_MODE_AUTO.
LX_API int LcGetAutoWhiteBalanceMode(LentaraCam_t* camera, AWB_MODE_STATUS& value);
LX_API int LcSetAutoWhiteBalanceMode(LentaraCam_t* camera, AWB_MODE_STATUS value);
// White-balance temperature in kelvin, 2300 to 15000.
LX_API int LcGetTemperature(LentaraCam_t* camera, uint16_t& value);
LX_API int LcSetTemperature(LentaraCam_t* camera, uint16_t value);
// Flip mode (FLIP_MODE, 0 to 3).
LX_API int LcGetFlipMode(LentaraCam_t* camera, FLIP_MODE& value);
LX_API int LcSetFlipMode(LentaraCam_t* camera, FLIP_MODE value);
// Special-effect code (EFFECT_MODE).
LX_API int LcGetEffectMode(LentaraCam_t* camera, EFFECT_MODE& value);
LX_API int LcSetEffectMode(LentaraCam_t* camera, EFFECT_MODE value);
// Flicker avoidance (FLICK_MODE).
LX_API int LcGetFlickMode(LentaraCam_t* camera, FLICK_MODE& value);
LX_API int LcSetFlickMode(LentaraCam_t* camera, FLICK_MODE value);
// Brightness, -1 to 1 in steps of 0.1.
LX_API int LcGetBrightness(LentaraCam_t* camera, double& value);
LX_API int LcSetBrightness(LentaraCam_t* camera, double value);
// Gamma, 0.4 to 7.9 in steps of 0.1.
LX_API int LcGetGamma(LentaraCam_t* camera, double& value);
LX_API int LcSetGamma(LentaraCam_t* camera, double value);
// Saturation, 0 to 5 in steps of 0.1.
LX_API int LcGetSaturation(LentaraCam_t* camera, double& value);
LX_API int LcSetSaturation(LentaraCam_t* camera, double value);
// Contrast, -5 to 5 in steps of 0.1.
LX_API int LcGetContrast(LentaraCam_t* camera, double& value);
LX_API int LcSetContrast(LentaraCam_t* camera, double value);
// Sharpening, -2 to 2 in steps of 0.1.
LX_API int LcGetSharpening(LentaraCam_t* camera, double& value);
LX_API int LcSetSharpening(LentaraCam_t* camera, double value);
// Noise reduction, -2 to 2 in steps of 0.1.
LX_API int LcGetDenoise(LentaraCam_t* camera, double& value);
LX_API int LcSetDenoise(LentaraCam_t* camera, double value);
// Backlight compensation, -15 to 15 in steps of 0.1.
LX_API int LcGetBacklightCompensation(LentaraCam_t* camera, double& value);
LX_API int LcSetBacklightCompensation(LentaraCam_t* camera, double value);
// Digital zoom factor, 1 to 8.
LX_API int LcGetDigitalZoomTarget(LentaraCam_t* camera, double& value);
LX_API int LcSetDigitalZoomTarget(LentaraCam_t* camera, double value);
// Horizontal centre of the digital zoom, 0 to 1.
LX_API int LcGetDigitalZoom_CT_X(LentaraCam_t* camera, double& value);
LX_API int LcSetDigitalZoom_CT_X(LentaraCam_t* camera, double value);
// Vertical centre of the digital zoom, 0 to 1.
LX_API int LcGetDigitalZoom_CT_Y(LentaraCam_t* camera, double& value);
LX_API int LcSetDigitalZoom_CT_Y(LentaraCam_t* camera, double value);
// The raw digital-zoom type register (DZ_MODE_STATUS).
LX_API int LcGetDigitalZoomType(LentaraCam_t* camera, DZ_MODE_STATUS& value);
LX_API int LcSetDigitalZoomType(LentaraCam_t* camera, DZ_MODE_STATUS value);
// JPEG quality of the MJPG stream.
LX_API int LcGetJpegQual(LentaraCam_t* camera, uint8_t& value);
LX_API int LcSetJpegQual(LentaraCam_t* camera, uint8_t value);
// The stream's throughput setting.
LX_API int LcGetThroughPut(LentaraCam_t* camera, uint16_t& value);
LX_API int LcSetThroughPut(LentaraCam_t* camera, uint16_t value);
// Enters (BSL_MODE_ON) or leaves (BSL_MODE_OFF) the module MCU's bootstrap loader, or reads it.
LX_API int LcGetBslMode(LentaraCam_t* camera, BSL_MODE& value);
LX_API int LcSetBslMode(LentaraCam_t* camera, BSL_MODE value);
// The exposure time in effect, in microseconds.
LX_API int LcGetCurrentExposureTime(LentaraCam_t* camera, uint32_t& value);
// The exposure gain in effect.
LX_API int LcGetCurrentExposureGain(LentaraCam_t* camera, uint8_t& value);
// Sets a UVC property of the opened node, with its automatic flag.
LX_API int LcSetPropertyValue(LentaraCam_t* camera, CAPTURE_PROPETIES property, long value,
                              int autoFlag);
// Reads a UVC property of the opened node and its automatic flag.
LX_API int LcGetPropertyValue(LentaraCam_t* camera, CAPTURE_PROPETIES property, long& value,
                              int& autoFlag);
// A UVC property's range, step, default value and flags.
LX_API int LcGetPropertyRange(LentaraCam_t* camera, CAPTURE_PROPETIES property, long& minimum,
                              long& maximum, long& step, long& defaultValue, long& flag);
}

namespace legacy_api {
LX_API int LcGetAutoExposureMode(LentaraCam_t* camera, AE_MODE_STATUS& value);
LX_API int LcSetAutoExposureMode(LentaraCam_t* camera, AE_MODE_STATUS value);
LX_API int LcGetExposureTime(LentaraCam_t* camera, uint32_t& value);
LX_API int LcSetExposureTime(LentaraCam_t* camera, uint32_t value);
LX_API int LcGetExposureMinimum(LentaraCam_t* camera, uint32_t& value);
LX_API int LcSetExposureMinimum(LentaraCam_t* camera, uint32_t value);
LX_API int LcGetExposureMaximum(LentaraCam_t* camera, uint32_t& value);
LX_API int LcSetExposureMaximum(LentaraCam_t* camera, uint32_t value);
LX_API int LcGetExposureGain(LentaraCam_t* camera, uint8_t& value);
LX_API int LcSetExposureGain(LentaraCam_t* camera, uint8_t value);
LX_API int LcGetMaxFPS(LentaraCam_t* camera, uint8_t& value);
LX_API int LcSetMaxFPS(LentaraCam_t* camera, uint8_t value);
LX_API int LcGetAutoWhiteBalanceMode(LentaraCam_t* camera, AWB_MODE_STATUS& value);
LX_API int LcSetAutoWhiteBalanceMode(LentaraCam_t* camera, AWB_MODE_STATUS value);
LX_API int LcGetTemperature(LentaraCam_t* camera, uint16_t& value);
LX_API int LcSetTemperature(LentaraCam_t* camera, uint16_t value);
LX_API int LcGetFlipMode(LentaraCam_t* camera, FLIP_MODE& value);
LX_API int LcSetFlipMode(LentaraCam_t* camera, FLIP_MODE value);
LX_API int LcGetEffectMode(LentaraCam_t* camera, EFFECT_MODE& value);
LX_API int LcSetEffectMode(LentaraCam_t* camera, EFFECT_MODE value);
LX_API int LcGetFlickMode(LentaraCam_t* camera, FLICK_MODE& value);
LX_API int LcSetFlickMode(LentaraCam_t* camera, FLICK_MODE value);
LX_API int LcGetBrightness(LentaraCam_t* camera, double& value);
LX_API int LcSetBrightness(LentaraCam_t* camera, double value);
LX_API int LcGetGamma(LentaraCam_t* camera, double& value);
LX_API int LcSetGamma(LentaraCam_t* camera, double value);
LX_API int LcGetSaturation(LentaraCam_t* camera, double& value);
LX_API int LcSetSaturation(LentaraCam_t* camera, double value);
LX_API int LcGetContrast(LentaraCam_t* camera, double& value);
LX_API int LcSetContrast(LentaraCam_t* camera, double value);
LX_API int LcGetSharpening(LentaraCam_t* camera, double& value);
LX_API int LcSetSharpening(LentaraCam_t* camera, double value);
LX_API int LcGetDenoise(LentaraCam_t* camera, double& value);
LX_API int LcSetDenoise(LentaraCam_t* camera, double value);
LX_API int LcGetBacklightCompensation(LentaraCam_t* camera, double& value);
LX_API int LcSetBacklightCompensation(LentaraCam_t* camera, double value);
LX_API int LcGetDigitalZoomTarget(LentaraCam_t* camera, double& value);
LX_API int LcSetDigitalZoomTarget(LentaraCam_t* camera, double value);
LX_API int LcGetDigitalZoom_CT_X(LentaraCam_t* camera, double& value);
LX_API int LcSetDigitalZoom_CT_X(LentaraCam_t* camera, double value);
LX_API int LcGetDigitalZoom_CT_Y(LentaraCam_t* camera, double& value);
LX_API int LcSetDigitalZoom_CT_Y(LentaraCam_t* camera, double value);
LX_API int LcGetDigitalZoomType(LentaraCam_t* camera, DZ_MODE_STATUS& value);
LX_API int LcSetDigitalZoomType(LentaraCam_t* camera, DZ_MODE_STATUS value);
LX_API int LcGetJpegQual(LentaraCam_t* camera, uint8_t& value);
LX_API int LcSetJpegQual(LentaraCam_t* camera, uint8_t value);
LX_API int LcGetThroughPut(LentaraCam_t* camera, uint16_t& value);
LX_API int LcSetThroughPut(LentaraCam_t* camera, uint16_t value);
LX_API int LcGetCurrentExposureTime(LentaraCam_t* camera, uint32_t& value);
LX_API int LcGetCurrentExposureGain(LentaraCam_t* camera, uint8_t& value);
}  // namespace legacy_api

namespace legacy_api_internal {
LX_API int LcGetBslMode(LentaraCam_t* camera, BSL_MODE& value);
LX_API int LcSetBslMode(LentaraCam_t* camera, BSL_MODE value);
LX_API int LcSetPropertyValue(LentaraCam_t* camera, CAPTURE_PROPETIES property, long value,
                              int autoFlag);
LX_API int LcGetPropertyValue(LentaraCam_t* camera, CAPTURE_PROPETIES property, long& value,
                              int& autoFlag);
LX_API int LcGetPropertyRange(LentaraCam_t* camera, CAPTURE_PROPETIES property, long& minimum,
                              long& maximum, long& step, long& defaultValue, long& flag);
}  // namespace legacy_api_internal

// ---- Profiles: the legacy JSON profile (load, apply, recover the defaults) and the sensor
// profile stored in the module (flag, presence, record, JSON export).

extern "C" {
// Loads a legacy JSON profile from its NUL-terminated text into the camera object.
LX_API int LcLoadProfileSetting(LentaraCam_t* camera, const char* json);
// Loads a legacy JSON profile from the file at `path`.
LX_API int LcLoadProfileSettingFromPath(LentaraCam_t* camera, const char* path);
// Applies the loaded profile's image controls to the opened camera.
LX_API int LcSetProfileControlConfig(LentaraCam_t* camera);
// Sets the capture format the loaded profile names; -1 or the format list's negative result.
LX_API int LcSetProfileStreamingConfig(LentaraCam_t* camera);
// Puts the image controls back to their defaults.
LX_API int LcRecoverDefaultSetting(LentaraCam_t* camera);
// Stores the module's sensor profile with `flag` (0 disabled, 1 enabled, 2 enabled and saved).
LX_API int LcGotoSaveKMRProfile(LentaraCam_t* camera, uint8_t flag);
// The stored sensor profile's flag byte (0 to 255), or -1.
LX_API int LcCheckKMRProfile(LentaraCam_t* camera);
// The stored sensor profile as JSON text.
LX_API int LcGetKMRProfileConfig(LentaraCam_t* camera, std::string& json);
// Writes a sensor profile record into the module's memory.
LX_API int LcSetKMRProfile(LentaraCam_t* camera, LrSensorProfile profile);
// Reads the module's sensor profile record into `profile`.
LX_API int LcGetKMRProfile(LentaraCam_t* camera, LrSensorProfile* profile);
}

namespace legacy_api {
LX_API int LcLoadProfileSetting(LentaraCam_t* camera, const char* json);
LX_API int LcLoadProfileSettingFromPath(LentaraCam_t* camera, const char* path);
LX_API int LcSetProfileControlConfig(LentaraCam_t* camera);
LX_API int LcRecoverDefaultSetting(LentaraCam_t* camera);
LX_API int LcGotoSaveKMRProfile(LentaraCam_t* camera, uint8_t flag);
LX_API int LcCheckKMRProfile(LentaraCam_t* camera);
LX_API int LcGetKMRProfileConfig(LentaraCam_t* camera, std::string& json);
}  // namespace legacy_api

namespace legacy_api_internal {
LX_API int LcSetProfileStreamingConfig(LentaraCam_t* camera);
}  // namespace legacy_api_internal

// ---- The module's bootdata: its header from the module or a file, the header's address and
// version, the bridge's programming mode, and the erase, download and verification of the
// bootdata (also "Direct" on an i2c-dev bus). Paths are NUL-terminated file paths.

extern "C" {
// Reads the module's version-2 bootdata header into `header`.
LX_API int LcGetBootdataHeader(LentaraCam_t* camera, LrHeader* header);
// Reads the module's version-3 bootdata header into `header`.
LX_API int LcGetBootdataHeaderV3(LentaraCam_t* camera, LrHeaderV3* header);
// Reads the version-2 header at the start of the bootdata file at `path`.
LX_API int LcGetBootdataHeaderFromFile(LrHeader* header, const char* path);
// Reads the version-3 header at the start of the bootdata file at `path`.
LX_API int LcGetBootdataHeaderV3FromFile(LrHeaderV3* header, const char* path);
// Reads the version-3 header of the bootdata part of the ZEMS firmware image at `path`.
LX_API int LcGetZEMSBootdataHeaderV3FromFile(LrHeaderV3* header, const char* path);
// Finds the module's header address and reads its version: the version byte, or -1.
LX_API int LcCheckHeaderVer(LentaraCam_t* camera);
// Puts the USB bridge into its programming mode (for LcStartFWDownload).
LX_API int LcGotoProgramMode(LentaraCam_t* camera);
// Erases the module's bootdata (on a ZEMS module the loader stays active for the download).
LX_API int LcClearISPBootdata(LentaraCam_t* camera);
// Erases the bootdata of the module on i2c-dev bus `bus`.
LX_API int LcClearISPBootdataDirect(LentaraCam_t* camera, int bus);
// Downloads the bootdata file at `path` into the module; 0 or a negative result. An empty file,
// and on a ZEMS module an image whose parts are both empty, lie outside the file or the MCU
// flash, or overlap, is refused before the first write, the loader left active.
LX_API int LcDownloadBootdata(LentaraCam_t* camera, const char* path);
// Downloads the bootdata file at `path` into the module on i2c-dev bus `bus`.
LX_API int LcDownloadBootdataDirect(LentaraCam_t* camera, int bus, const char* path);
// Compares the bootdata of the module on i2c-dev bus `bus` with the file at `path`.
LX_API int LcVerifyBootdataDirect(LentaraCam_t* camera, int bus, const char* path);
}

namespace legacy_api_internal {
LX_API int LcGetBootdataHeader(LentaraCam_t* camera, LrHeader* header);
LX_API int LcGetBootdataHeaderV3(LentaraCam_t* camera, LrHeaderV3* header);
LX_API int LcGetBootdataHeaderFromFile(LrHeader* header, const char* path);
LX_API int LcGetBootdataHeaderV3FromFile(LrHeaderV3* header, const char* path);
LX_API int LcGetZEMSBootdataHeaderV3FromFile(LrHeaderV3* header, const char* path);
LX_API int LcCheckHeaderVer(LentaraCam_t* camera);
LX_API int LcGotoProgramMode(LentaraCam_t* camera);
LX_API int LcClearISPBootdata(LentaraCam_t* camera);
LX_API int LcClearISPBootdataDirect(LentaraCam_t* camera, int bus);
LX_API int LcDownloadBootdata(LentaraCam_t* camera, const char* path);
LX_API int LcDownloadBootdataDirect(LentaraCam_t* camera, int bus, const char* path);
LX_API int LcVerifyBootdataDirect(LentaraCam_t* camera, int bus, const char* path);
}  // namespace legacy_api_internal

// ---- Firmware.

extern "C" {
// Downloads the FX3 boot image at `path` to `target` of every USB bridge in its programming mode
// (LcGotoProgramMode). Returns 0; -1 for a null path, target 0 or no device in programming mode;
// when no device listed in /etc/cyusb.conf is found, -13 (libusb cannot start) or -19 (none found
// by the boot loader's IDs either); otherwise the result of the first device whose download
// failed (the devices after it are still written): 1 (FAILED in m_FWDWNLOAD_ERROR_MSG) for a
// target other than 1 to 3, or the download's status:
//   RAM  -1 buffer allocation, -2 image file, -3 RAM write, -4 image checksum;
//   I2C  -1 no flash programmer, -2 buffer allocation, image file or an image larger than the
//        eight EEPROMs of the size its control byte names, -3 read-back mismatch, -4 EEPROM
//        write;
//   SPI  -1 no flash programmer or a flash write, -2 buffer allocation, -3 image file, -4 erase.
LX_API int LcStartFWDownload(FX3_FW_TARGET target, char* path);
// Flashes the ZEMS firmware image at `path` into the module MCU, whose bootstrap loader the
// caller enters and leaves with LcSetBslMode; a nonzero `skipConnection` leaves out the loader's
// connection command, `reserved` is not read. 0 or -1; an image that cannot be flashed as the
// option asks is refused before the first packet.
LX_API int LcFlashZEMSFirmware(LentaraCam_t* camera, const char* path, int option,
                               int skipConnection, int reserved);
}

namespace legacy_api_internal {
LX_API int LcStartFWDownload(FX3_FW_TARGET target, char* path);
LX_API int LcFlashZEMSFirmware(LentaraCam_t* camera, const char* path, int option,
                               int skipConnection, int reserved);
}  // namespace legacy_api_internal
