// The legacy camera object behind a LentaraCam_t handle: one class with flags, its members
// filled by discovery and open, its work spread over one source file per area
// (LentaraCam<Area>.cpp). It never uses the current interface's camera classes. Not safe for
// concurrent use: one handle belongs to one thread at a time.
#pragma once

#include <linux/videodev2.h>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include <LentaraSDK/LentaraCamSDK.h>
#include "camera/formats/LxBootdataHeader.h"
#include "foundation/IoctlHelpers.h"
#include "foundation/LogSite.h"
#include "foundation/PlatformType.h"
#include "foundation/UniqueFD.h"

class LentaraCam {
public:
    // The per-node tables cover /dev/video0 to /dev/video198, indexed by the node's number.
    static constexpr int kNodeTableSize = 199;

    // One discovered /dev/videoN node.
    struct DeviceInfo {
        int32_t videoIndex = 0;  // N of /dev/videoN
        char deviceType = 0;     // 'u' USB (UVC) node, 'm' MIPI node
        std::string displayName;
        std::string devicePath;
        int32_t i2cIndex = -1;      // I2C bus of a MIPI node's sensor, -1 when none
        std::string i2cSubAddress;  // the sensor's I2C address, hexadecimal digits, no prefix
        std::string deviceName;     // card name; for a completed MIPI node the product name
        std::string subdevPath;     // the sensor's v4l-subdev
        std::string serialNumber;   // USB nodes
        std::string driverName;     // "zems", "zemi" or empty
    };

    // ---- Open/close (LentaraCam.cpp) --------------------------------------------------------
    LentaraCam();
    explicit LentaraCam(uint8_t videoIndex);
    // Runs Close first (a never-opened object logs "Invalid file descriptor" once).
    ~LentaraCam();
    LentaraCam(const LentaraCam&) = delete;
    LentaraCam& operator=(const LentaraCam&) = delete;

    // Opens entry `index` of device_list: 1 for a MIPI node, 0 for a USB node, -1 on failure.
    int Open(int index);
    int Close();
    // The module's I2C address: from i2c_subaddr, or 0x48/0x54 by zems_flag when it is empty;
    // -1 when the text does not parse.
    int GetSubaddress();
    // Copies device_name with its NUL; -1 before a successful open.
    int GetLentaraCamDeviceName(char* name);

    // ---- Discovery (LentaraCamDiscovery.cpp) ------------------------------------------------
    // Run a discovery and give the display names (or names, paths and serial numbers) of
    // device_list in order; 0.
    int GetVideoDeviceList(std::vector<std::string>& list);
    int GetVideoDeviceListWithLocation(std::vector<DeviceListData>& list);
    // Runs a discovery and gives the name of the opened node; -1 before an open or when the node
    // is no longer listed.
    int GetVideoDeviceName(std::string& name);
    // Identity of the opened USB node; -1 on a MIPI node.
    int GetDeviceSpeed(_USB_DEVICE_SPEED& speed);
    // "vid_XXXX&pid_YYYY" and a NUL, 18 bytes.
    int GetDeviceHardwareID(char* id);
    int GetSerialNumber(std::string& serial);
    // Prints the opened node's capabilities and its media device's information to the standard
    // output stream.
    int GetCapability();
    // One discovery: device_list anew, the MIPI nodes found and completed on the first one.
    // 0, or -1 when the board could not be read for want of descriptors or memory (the lists
    // are then empty and the MIPI nodes are looked for again by the next discovery).
    int GetVideoDevices();
    // Fills the per-node tables and platform_type from the media graphs, or on i.MX6S boards
    // from the sensor sub-devices' names.
    int GetMipiDeviceName();
    // Drops the MIPI nodes without a sensor and completes the others from the tables.
    int UpdateMipiDeviceInformation();

    // ---- Listing (LentaraCamListing.cpp) ----------------------------------------------------

