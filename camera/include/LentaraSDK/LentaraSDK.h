// LentaraSDK: the current camera interface of libLentaraSDK.
//
// An application includes this header only and links libLentaraSDK. Most functions take the
// camera as a std::shared_ptr<LxCamera> and return an int status: 0 on success, -1 on failure,
// unless documented otherwise (frame grabs return an LX_CAPTURE_RESULT value). Results travel
// back through reference out-parameters. No function throws: refusals and failures are logged
// and reported by the result.
//
// The header compiles from C++11 on. The CMake package raises its consumers to C++17; a program
// built through pkg-config keeps its own standard, and there the records with default member
// values (LxFormat, the bootdata headers) are aggregates from C++14 on only.
// Brace-initialising records with values needs C++14 or newer
// (`LxFormat format{0, 640, 480, 30, LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2};`); at C++11 a
// record is value-initialised (`LxFormat format{};`, all zero) and set member by member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "LentaraExport.h"
#include "LxBootdataHeaders.h"

// Log levels; the numbers are the logging library's (trace 0 to off 6).
enum class LX_LOG_LEVEL : int {
    LX_LOG_LEVEL_TRACE = 0,
    LX_LOG_LEVEL_DEBUG = 1,
    LX_LOG_LEVEL_INFO = 2,
    LX_LOG_LEVEL_WARN = 3,
    LX_LOG_LEVEL_ERROR = 4,
    LX_LOG_LEVEL_CRITICAL = 5,
    LX_LOG_LEVEL_OFF = 6,
};

// Product family of a camera.
enum class LX_CAMERA_PRODUCT_TYPE : int {
    LXCAM_PRODUCT_TYPE_NONE_CAMERA = 0,
    LXCAM_PRODUCT_TYPE_GENERIC_CAMERA = 1,
    LXCAM_PRODUCT_TYPE_ZEMS = 2,
    LXCAM_PRODUCT_TYPE_ZEMI = 3,
    LXCAM_PRODUCT_TYPE_OV5640 = 4,
};

// Results of the frame grabs.
enum class LX_CAPTURE_RESULT : int {
    LX_SUCCESS = 0,
    LX_TIMEOUT = -1,
    LX_CAM_OCCUPIED = -2,
    LX_OTHER_ERROR = -3,
    LX_BUFFER_CORRUPTED = -4,
};

enum class LX_CAMERA_INTERFACE_TYPE : int {
    INTERFACE_USB = 0,
    INTERFACE_MIPI_CSI2 = 1,
    INTERFACE_ETHERNET = 2,
};

enum class LX_USB_DEVICE_SPEED : int {
    USB_DEVICE_SPEED_LOW = 0,
    USB_DEVICE_SPEED_FULL = 1,
    USB_DEVICE_SPEED_HIGH = 2,
    USB_DEVICE_SPEED_SUPER = 3,
    USB_DEVICE_SPEED_SUPER_PLUS = 4,
    USB_DEVICE_SPEED_UNKNOWN = 5,
};

enum class LX_IMAGE_FORMAT : int {
    LX_IMAGE_FORMAT_NONE = 0,
    LX_IMAGE_FORMAT_YUY2 = 1,
    LX_IMAGE_FORMAT_UYVY = 2,
    LX_IMAGE_FORMAT_NV12 = 3,
    LX_IMAGE_FORMAT_MJPG = 4,
};

// The standard UVC image controls.
enum class LX_UVC_IMAGE_PROPERTIES : int {
    UVC_IMAGE_BRIGHTNESS = 0,
    UVC_IMAGE_CONTRAST = 1,
    UVC_IMAGE_HUE = 2,
    UVC_IMAGE_SATURATION = 3,
    UVC_IMAGE_SHARPNESS = 4,
    UVC_IMAGE_GAMMA = 5,
    UVC_IMAGE_COLORENABLE = 6,
    UVC_IMAGE_WHITEBALANCE = 7,
    UVC_IMAGE_BACKLIGHT_COMPENSATION = 8,
    UVC_IMAGE_GAIN = 9,
    UVC_IMAGE_PAN = 10,
    UVC_IMAGE_TILT = 11,
    UVC_IMAGE_ROLL = 12,
    UVC_IMAGE_ZOOM = 13,
    UVC_IMAGE_EXPOSURE = 14,
    UVC_IMAGE_IRIS = 15,
    UVC_IMAGE_FOCUS = 16,
    UVC_IMAGE_PROP_MAX = 17,
};