    // ---- Device I/O (LentaraCamDeviceIo.cpp) ------------------------------------------------
    int GenI2CRead(uint8_t slave, uint8_t regWidth, uint16_t reg, uint16_t length, uint8_t* buffer);
    int GenI2CWrite(uint8_t slave, uint8_t regWidth, uint16_t reg, uint8_t length, uint8_t* data);
    // The exports' forms: a register wider than 16 bits or a write longer than 255 bytes is
    // refused (-1), never cut down.
    int CheckedGenI2CRead(uint8_t slave, uint8_t regWidth, uint32_t reg, uint16_t length,
                          uint8_t* buffer);
    int CheckedGenI2CWrite(uint8_t slave, uint8_t regWidth, uint32_t reg, uint16_t length,
                           uint8_t* data);
    int LinuxI2CRead(uint8_t slave, uint8_t regWidth, uint16_t reg, uint16_t length,
                     uint8_t* buffer);
    int LinuxI2CWrite(uint8_t slave, uint8_t regWidth, uint16_t reg, uint16_t length,
                      uint8_t* data);
    int UVC_AP1302_I2C_Read(uint16_t reg, uint16_t& value);
    int UVC_AP1302_I2C_Write(uint16_t reg, uint16_t value);
    int V4L2_Read(v4l2_control& control);
    int V4L2_Write(v4l2_control control);
    int AdvReadSensorRegister(uint16_t sensorId, uint16_t reg, uint16_t& value);
    int AdvWriteSensorRegister(uint16_t sensorId, uint16_t reg, uint16_t value);
    // Plain bus access with no caller in the library.
    int I2CHeaderReadname(int bus, uint8_t slave, uint8_t regWidth, uint16_t reg, uint16_t size,
                          uint8_t* buffer);
    int I2CRead(int bus, int slave, uint8_t* buffer, int length);
    int I2CWrite(int bus, int slave, uint8_t* data, int length);

    // ---- Controls (LentaraCamControls.cpp, LentaraCamFixedPoint.cpp, LentaraCamProperties.cpp;
    // GetFlipMode in LentaraCam.cpp) --------------------------------------------------------
    // Each control reaches the ISP's register (cameras outside ZEMS), the module MCU's register
    // (ZEMS behind the USB bridge) or the sensor sub-device's control (MIPI), by zems_flag and
    // mipi_cam_flag. 0 or -1; out-of-range values and modes outside their enum are refused
    // before any I/O.
    int GetAutoExposureMode(AE_MODE_STATUS& mode);
    int SetAutoExposureMode(AE_MODE_STATUS mode);
    int GetExposureTime(uint32_t& microseconds);
    int SetExposureTime(uint32_t microseconds);
    int GetExposureMinimum(uint32_t& microseconds);
    int SetExposureMinimum(uint32_t microseconds);
    int GetExposureMaximum(uint32_t& microseconds);
    int SetExposureMaximum(uint32_t microseconds);
    int GetExposureGain(uint8_t& gain);
    int SetExposureGain(uint8_t gain);
    int GetCurrentExposureTime(uint32_t& microseconds);
    int GetCurrentExposureGain(uint8_t& gain);
    int GetMaxFPS(uint8_t& fps);
    int SetMaxFPS(uint8_t fps);
    int GetAutoWhiteBalanceMode(AWB_MODE_STATUS& mode);
    int SetAutoWhiteBalanceMode(AWB_MODE_STATUS mode);
    int GetTemperature(uint16_t& kelvin);
    int SetTemperature(uint16_t kelvin);
    int GetFlipMode(FLIP_MODE& mode);
    int SetFlipMode(FLIP_MODE mode);
    int GetEffectMode(EFFECT_MODE& mode);
    int SetEffectMode(EFFECT_MODE mode);
    int GetFlickMode(FLICK_MODE& mode);
    int SetFlickMode(FLICK_MODE mode);
    int GetDigitalZoomType(DZ_MODE_STATUS& type);
    int SetDigitalZoomType(DZ_MODE_STATUS type);
    int GetJpegQual(uint8_t& quality);
    int SetJpegQual(uint8_t quality);
    int GetThroughPut(uint16_t& value);
    int SetThroughPut(uint16_t value);
    // The fixed-point controls.
    int GetBrightness(double& value);
    int SetBrightness(double value);
    int GetContrast(double& value);
    int SetContrast(double value);
    int GetSaturation(double& value);
    int SetSaturation(double value);
    int GetGamma(double& value);
    int SetGamma(double value);
    int GetSharpening(double& value);
    int SetSharpening(double value);
    int GetDenoise(double& value);
    int SetDenoise(double value);
    int GetBacklightCompensation(double& value);
    int SetBacklightCompensation(double value);
    int GetDigitalZoomTarget(double& value);
    int SetDigitalZoomTarget(double value);
    int GetDigitalZoom_CT_X(double& value);
    int SetDigitalZoom_CT_X(double value);
    int GetDigitalZoom_CT_Y(double& value);
    int SetDigitalZoom_CT_Y(double value);
    // The module MCU's bootstrap-loader mode (ZEMS modules).
    int GetBslMode(BSL_MODE& mode);
    int SetBslMode(BSL_MODE mode);
    // The standard UVC controls of the opened node, by CAPTURE_PROPETIES number; a number
    // outside the enum is refused (-1).
    int SetPropertyValue(CAPTURE_PROPETIES property, long value, int autoFlag);
    int GetPropertyValue(CAPTURE_PROPETIES property, long& value, int& autoFlag);
    int GetPropertyRange(CAPTURE_PROPETIES property, long& minimum, long& maximum, long& step,
                         long& defaultValue, long& flag);
    // GetSubaddress as a 7-bit I2C address; false when the text does not parse or is wider.
    bool ModuleAddress(uint8_t& address);
    // The V4L2 control of a CAPTURE_PROPETIES number; 0 (no control) outside the enum.
    static uint32_t PropIdToV4L2Control(int property);

    // ---- Capture (LentaraCamCapture.cpp) ----------------------------------------------------
    // Stops and releases the capture pipeline; 0 when there is none.
    int GstClose();
    // Builds and starts the pipeline of `format` (an earlier pipeline is released first): the
    // board's source, the format's caps, the appsink. 0, -1, or the TI sub-device step's
    // negative result.
    int SetCaptureFormat(LrFormat format);
    // The same through v4l2src and a converter, delivering RGB16.
    int SetCaptureFormatVideoConvert(LrFormat format);
    // One frame copied into `buffer` (see LcGetRawImageCapture for its size and the results).
    int GetRawImageCapture(uint8_t* buffer, int* size, uint16_t timeout);
    // One frame as a buffer reference of the caller's, with its video info.
    int GetGstBufferImageCapture(GstBuffer*& buffer, GstVideoInfo& info, uint16_t timeout);
    // The formats, sizes and rates of the opened node (of its sensor on TI and IPU6 boards).
    int GetCaptureFormatList(std::vector<LrFormat>& list);
    // TI boards: sets the format on every routed pad pair from the video node to the sensor;
    // always 0 (failures are logged).
    int SetV4L2SubdeviceFormat(LrFormat format);
    // New source elements (floating references) or null.
    GstElement* CreateSourceElement(LrFormat format);
    GstElement* CreateJetsonSource(LrFormat format);
    GstElement* CreateIntelSource();
    void SetElementProperties(GstElement* sourceElement, GstElement* sink);
    // The caps of `format`; the caller unrefs them.
    GstCaps* CreateCaps(LrFormat format);
    static const char* GetFormatString(uint32_t format);
    // The IPU6 sensor map, read once: 0 or -1.
    int CreateIPUCameraMapFromXML();
    // The sensor's position in the IPU6 sensor file, or -1.
    int GetDeviceNameFromIPUCameraMap(const std::string& name, int bus);