// The image properties of the kit's ISP modules.
enum class LX_ISP_IMAGE_PROPERTIES : int {
    ISP_IMAGE_BRIGHTNESS = 0,
    ISP_IMAGE_CONTRAST = 1,
    ISP_IMAGE_SATURATION = 2,
    ISP_IMAGE_WHITEBALANCE_MODE = 3,
    ISP_IMAGE_WHITEBALANCE_TEMPERATURE = 4,
    ISP_IMAGE_EXPOSURE_MODE = 5,
    ISP_IMAGE_EXPOSURE_TIME = 6,
    ISP_IMAGE_EXPOSURE_MIN_TIME = 7,
    ISP_IMAGE_EXPOSURE_MAX_TIME = 8,
    ISP_IMAGE_EXPOSURE_GAIN = 9,
    ISP_IMAGE_GAMMA = 10,
    ISP_IMAGE_SHARPNESS = 11,
    ISP_IMAGE_BACKLIGHT_COMPENSATION = 12,
    ISP_IMAGE_SPECIAL_EFFECT_MODE = 13,
    ISP_IMAGE_DENOISE = 14,
    ISP_IMAGE_FLIP_MODE = 15,
    ISP_IMAGE_PAN = 16,
    ISP_IMAGE_TILT = 17,
    ISP_IMAGE_ZOOM = 18,
    ISP_IMAGE_FLICK_MODE = 19,
    ISP_IMAGE_JPEG_QUALITY = 20,
    ISP_IMAGE_PROP_MAX = 21,
};

// The flag of the sensor profile stored in a module.
enum class LX_KMR_PROFILE_FLAG : int {
    DISABLED = 0,
    ENABLED = 1,
    ENABLED_AND_SAVE = 2,
};

// Where an FX3 firmware image is written.
enum class LX_FX3_FW_TARGET : int {
    FW_TARGET_NONE = 0,
    FW_TARGET_RAM = 1,
    FW_TARGET_I2C = 2,
    FW_TARGET_SPI = 3,
};

// One capture format.
struct LxFormat {
    uint8_t reserved = 0;    // written 0 by the format lists
    uint16_t width = 0;      // pixels
    uint16_t height = 0;     // pixels
    uint16_t framerate = 0;  // frames per second
    LX_IMAGE_FORMAT format = LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_NONE;
};

// A camera; obtained from LxInitialCameraDevice and owned by the caller.
class LxCamera;

// Logs "Hello LentaraSDK!" and the version at info level.
LX_API void HelloLentaraSDK();

// Sets the level of the library's logger; values outside trace..off are stored without effect.
LX_API void LxSetLogLevel(LX_LOG_LEVEL level);

// Adds a rotating log file "lrlog.log" (5 MiB, 3 files) in `folder`, creating the folder when
// needed. Returns 0, or -1 when the folder cannot be created or written (logging then goes on
// as before).
LX_API int LxSetLogFile(const std::string& folder);

// ---- Finding and making cameras ----

// Fills `devices` (earlier entries are dropped) with one display string per camera: the camera's
// name, for the kit's own modules a dash and the last five characters of the serial number, then
// the video node in parentheses. MIPI cameras come from the first call's scan, USB cameras are
// listed again on every call. Returns the number of cameras, or -1 when the discovery failed,
// also when the board could not be read for want of a file descriptor (logged; `devices` is left
// as it was).
LX_API int LxDiscoverCameraDevices(std::vector<std::string>& devices);

// A new, unopened camera for `index` of a fresh enumeration (so an index refers to the cameras
// attached now, not to an earlier LxDiscoverCameraDevices). Empty for an index out of range,
// before the first LxDiscoverCameraDevices and when making the camera failed (logged).
LX_API std::shared_ptr<LxCamera> LxInitialCameraDevice(int index);

// ---- The camera's record ----
// These log nothing for an empty camera pointer; they return -1.

// 0 for the kit's own modules (ZEMS, ZEMI, OV5640 product types), -1 for any other camera.
LX_API int LxIsLentaraCamera(std::shared_ptr<LxCamera> camera);
LX_API int LxGetDevicePath(std::shared_ptr<LxCamera> camera, std::string& path);
LX_API int LxGetDeviceName(std::shared_ptr<LxCamera> camera, std::string& name);
LX_API int LxGetDeviceInterfaceType(std::shared_ptr<LxCamera> camera,
                                    LX_CAMERA_INTERFACE_TYPE& type);
LX_API int LxGetDeviceProductType(std::shared_ptr<LxCamera> camera, LX_CAMERA_PRODUCT_TYPE& type);