    // ---- Bootdata (LentaraCamBootdata.cpp; the header reads in LentaraCamHeader.cpp) --------
    // Finds header_addr and reads header_ver; returns the version or -1.
    int CheckHeaderVer();
    // The header from the module: 0, or -1 (record zero) when it cannot be read.
    int GetBootdataHeader(LrHeader* header);
    int GetBootdataHeaderV3(LrHeaderV3* header);
    // The version-3 header from the module, with a failed read reported: 0 or -1.
    int ReadBootdataHeaderV3(LrHeaderV3& header);
    // Asks the USB bridge to restart into its FX3 programming mode.
    int GotoProgramMode();
    // ZEMS: unlocks and mass-erases the MCU flash and leaves the loader running. Others: erases
    // the bootdata EEPROM's lower 64 KiB and the first page of the upper half.
    int ClearISPBootdata();
    // The EEPROM erase on i2c-dev bus `bus` at 0x54/0x55, without an opened camera (the object
    // stays switched to that bus).
    int ClearISPBootdataDirect(int bus);
    // ZEMS: programs and verifies both parts of a firmware image through the loader that
    // ClearISPBootdata left unlocked, then leaves the loader. Others: writes the file into the
    // EEPROM and completes a version-3 header (sensor fuse ID and checksums).
    int DownloadBootdata(const char* path);
    // The EEPROM download on i2c-dev bus `bus`, read back and compared.
    int DownloadBootdataDirect(int bus, const char* path);
    // Compares the EEPROM on i2c-dev bus `bus` with a file (the header checksums with the
    // checksums of the EEPROM's own header bytes).
    int VerifyBootdataDirect(int bus, const char* path);

    // ---- Firmware (LentaraCamFirmware.cpp) --------------------------------------------------
    // Programs a ZEMS firmware image into the module MCU through its bootstrap loader, which the
    // caller has entered: option 0 both parts, 1 the control part, 2 the bootdata part.
    // `skipConnection` leaves out the connection command; the last argument is not read.
    int FlashZEMSFirmware(const char* path, int option, int skipConnection, int unused);

    // ---- Profiles (LentaraCamProfiles.cpp) --------------------------------------------------
    // A profile in the legacy JSON vocabulary into the profile members: all or nothing (a
    // failed load leaves every member as it was). 0 or -1.
    int LoadProfileSetting(const char* json);
    int LoadProfileSettingFromPath(const char* path);
    // Apply the loaded profile's image controls ("ISP" or "UVC" control mode) or its capture
    // format. Every step is tried; -1 when one failed.
    int SetProfileControlConfig();
    int SetProfileStreamingConfig();
    int RecoverDefaultSetting();
    // The stored sensor profile in the module's memory: its flag, the record, its JSON export.
    int GotoSaveKMRProfile(uint8_t flag);
    int CheckKMRProfile();
    int GetKMRProfile(LrSensorProfile* profile);
    int SetKMRProfile(LrSensorProfile profile);
    int GetKMRProfileConfig(std::string& json);
    // The first entry of `formats` that the loaded profile's streaming size, rate and format
    // match; -1 when none does.
    int MatchStreamingProfile(const std::vector<LrFormat>& formats) const;
    int ExportKMRProfile(std::string& json);

    // ---- Identity (LentaraCamIdentity.cpp) --------------------------------------------------
    // The four raw bridge version bytes; -1 on a MIPI node.
    int GetUSBFirmwareVersion(uint8_t* version);
    // The bridge version as "%02d.%02d.%02d.%02d" (16 bytes); -1 on a MIPI node.
    int GetUSBFirmwareVersion(char* version);
    // The module MCU version as "%02d.%02d.%02d.%02d" (16 bytes).
    int GetZEMSFirmwareVersion(char* version);
    int ResetUVC();
    int ReadTimeStamp(uint32_t& frameCount, uint32_t& timeStamp);
    // 16 bytes.
    int GetSensorUID(uint8_t* uid);
    // 32 hexadecimal digits and a NUL (33 bytes).
    int GetUniqueSensorID(char* id);
    // The module's product name from its bootdata header, for a MIPI node before it is opened.
    int GetProductName(std::string& name);