// ---- Capture ----
// An empty camera pointer is refused with "<function>: Invalid Camera Pointer" and -1 (-3,
// LX_OTHER_ERROR, for the two frame grabs).

// Opens the camera's device nodes; a second call replaces them.
LX_API int LxOpen(std::shared_ptr<LxCamera> camera);
LX_API int LxClose(std::shared_ptr<LxCamera> camera);
// The formats the camera offers (pixel format, size and frame rate).
LX_API int LxGetFormatList(std::shared_ptr<LxCamera> camera, std::vector<LxFormat>& formats);
// Builds the capture pipeline for `format`; streaming starts with LxStartStreaming.
LX_API int LxSetFormat(std::shared_ptr<LxCamera> camera, LxFormat format);
LX_API int LxStartStreaming(std::shared_ptr<LxCamera> camera);
LX_API int LxStopStreaming(std::shared_ptr<LxCamera> camera);
// Waits up to `timeout` ms for a frame and copies it whole into `buffer`, which must be large
// enough for one frame of the set format; `*size` receives its byte count. Returns an
// LX_CAPTURE_RESULT value.
LX_API int LxGetImage(std::shared_ptr<LxCamera> camera, uint8_t* buffer, int* size,
                      uint16_t timeout);
// LxGetImage into `buffer` of `capacity` bytes: a frame that does not fit, or that is larger
// than a frame of the format set, is refused (LX_OTHER_ERROR, nothing written). The other
// results are LxGetImage's.
LX_API int LxGetImageChecked(std::shared_ptr<LxCamera> camera, uint8_t* buffer, size_t capacity,
                             int* size, uint16_t timeout);
// The next frame as a dma-buf descriptor that the caller owns and gives back with
// LxReleaseImageFd (the kit's MIPI modules only). Returns an LX_CAPTURE_RESULT value.
LX_API int LxGetImageFd(std::shared_ptr<LxCamera> camera, int* fd, uint16_t timeout);
LX_API int LxReleaseImageFd(std::shared_ptr<LxCamera> camera, int fd);

// ---- UVC cameras ----
// For USB cameras only: any other camera is refused with
// "<camera name>: Cannot Support this Function: <function>" and -1.

// The value of a standard UVC control, and for white balance and exposure whether it is in
// automatic mode (`autoFlag` 1).
LX_API int LxGetUVCImageProcessing(std::shared_ptr<LxCamera> camera,
                                   LX_UVC_IMAGE_PROPERTIES property, long& value, int& autoFlag);
// Sets automatic mode first (white balance and exposure), then the value.
LX_API int LxSetUVCImageProcessing(std::shared_ptr<LxCamera> camera,
                                   LX_UVC_IMAGE_PROPERTIES property, long value, int autoFlag);
LX_API int LxGetUVCImageProcessingRange(std::shared_ptr<LxCamera> camera,
                                        LX_UVC_IMAGE_PROPERTIES property, long& minimum,
                                        long& maximum, long& step, long& defaultValue);
// -1 when the speed is unknown.
LX_API int LxGetUSBDeviceSpeed(std::shared_ptr<LxCamera> camera, LX_USB_DEVICE_SPEED& speed);
// "vid_XXXX&pid_YYYY"; -1 with an empty id when udev does not know the ids.
LX_API int LxGetHardwareID(std::shared_ptr<LxCamera> camera, std::string& id);

// ---- Firmware of the USB bridge ----

// Writes the FX3 firmware image at `path` into the RAM, I2C EEPROM or SPI flash of every bridge
// in its programming mode (LxGotoFX3ProgramMode); `progress` (when set) is called with a
// percentage. Needs no camera. Returns 0, or
//   -1   an empty path, a file that cannot be opened, or FW_TARGET_NONE;
//   -19  no device opened after five attempts a second apart, or none of them in programming
//        mode (nothing was written);
//   -22  a line of /etc/cyusb.conf that cannot be read, or a target other than RAM, I2C and SPI
//        with a device in programming mode;
//   the status of the first device whose download failed (the devices after it are still
//   written):
//     RAM  -1 buffer allocation, -2 image file, -3 RAM write, -4 image checksum;
//     I2C  -1 no flash programmer, -2 buffer allocation, image file or an image larger than the
//          eight EEPROMs of the size its control byte names, -3 read-back mismatch, -4 EEPROM
//          write;
//     SPI  -1 no flash programmer or a flash write, -2 buffer allocation, -3 image file, -4 erase.
// An image is judged whole (checksum included) before anything is written to a device.
LX_API int LxUpgradeFX3FW(LX_FX3_FW_TARGET target, std::string path,
                          std::function<void(int)> progress);

// ---- The kit's ISP modules ----
// For the kit's own modules only: any other camera is refused with
// "<camera name>: Cannot Support this Function: <function>" and -1, an empty camera pointer with
// "<function>: Invalid Camera Pointer" and -1. A function the module's family does not offer
// returns -1.

// The module MCU's firmware version (VUR and ZEMS modules).
LX_API int LxGetZEMSFirmwareVersion(std::shared_ptr<LxCamera> camera, std::string& version);
// Raw I2C on the module's bus: `length` bytes at register `regAddr` (an address of `regAddrLen`
// bytes: 1 or 2, on MIPI modules also 4) of the device at the 7-bit address `i2cAddr`. Behind the
// USB bridge one transfer carries the address and at most 252 bytes (256-byte tunnel) or 508
// bytes (512-byte tunnel).
LX_API int LxGenericI2CRead(std::shared_ptr<LxCamera> camera, uint8_t i2cAddr, uint8_t regAddrLen,
                            uint16_t regAddr, uint16_t length, uint8_t* buffer);
// At most 255 data bytes per write; a longer write is refused with -1.
LX_API int LxGenericI2CWrite(std::shared_ptr<LxCamera> camera, uint8_t i2cAddr, uint8_t regAddrLen,
                             uint16_t regAddr, uint16_t length, uint8_t* data);
// LxGenericI2CRead and LxGenericI2CWrite over a buffer of `capacity` bytes: a longer transfer is
// refused with -1 and a message before anything else is looked at, the camera included.
LX_API int LxGenericI2CReadChecked(std::shared_ptr<LxCamera> camera, uint8_t i2cAddr,
                                   uint8_t regAddrLen, uint16_t regAddr, uint16_t length,
                                   uint8_t* buffer, size_t capacity);
LX_API int LxGenericI2CWriteChecked(std::shared_ptr<LxCamera> camera, uint8_t i2cAddr,
                                    uint8_t regAddrLen, uint16_t regAddr, uint16_t length,
                                    uint8_t* data, size_t capacity);
// The version byte (0 to 255) of the module's bootdata header, or -1 when it cannot be read.
LX_API int LxGetHeaderVersion(std::shared_ptr<LxCamera> camera);
// Fill the header record `header` already owns from the module (an empty pointer gives -1);
// on failure the record is left as it was.
LX_API int LxGetBootdataHeaderV2(std::shared_ptr<LxCamera> camera,
                                 std::unique_ptr<LxHeaderV2>& header);
LX_API int LxGetBootdataHeaderV3(std::shared_ptr<LxCamera> camera,
                                 std::unique_ptr<LxHeaderV3>& header);
// Erases the module's firmware: on REZ modules the bootdata EEPROM; on VUR and ZEMS modules the
// MCU's flash, through its bootstrap loader, which stays active for the upgrade that follows.
// The loader is unlocked with the deployment's password, read from the environment variable
// LENTARASDK_BSL_PASSWORD (64 hexadecimal digits); without it the call fails before the module
// is touched. The clean erases whatever image is to follow: the file is checked only by
// LxUpgradeSensorFW, after the erase, so a file it refuses leaves the module erased (on VUR and
// ZEMS modules waiting in the loader for another upgrade). Check the file before the clean.
LX_API int LxCleanSensorFW(std::shared_ptr<LxCamera> camera);
// Writes the firmware file at `path` to the module; `progress` (when set) gets percentages up to
// 100. On VUR and ZEMS modules the file is an MCU image (a 20-byte preamble, the control program
// and the bootdata), programmed and verified into the flash LxCleanSensorFW erased; the MCU then
// returns to its application. A file that would write nothing is refused with -1 like any other
// that cannot be written whole (on REZ modules an empty file; on VUR and ZEMS modules an image
// whose parts are both empty, lie outside the file or the flash, or overlap), before the first
// write, the MCU staying in its loader.
LX_API int LxUpgradeSensorFW(std::shared_ptr<LxCamera> camera, std::string path,
                             std::function<void(int)> progress);
// 16-bit registers of the module's AP1302 image signal processor.
LX_API int LxAP1302I2CRead(std::shared_ptr<LxCamera> camera, uint16_t reg, uint16_t& value);
LX_API int LxAP1302I2CWrite(std::shared_ptr<LxCamera> camera, uint16_t reg, uint16_t value);
// The image sensor's unique ID as 32 uppercase hexadecimal digits.
LX_API int LxGetSensorUniqueID(std::shared_ptr<LxCamera> camera, std::string& id);
// Registers of the image sensor behind the AP1302 (`sensorId`: the sensor's bus address).
LX_API int LxAP1302SensorRegisterRead(std::shared_ptr<LxCamera> camera, uint16_t sensorId,
                                      uint16_t reg, uint16_t& value);