    // ---- Members (declaration order and initial values are part of the object's contract) ---
    int platform_type = PLATFORM_NONE;
    std::string profile_name;
    std::string generate_date;
    std::string product_name;
    std::string uid;
    std::string control_mode;
    int width = 0;
    int height = 0;
    int framerate = 0;
    std::string pixel_format;
    int format = 0;
    int uvc_exposure = 0;
    int uvc_gain = 0;
    int uvc_temperature = 0;
    int uvc_zoom = 0;
    int uvc_pan = 0;
    int uvc_tilt = 0;
    int uvc_brightness = 0;
    int uvc_contrast = 0;
    int uvc_saturation = 0;
    int uvc_sharpness = 0;
    int uvc_gamma = 0;
    bool uvc_exp_auto = false;
    bool uvc_wb_auto = false;
    double isp_zoom_target = 0;
    double isp_zoom_ct_x = 0;
    double isp_zoom_ct_y = 0;
    double isp_brightness = 0;
    double isp_backlight_compensation = 0;
    double isp_contrast = 0;
    double isp_saturation = 0;
    double isp_sharpness = 0;
    double isp_gamma = 0;
    double isp_denoise = 0;
    int isp_exp_time = 0;
    int isp_exp_gain = 0;
    int isp_awb_temp = 0;
    int isp_flip_mode = 0;
    int isp_effect_mode = 0;
    int isp_exp_mode = 0;
    bool isp_awb_mode = false;
    int isp_jpeg_qual = 0;
    int isp_flick_mode = 0;
    uint8_t header_ver = 0;
    uint16_t fuse_id[8] = {};
    FLIP_MODE flip_mode = FLIP_MODE_NORMAL;
    std::string node_names[kNodeTableSize];
    int node_i2c_bus[kNodeTableSize];  // all -1 (set by the constructors)
    std::string node_i2c_subaddr[kNodeTableSize];
    std::string node_subdev[kNodeTableSize];
    std::string node_driver[kNodeTableSize];
    uint32_t mipi_list_built = 0;
    uint8_t header_addr = kBootdataEepromI2cAddress;
    UniqueFD fd;  // the opened /dev/videoN; -1 when none
    int mipi_cam_flag = 0;
    std::string device_name;
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr;
    GstElement* appsink = nullptr;
    GstElement* nvvidconv_nvmm = nullptr;
    GstElement* nvvidconv_cpu = nullptr;
    GstElement* video_converter = nullptr;
    GstState state = GST_STATE_VOID_PENDING;
    GstState pending_state = GST_STATE_VOID_PENDING;
    std::map<std::string, int> ipu_camera_map;
    std::vector<DeviceInfo> device_list;
    std::vector<DeviceInfo> mipi_device_list;
    std::unordered_set<std::string> exclude_paths;
    int selected_dev_idx = -1;
    int i2c_idx = -1;
    std::string i2c_subaddr;
    std::string subdev;
    std::string device_path;
    bool zems_flag = false;
    bool xu_block_256 = false;
    bool uyvy_bus_code = false;

    // ---- The library's own, after the members above ------------------------------------------
    // The bytes one frame of the format set takes, as the grab's caller allocates them; set with
    // `appsink` and 0 without one. The raw grab copies no more, whatever the arriving buffer or
    // its caps say (a decoder hands out whatever size the JPEG declares). A member, not data on
    // the appsink: every grab reads it.
    size_t appsink_frame_bytes = 0;
};

// ---- Device I/O free functions (LentaraCamDeviceIo.cpp) ----------------------------------
// One query of the bridge's extension unit 3 on `fd` (UVC_SET_CUR or UVC_GET_CUR); does not
// log, so that each caller writes its own message.
IoctlResult LcExtensionUnitQuery(int fd, uint8_t selector, uint8_t query, uint16_t size,
                                 uint8_t* data);
// SET_CUR / GET_CUR of unit 3 with their failure messages; 0 or -1 (errno set). A failed write
// is reported for `site`: by default the calling function, the operation the write is part of.
int write_to_UVC_extension(int fd, uint8_t selector, uint16_t size, uint8_t* data,
                           LxLogSite site = {});
int read_from_UVC_extension(int fd, uint8_t selector, uint16_t size, uint8_t* data);

// What some exports do besides calling a member.
int LcReleaseCamera(LentaraCam* camera);
int LcWriteSDKVersion(char* version);
int LcNoPortNumber(LentaraCam* camera);
// The bootdata header readers of a file and the FX3 download (LentaraCamBootdata.cpp,
// LentaraCamFirmware.cpp): no camera object is involved.
int LcReadBootdataHeaderFile(LrHeader* header, const char* path);
int LcReadBootdataHeaderV3File(LrHeaderV3* header, const char* path);
int LcReadZEMSBootdataHeaderV3File(LrHeaderV3* header, const char* path);
int LcDownloadFX3Firmware(FX3_FW_TARGET target, const char* path);