LX_API int LxAP1302SensorRegisterWrite(std::shared_ptr<LxCamera> camera, uint16_t sensorId,
                                       uint16_t reg, uint16_t value);
// The sensor profile stored in the module (needs a version-3 bootdata header): the record as
// compact profile JSON text, which LxLoadProfileConfig takes back, and its flag. Each returns -1
// when the record cannot be read; a stored flag byte that is no LX_KMR_PROFILE_FLAG is refused.
LX_API int LxGetKMRProfileConfig(std::shared_ptr<LxCamera> camera, std::string& json);
LX_API int LxGetKMRProfileFlag(std::shared_ptr<LxCamera> camera, LX_KMR_PROFILE_FLAG& flag);
LX_API int LxSetKMRProfileFlag(std::shared_ptr<LxCamera> camera, LX_KMR_PROFILE_FLAG flag);
LX_API int LxGetCurrentGain(std::shared_ptr<LxCamera> camera, uint8_t& gain);
LX_API int LxGetCurrentExposure(std::shared_ptr<LxCamera> camera, uint32_t& exposure);
LX_API int LxGetMaxFPS(std::shared_ptr<LxCamera> camera, uint8_t& fps);
LX_API int LxSetMaxFPS(std::shared_ptr<LxCamera> camera, uint8_t fps);
LX_API int LxGetThroughPut(std::shared_ptr<LxCamera> camera, uint16_t& value);
LX_API int LxSetThroughPut(std::shared_ptr<LxCamera> camera, uint16_t value);
// The module's frame timestamp in seconds and its frame counter, and their resets.
LX_API int LxGetTimestamp(std::shared_ptr<LxCamera> camera, float& seconds);
LX_API int LxResetTimestamp(std::shared_ptr<LxCamera> camera);
LX_API int LxGetFrameCount(std::shared_ptr<LxCamera> camera, uint8_t& count);
LX_API int LxResetFrameCount(std::shared_ptr<LxCamera> camera);

// ISP image properties. Values are ints: properties with fractional values (brightness,
// contrast, saturation, gamma, sharpness, backlight compensation, denoise, pan, tilt, zoom) in
// tenths, the others as they are. Nothing is clamped: LxGetISPImageProcessingRange tells the
// range and default in the same units.
LX_API int LxSetISPImageProcessing(std::shared_ptr<LxCamera> camera,
                                   LX_ISP_IMAGE_PROPERTIES property, int value);
LX_API int LxGetISPImageProcessing(std::shared_ptr<LxCamera> camera,
                                   LX_ISP_IMAGE_PROPERTIES property, int& value, int& autoFlag);
LX_API int LxGetISPImageProcessingRange(std::shared_ptr<LxCamera> camera,
                                        LX_ISP_IMAGE_PROPERTIES property, int& minimum,
                                        int& maximum, int& step, int& defaultValue);
// Writes every property's default (the exposure mode last; the JPEG quality on USB modules
// only). Every property is tried; -1 when any of them failed.
LX_API int LxSetISPImageProcessingDefault(std::shared_ptr<LxCamera> camera);

// Camera profiles: `json` is the profile's JSON text (not a file path); the activations apply
// its streaming format and its image-processing settings.
LX_API int LxLoadProfileConfig(std::shared_ptr<LxCamera> camera, std::string json);
LX_API int LxActivateProfileStreaming(std::shared_ptr<LxCamera> camera);
LX_API int LxActivateProfileImageProcessing(std::shared_ptr<LxCamera> camera);

// Writes every ISP default, then switches the stored sensor profile on and saves it
// (LX_KMR_PROFILE_FLAG::ENABLED_AND_SAVE). A failed default write is returned as it is and the
// flag is not written.
LX_API int LxResetKMRProfileConfig(std::shared_ptr<LxCamera> camera);

// ---- The kit's modules behind the USB bridge ----
// Any other camera is refused as above.

// The bridge firmware version, "aa.bb.cc.dd".
LX_API int LxGetUSBFirmwareVersion(std::shared_ptr<LxCamera> camera, std::string& version);
// Resets the bridge.
LX_API int LxResetUVC(std::shared_ptr<LxCamera> camera);
// Restarts the bridge into its FX3 programming mode (for LxUpgradeFX3FW).
LX_API int LxGotoFX3ProgramMode(std::shared_ptr<LxCamera> camera);
