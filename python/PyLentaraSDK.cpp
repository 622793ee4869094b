// The Python module pyLentaraSDK: the current interface's enums, records, camera handle and
// functions, registered in a fixed order (the order of the module's namespace).
//
// Every function runs without the interpreter lock, and the calls on one camera object one at a
// time (python/PyCallLock.h): the library takes no lock of its own for a camera.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl_bind.h>

#include <LentaraSDK/LentaraSDK.h>
#include "python/PyCallLock.h"
#include "python/PyWrappers.h"

// The camera-name list crosses by reference as its own class, not as a converted Python list.
PYBIND11_MAKE_OPAQUE(std::vector<std::string>)

namespace py = pybind11;
using namespace pylentara;

namespace {

// Enums that the module namespace lists before LxFormat. Each export_values also places every
// member at module level, so LX_LOG_LEVEL_INFO and LX_LOG_LEVEL.LX_LOG_LEVEL_INFO are the same
// object.
void RegisterLeadingEnums(py::module_& m) {
    // The levels LxSetLogLevel takes; callers pass a member such as LX_LOG_LEVEL_WARN, since a
    // pybind11 enum does not accept a plain int in its place.
    py::enum_<LX_LOG_LEVEL>(m, "LX_LOG_LEVEL")
        .value("LX_LOG_LEVEL_TRACE", LX_LOG_LEVEL::LX_LOG_LEVEL_TRACE)
        .value("LX_LOG_LEVEL_DEBUG", LX_LOG_LEVEL::LX_LOG_LEVEL_DEBUG)
        .value("LX_LOG_LEVEL_INFO", LX_LOG_LEVEL::LX_LOG_LEVEL_INFO)
        .value("LX_LOG_LEVEL_WARN", LX_LOG_LEVEL::LX_LOG_LEVEL_WARN)
        .value("LX_LOG_LEVEL_ERROR", LX_LOG_LEVEL::LX_LOG_LEVEL_ERROR)
        .value("LX_LOG_LEVEL_CRITICAL", LX_LOG_LEVEL::LX_LOG_LEVEL_CRITICAL)
        .value("LX_LOG_LEVEL_OFF", LX_LOG_LEVEL::LX_LOG_LEVEL_OFF)
        .export_values();

    using Product = LX_CAMERA_PRODUCT_TYPE;
    // The values are the library's own; only the Python names are chosen here.
    py::enum_<Product>(m, "LX_CAMERA_PRODUCT_TYPE")
        .value("LXCAM_PRODUCT_TYPE_NONE_CAMERA", Product::LXCAM_PRODUCT_TYPE_NONE_CAMERA)
        .value("LXCAM_PRODUCT_TYPE_GENERIC_CAMERA", Product::LXCAM_PRODUCT_TYPE_GENERIC_CAMERA)
        .value("LXCAM_PRODUCT_TYPE_ZEMS", Product::LXCAM_PRODUCT_TYPE_ZEMS)
        .value("LXCAM_PRODUCT_TYPE_ZEMI", Product::LXCAM_PRODUCT_TYPE_ZEMI)
        .value("LXCAM_PRODUCT_TYPE_OV5640", Product::LXCAM_PRODUCT_TYPE_OV5640)
        .export_values();

    // LX_BUFFER_CORRUPTED comes before LX_OTHER_ERROR: the order users list them in.
    py::enum_<LX_CAPTURE_RESULT> captureResult(m, "LX_CAPTURE_RESULT");
    // Each member's integer is the library's value, which KeepCaptureResultMembers reads to file
    // the member by its code.
    captureResult.value("LX_SUCCESS", LX_CAPTURE_RESULT::LX_SUCCESS)
        .value("LX_TIMEOUT", LX_CAPTURE_RESULT::LX_TIMEOUT)
        .value("LX_CAM_OCCUPIED", LX_CAPTURE_RESULT::LX_CAM_OCCUPIED)
        .value("LX_BUFFER_CORRUPTED", LX_CAPTURE_RESULT::LX_BUFFER_CORRUPTED)
        .value("LX_OTHER_ERROR", LX_CAPTURE_RESULT::LX_OTHER_ERROR)
        .export_values();
    // Must follow the .value calls, because it sees only the members added so far. The members it
    // keeps with codes 0 to -4 are what a grab's result is turned back into.
    KeepCaptureResultMembers(captureResult);

    // Returned, after the status, by LxGetDeviceInterfaceType.
    py::enum_<LX_CAMERA_INTERFACE_TYPE>(m, "LX_CAMERA_INTERFACE_TYPE")
        .value("INTERFACE_USB", LX_CAMERA_INTERFACE_TYPE::INTERFACE_USB)
        .value("INTERFACE_MIPI_CSI2", LX_CAMERA_INTERFACE_TYPE::INTERFACE_MIPI_CSI2)
        .value("INTERFACE_ETHERNET", LX_CAMERA_INTERFACE_TYPE::INTERFACE_ETHERNET)
        .export_values();

    // Returned, after the status, by LxGetUSBDeviceSpeed; USB_DEVICE_SPEED_UNKNOWN is a member
    // like the rest, not an error.
    py::enum_<LX_USB_DEVICE_SPEED>(m, "LX_USB_DEVICE_SPEED")
        .value("USB_DEVICE_SPEED_LOW", LX_USB_DEVICE_SPEED::USB_DEVICE_SPEED_LOW)
        .value("USB_DEVICE_SPEED_FULL", LX_USB_DEVICE_SPEED::USB_DEVICE_SPEED_FULL)
        .value("USB_DEVICE_SPEED_HIGH", LX_USB_DEVICE_SPEED::USB_DEVICE_SPEED_HIGH)
        .value("USB_DEVICE_SPEED_SUPER", LX_USB_DEVICE_SPEED::USB_DEVICE_SPEED_SUPER)
        .value("USB_DEVICE_SPEED_SUPER_PLUS", LX_USB_DEVICE_SPEED::USB_DEVICE_SPEED_SUPER_PLUS)
        .value("USB_DEVICE_SPEED_UNKNOWN", LX_USB_DEVICE_SPEED::USB_DEVICE_SPEED_UNKNOWN)
        .export_values();
}

// LxFormat comes before its format enum only for the order of names. A property's enum value is
// converted when the property is read, by which time the enum exists.
void RegisterFormat(py::module_& m) {
    // Read-only, and with no constructor bound, so Python gets LxFormat objects only from
    // LxGetFormatList and hands them back to LxSetFormat and LxGetImage. Each property returns the
    // field's value.
    py::class_<LxFormat>(m, "LxFormat")
        .def_property_readonly("width", [](const LxFormat& f) { return f.width; })
        .def_property_readonly("height", [](const LxFormat& f) { return f.height; })
        .def_property_readonly("framerate", [](const LxFormat& f) { return f.framerate; })
        .def_property_readonly("format", [](const LxFormat& f) { return f.format; });

    // The compressed format first, the empty one last.
    py::enum_<LX_IMAGE_FORMAT>(m, "LX_IMAGE_FORMAT")
        .value("LX_IMAGE_FORMAT_MJPG", LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_MJPG)
        .value("LX_IMAGE_FORMAT_UYVY", LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_UYVY)
        .value("LX_IMAGE_FORMAT_YUY2", LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2)
        .value("LX_IMAGE_FORMAT_NV12", LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_NV12)
        .value("LX_IMAGE_FORMAT_NONE", LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_NONE)
        .export_values();
}

// A bytes object of one fixed-size byte field of a header.
template <size_t N>
py::bytes FieldBytes(const std::array<uint8_t, N>& field) {
    // Copies all N bytes, zeros included, so the object's length is always N, unlike productName,
    // which stops at the first zero byte.
    return py::bytes(reinterpret_cast<const char*>(field.data()), N);
}

// The headers' multi-byte numbers are stored as their little-endian bytes (alignment 1), so
// every number is read through a getter rather than bound as a member.
void RegisterHeaders(py::module_& m) {
    using V2 = LxHeaderV2;
    // Objects come only from the header functions, which return each as a new Python object owning
    // its header; contentOffset is rebuilt from its stored bytes on every read.
    py::class_<V2>(m, "LxHeaderV2")
        .def_property_readonly("headerVersion", [](const V2& h) { return h.headerVersion; })
        .def_property_readonly("contentOffset", [](const V2& h) { return h.contentOffset.value(); })
        .def_property_readonly("productName",
                               [](const V2& h) { return ProductNameText(h.productName); })
        .def_property_readonly("productVersion", [](const V2& h) { return h.productVersion; });

    using V3 = LxHeaderV3;
    // Like LxHeaderV2 without productVersion, plus sensor, checksum, firmware and record fields.
    // Single-byte record fields are returned as they are, and mkFwVersion as the two bytes'
    // two-digit numbers side by side.
    py::class_<V3>(m, "LxHeaderV3")
        .def_property_readonly("headerVersion", [](const V3& h) { return h.headerVersion; })
        .def_property_readonly("contentOffset", [](const V3& h) { return h.contentOffset.value(); })
        .def_property_readonly("productName",
                               [](const V3& h) { return ProductNameText(h.productName); })
        .def_property_readonly("sensorType", [](const V3& h) { return h.sensorType.value(); })
        .def_property_readonly("sensorFuseId",
                               [](const V3& h) { return FieldBytes(h.sensorFuseId); })
        .def_property_readonly("lensId", [](const V3& h) { return FieldBytes(h.lensId); })
        .def_property_readonly("fixChecksum", [](const V3& h) { return h.fixChecksum.value(); })
        .def_property_readonly("mkFwVersion",
                               [](const V3& h) { return FirmwareVersionText(h.mkFwVersion); })
        .def_property_readonly("vendorFwVersion",
                               [](const V3& h) { return h.vendorFwVersion.value(); })
        .def_property_readonly("customNumber", [](const V3& h) { return h.customNumber.value(); })
        .def_property_readonly("recordYear", [](const V3& h) { return h.recordYear; })
        .def_property_readonly("recordMonth", [](const V3& h) { return h.recordMonth; })
        .def_property_readonly("recordDay", [](const V3& h) { return h.recordDay; })
        .def_property_readonly("recordHour", [](const V3& h) { return h.recordHour; })
        .def_property_readonly("recordMinute", [](const V3& h) { return h.recordMinute; })
        .def_property_readonly("recordSecond", [](const V3& h) { return h.recordSecond; })
        .def_property_readonly("mipiDatarate", [](const V3& h) { return h.mipiDatarate.value(); })
        .def_property_readonly("contentLen", [](const V3& h) { return h.contentLen.value(); })
        .def_property_readonly("contentChecksum",
                               [](const V3& h) { return h.contentChecksum.value(); })
        .def_property_readonly("totalChecksum",
                               [](const V3& h) { return h.totalChecksum.value(); });
}

// Enums that follow the header classes in the module namespace.
void RegisterTrailingEnums(py::module_& m) {
    using Uvc = LX_UVC_IMAGE_PROPERTIES;
    // UVC_IMAGE_PROP_MAX is bound as an ordinary member, so Python can pass it to the UVC property
    // functions like any other.
    py::enum_<Uvc>(m, "LX_UVC_IMAGE_PROPERTIES")
        .value("UVC_IMAGE_BRIGHTNESS", Uvc::UVC_IMAGE_BRIGHTNESS)
        .value("UVC_IMAGE_CONTRAST", Uvc::UVC_IMAGE_CONTRAST)
        .value("UVC_IMAGE_HUE", Uvc::UVC_IMAGE_HUE)
        .value("UVC_IMAGE_SATURATION", Uvc::UVC_IMAGE_SATURATION)
        .value("UVC_IMAGE_SHARPNESS", Uvc::UVC_IMAGE_SHARPNESS)
        .value("UVC_IMAGE_GAMMA", Uvc::UVC_IMAGE_GAMMA)
        .value("UVC_IMAGE_COLORENABLE", Uvc::UVC_IMAGE_COLORENABLE)
        .value("UVC_IMAGE_WHITEBALANCE", Uvc::UVC_IMAGE_WHITEBALANCE)
        .value("UVC_IMAGE_BACKLIGHT_COMPENSATION", Uvc::UVC_IMAGE_BACKLIGHT_COMPENSATION)
        .value("UVC_IMAGE_GAIN", Uvc::UVC_IMAGE_GAIN)
        .value("UVC_IMAGE_PAN", Uvc::UVC_IMAGE_PAN)
        .value("UVC_IMAGE_TILT", Uvc::UVC_IMAGE_TILT)
        .value("UVC_IMAGE_ROLL", Uvc::UVC_IMAGE_ROLL)
        .value("UVC_IMAGE_ZOOM", Uvc::UVC_IMAGE_ZOOM)
        .value("UVC_IMAGE_EXPOSURE", Uvc::UVC_IMAGE_EXPOSURE)
        .value("UVC_IMAGE_IRIS", Uvc::UVC_IMAGE_IRIS)
        .value("UVC_IMAGE_FOCUS", Uvc::UVC_IMAGE_FOCUS)
        .value("UVC_IMAGE_PROP_MAX", Uvc::UVC_IMAGE_PROP_MAX)
        .export_values();

    using Isp = LX_ISP_IMAGE_PROPERTIES;
    // Properties for the ISP get, range and set functions; the two reads report only -1 or 0 as
    // status.
    py::enum_<Isp>(m, "LX_ISP_IMAGE_PROPERTIES")
        .value("ISP_IMAGE_BRIGHTNESS", Isp::ISP_IMAGE_BRIGHTNESS)
        .value("ISP_IMAGE_CONTRAST", Isp::ISP_IMAGE_CONTRAST)
        .value("ISP_IMAGE_SATURATION", Isp::ISP_IMAGE_SATURATION)
        .value("ISP_IMAGE_WHITEBALANCE_MODE", Isp::ISP_IMAGE_WHITEBALANCE_MODE)
        .value("ISP_IMAGE_WHITEBALANCE_TEMPERATURE", Isp::ISP_IMAGE_WHITEBALANCE_TEMPERATURE)
        .value("ISP_IMAGE_EXPOSURE_MODE", Isp::ISP_IMAGE_EXPOSURE_MODE)
        .value("ISP_IMAGE_EXPOSURE_TIME", Isp::ISP_IMAGE_EXPOSURE_TIME)
        .value("ISP_IMAGE_EXPOSURE_MIN_TIME", Isp::ISP_IMAGE_EXPOSURE_MIN_TIME)
        .value("ISP_IMAGE_EXPOSURE_MAX_TIME", Isp::ISP_IMAGE_EXPOSURE_MAX_TIME)
        .value("ISP_IMAGE_EXPOSURE_GAIN", Isp::ISP_IMAGE_EXPOSURE_GAIN)
        .value("ISP_IMAGE_GAMMA", Isp::ISP_IMAGE_GAMMA)
        .value("ISP_IMAGE_SHARPNESS", Isp::ISP_IMAGE_SHARPNESS)
        .value("ISP_IMAGE_BACKLIGHT_COMPENSATION", Isp::ISP_IMAGE_BACKLIGHT_COMPENSATION)
        .value("ISP_IMAGE_SPECIAL_EFFECT_MODE", Isp::ISP_IMAGE_SPECIAL_EFFECT_MODE)
        .value("ISP_IMAGE_DENOISE", Isp::ISP_IMAGE_DENOISE)
        .value("ISP_IMAGE_FLIP_MODE", Isp::ISP_IMAGE_FLIP_MODE)
        .value("ISP_IMAGE_PAN", Isp::ISP_IMAGE_PAN)
        .value("ISP_IMAGE_TILT", Isp::ISP_IMAGE_TILT)
        .value("ISP_IMAGE_ZOOM", Isp::ISP_IMAGE_ZOOM)
        .value("ISP_IMAGE_FLICK_MODE", Isp::ISP_IMAGE_FLICK_MODE)
        .value("ISP_IMAGE_JPEG_QUALITY", Isp::ISP_IMAGE_JPEG_QUALITY)
        .value("ISP_IMAGE_PROP_MAX", Isp::ISP_IMAGE_PROP_MAX)
        .export_values();

    // The only enum here given a docstring, which help() shows on the type.
    py::enum_<LX_KMR_PROFILE_FLAG>(m, "LX_KMR_PROFILE_FLAG",
                                   "LX_KMR_PROFILE_FLAG enum for KMR profile flag")
        .value("ENABLED", LX_KMR_PROFILE_FLAG::ENABLED)
        .value("ENABLED_AND_SAVE", LX_KMR_PROFILE_FLAG::ENABLED_AND_SAVE)
        .value("DISABLED", LX_KMR_PROFILE_FLAG::DISABLED)
        .export_values();

    // The first argument of LxUpgradeFX3FW; FW_TARGET_NONE is bound like the other targets.
    py::enum_<LX_FX3_FW_TARGET>(m, "LX_FX3_FW_TARGET")
        .value("FW_TARGET_NONE", LX_FX3_FW_TARGET::FW_TARGET_NONE)
        .value("FW_TARGET_RAM", LX_FX3_FW_TARGET::FW_TARGET_RAM)
        .value("FW_TARGET_I2C", LX_FX3_FW_TARGET::FW_TARGET_I2C)
        .value("FW_TARGET_SPI", LX_FX3_FW_TARGET::FW_TARGET_SPI)
        .export_values();
}

// Functions 1-3: the ones that need no camera class.
void RegisterLoggerFunctions(py::module_& m) {
    // Functions with no camera argument go through Released, which, per the module's notes, runs
    // them without the interpreter lock; having no camera, they take no call lock.
    m.def("HelloLentaraSDK", &Released<&HelloLentaraSDK>::Call,
          "A function that prints Hello LentaraSDK and version");
    m.def("LxSetLogFile", &Released<&LxSetLogFile>::Call, "Set log file path");
    // Takes an LX_LOG_LEVEL member, registered before this by RegisterLeadingEnums.
    m.def("LxSetLogLevel", &Released<&LxSetLogLevel>::Call, "Set log level");
}

// Functions 4-57.
void RegisterCameraFunctions(py::module_& m) {
    // Returns (count, LxStringList). The names cross as the opaque class bound first in the
    // module, not as a converted Python list.
    m.def("LxDiscoverCameraDevices", &Released<&PyLxDiscoverCameraDevices>::Call,
          "Discover available camera devices");
    // A returned camera goes through the caster in PyCameraHandle.h: each non-empty pointer
    // becomes a new LxCamera handle with its own call lock, and an empty one becomes None.
    m.def("LxInitialCameraDevice", &Released<&LxInitialCameraDevice>::Call,
          "Initialize camera device by index");
    // Functions taking a camera go through OnCamera; per the module's notes, each call holds that
    // object's call lock throughout, and None reaches the library as the empty pointer.
    m.def("LxOpen", &OnCamera<&LxOpen>::Call, "Open camera device");
    // Waits, like every call on the same object, for a running grab to end, for up to that grab's
    // timeout.
    m.def("LxClose", &OnCamera<&LxClose>::Call, "Close camera device");
    m.def("LxIsLentaraCamera", &OnCamera<&LxIsLentaraCamera>::Call,
          "Check if camera is Lentara camera");
    // Returns (status, name); the name starts empty, so a failure that writes nothing gives "".
    m.def("LxGetDeviceName", &OnCamera<&PyLxGetDeviceName>::Call, "Get camera device name");
    m.def("LxGetDevicePath", &OnCamera<&PyLxGetDevicePath>::Call, "Get camera device path");
    m.def("LxGetDeviceInterfaceType", &OnCamera<&PyLxGetDeviceInterfaceType>::Call,
          "Get camera device interface type");
    // The id comes back as a str, like the name, path and firmware versions.
    m.def("LxGetHardwareID", &OnCamera<&PyLxGetHardwareID>::Call, "Get camera hardware ID");
    m.def("LxGetUSBDeviceSpeed", &OnCamera<&PyLxGetUSBDeviceSpeed>::Call, "Get USB device speed");
    // Returns (status, list of LxFormat), converted into a new Python list, unlike the camera
    // names.
    m.def("LxGetFormatList", &OnCamera<&PyLxGetFormatList>::Call, "Get supported format list");
    // Takes an LxFormat object, which Python can only have got from LxGetFormatList.
    m.def("LxSetFormat", &OnCamera<&LxSetFormat>::Call, "Set camera format");
    // Per the module's notes, this is the call that fails at once in a forked child on newer GLib.
    m.def("LxStartStreaming", &OnCamera<&LxStartStreaming>::Call, "Start camera streaming");
    m.def("LxStopStreaming", &OnCamera<&LxStopStreaming>::Call, "Stop camera streaming");
    // Bound without OnCamera: PyLxGetImage allocates its buffer and builds the numpy array while
    // holding the interpreter lock, and itself lets go of that lock and takes the call lock only
    // around the grab.
    m.def("LxGetImage", &PyLxGetImage, "Get camera image");
    m.def("LxResetUVC", &OnCamera<&LxResetUVC>::Call, "UVC reset");
    // Returns (status, version text), "" when the library writes nothing.
    m.def("LxGetUSBFirmwareVersion", &OnCamera<&PyLxGetUSBFirmwareVersion>::Call,
          "Get USB firmware version");
    m.def("LxGetZEMSFirmwareVersion", &OnCamera<&PyLxGetZEMSFirmwareVersion>::Call,
          "Get ZEMS firmware version");
    // Returns (status, value): the first two bytes read, first byte high.
    m.def("LxGenericI2CRead", &OnCamera<&PyLxGenericI2CRead>::Call, "Generic I2C read");
    // Takes one data byte and returns the library's status alone, with no tuple.
    m.def("LxGenericI2CWrite", &OnCamera<&PyLxGenericI2CWrite>::Call, "Generic I2C write");
    // Returns (status, 16-bit value), with 0 if nothing was written.
    m.def("LxAP1302I2CRead", &OnCamera<&PyLxAP1302I2CRead>::Call, "AP1302 I2C read");
    m.def("LxAP1302I2CWrite", &OnCamera<&LxAP1302I2CWrite>::Call, "AP1302 I2C write");
    // Takes a sensor id and register; returns (status, value), with 0 if nothing was written.
    m.def("LxAP1302SensorRegisterRead", &OnCamera<&PyLxAP1302SensorRegisterRead>::Call,
          "AP1302 sensor register read");
    m.def("LxAP1302SensorRegisterWrite", &OnCamera<&LxAP1302SensorRegisterWrite>::Call,
          "AP1302 sensor register write");
    // Returns (status, id text).
    m.def("LxGetSensorUniqueID", &OnCamera<&PyLxGetSensorUniqueID>::Call, "Get sensor unique ID");
    m.def("LxGotoFX3ProgramMode", &OnCamera<&LxGotoFX3ProgramMode>::Call, "Go to FX3 program mode");
    // Bound directly: it takes no camera, and it wraps the optional progress callable while still
    // holding the interpreter lock, before letting go of it for the upgrade.
    m.def("LxUpgradeFX3FW", &PyLxUpgradeFX3FW, "Upgrade FX3 firmware");
    m.def("LxCleanSensorFW", &OnCamera<&LxCleanSensorFW>::Call, "Clean sensor firmware");
    // Bound directly like the other upgrade; it also takes the camera's call lock itself after
    // letting go of the interpreter lock.
    m.def("LxUpgradeSensorFW", &PyLxUpgradeSensorFW, "Upgrade sensor firmware");
    // Returns (status, path, header): the path given comes back second, and the header is a new
    // LxHeaderV2 object, even when the status is a failure.
    m.def("LxGetBootdataHeaderV2FromFile", &Released<&PyLxGetBootdataHeaderV2FromFile>::Call,
          "Get bootdata header v2 from file");
    // The same shape as the V2 reader, with an LxHeaderV3.
    m.def("LxGetBootdataHeaderV3FromFile", &Released<&PyLxGetBootdataHeaderV3FromFile>::Call,
          "Get bootdata header v3 from file");
    m.def("LxSetUVCImageProcessing", &OnCamera<&LxSetUVCImageProcessing>::Call,
          "Set UVC image processing");
    // Returns (status, value, auto flag), each 0 unless the library writes it.
    m.def("LxGetUVCImageProcessing", &OnCamera<&PyLxGetUVCImageProcessing>::Call,
          "Get UVC image processing");
    // Returns (status, minimum, maximum, step, default), each 0 unless written.
    m.def("LxGetUVCImageProcessingRange", &OnCamera<&PyLxGetUVCImageProcessingRange>::Call,
          "Get UVC image processing range");
    m.def("LxSetISPImageProcessing", &OnCamera<&LxSetISPImageProcessing>::Call,
          "Set ISP image processing");
    m.def("LxSetISPImageProcessingDefault", &OnCamera<&LxSetISPImageProcessingDefault>::Call,
          "Set ISP image processing to default");
    // Returns (status, value, auto flag) with status only -1 or 0, and both values zero on -1.
    m.def("LxGetISPImageProcessing", &OnCamera<&PyLxGetISPImageProcessing>::Call,
          "Get ISP image processing");
    // Same -1 or 0 status as the ISP get, with all four values zero on -1.
    m.def("LxGetISPImageProcessingRange", &OnCamera<&PyLxGetISPImageProcessingRange>::Call,
          "Get ISP image processing range");
    // The gain comes back as an int widened from the library's byte.
    m.def("LxGetCurrentGain", &OnCamera<&PyLxGetCurrentGain>::Call, "Get current gain");
    // The exposure is widened from a uint32_t.
    m.def("LxGetCurrentExposure", &OnCamera<&PyLxGetCurrentExposure>::Call, "Get current exposure");
    // A single byte, so 0 to 255.
    m.def("LxGetMaxFPS", &OnCamera<&PyLxGetMaxFPS>::Call, "Get maximum FPS");
    m.def("LxSetMaxFPS", &OnCamera<&LxSetMaxFPS>::Call, "Set maximum FPS");
    // A 16-bit value.
    m.def("LxGetThroughPut", &OnCamera<&PyLxGetThroughPut>::Call, "Get throughput");
    m.def("LxSetThroughPut", &OnCamera<&LxSetThroughPut>::Call, "Set throughput");
    // Returns (status, LX_KMR_PROFILE_FLAG member), the member whose value is 0 if nothing was
    // written.
    m.def("LxGetKMRProfileFlag", &OnCamera<&PyLxGetKMRProfileFlag>::Call, "Get KMR profile flag");
    m.def("LxSetKMRProfileFlag", &OnCamera<&LxSetKMRProfileFlag>::Call, "Set KMR profile flag");
    // Returns (status, config text).
    m.def("LxGetKMRProfileConfig", &OnCamera<&PyLxGetKMRProfileConfig>::Call,
          "Get KMR profile config");
    m.def("LxLoadProfileConfig", &OnCamera<&LxLoadProfileConfig>::Call, "Load profile config");
    m.def("LxActivateProfileStreaming", &OnCamera<&LxActivateProfileStreaming>::Call,
          "Activate profile streaming");
    m.def("LxActivateProfileImageProcessing", &OnCamera<&LxActivateProfileImageProcessing>::Call,
          "Activate profile image processing");
    // Returns (status, float timestamp).
    m.def("LxGetTimestamp", &OnCamera<&PyLxGetTimestamp>::Call, "Get Timestamp");
    m.def("LxResetTimestamp", &OnCamera<&LxResetTimestamp>::Call, "Reset Timestamp");
    // The count is a single byte, so Python sees 0 to 255.
    m.def("LxGetFrameCount", &OnCamera<&PyLxGetFrameCount>::Call, "Get Frame Count");
    m.def("LxResetFrameCount", &OnCamera<&LxResetFrameCount>::Call, "Reset Frame Count");
}

}  // namespace

// Each call below adds names in turn, so this order is the order of the module namespace.
// LxStringList is bound first, before any function that returns it.
PYBIND11_MODULE(pyLentaraSDK, m) {
    // Binding the opaque vector makes LxDiscoverCameraDevices return an LxStringList with
    // list-style indexing; without it, that return would fail to convert.
    py::bind_vector<std::vector<std::string>>(m, "LxStringList");
    RegisterLeadingEnums(m);
    RegisterFormat(m);
    RegisterHeaders(m);
    RegisterTrailingEnums(m);
    // The text help() shows for the module, and the only place its threading and fork rules are
    // given to users.
    m.doc() = R"(Python bindings for LentaraSDK

Processes, threads and fork
---------------------------
Every function lets go of the interpreter lock while it runs: while one thread waits for a
frame (or copies it into its array), starts or stops a stream, opens or closes a camera,
discovers, upgrades firmware, transfers registers or loads a profile, the other Python threads
run. The calls on one camera object take turns: each holds a lock of that object for its whole
length, so threads sharing a camera each get whole frames, and a call waits for the one before
it (a grab for up to its timeout). Calls on different camera objects, grabs included, run in
parallel, the first grabs of the process too. A progress callable of an upgrade is called on
the upgrading thread, which takes the interpreter lock back for it.

multiprocessing's 'spawn' and 'forkserver' start methods are the safe ones for streaming: their
children start without the parent's threads and GStreamer state, and may do anything.

A child made by os.fork() or the 'fork' start method:

- streams only on a GLib older than 2.75.3. From 2.75.3 on (2.76 and later), GLib makes the
  threads of its shared pool, which GStreamer's state changes use, in one thread of its own that
  the child does not have: in a child of a process that had built a capture pipeline,
  LxStartStreaming fails at once with a message that names 'spawn' and 'forkserver' (exec);
- on an older GLib, may open, stream, grab from and close cameras of its own (new camera objects
  it gets from LxInitialCameraDevice); a start there still fails after 3 s when a pipeline of the
  parent had changed state just before the fork (GLib keeps the thread that made the change
  waiting for more work for a while, and the child inherits the wait without the thread), and it
  may, rarely, hang when a parent thread held one of GLib's or GStreamer's internal locks at the
  very moment of the fork;
- must not use a camera the parent had open at the fork (its stream runs in the parent): a grab
  from it fails at once with LX_OTHER_ERROR, and a child that closes or drops such a camera, or
  ends normally and so frees it, lets go of it without stopping it; the parent's stream goes on.)";
    // numpy's C interface is looked up once, under a lock of its own that the lookup holds while
    // it imports numpy (letting other threads run). Done at import, before the host's threads
    // grab: a child forked while a thread was inside the lookup would wait for that lock for
    // ever at its first grab.
    py::dtype::of<uint8_t>();
    // Called once at import, after the numpy lookup and before any function that takes a call lock
    // is registered.
    CallLock::PrepareForFork();
    // The three camera-less functions come before the LxCamera class in the namespace.
    RegisterLoggerFunctions(m);
    // Cameras of every family are this one class; Python references share the library's camera.
    py::class_<pylentara::CameraHandle>(m, "LxCamera");
    // Registered last. The caster names the camera type LxCamera in these functions' signatures,
    // and the class above has no constructor, so Python gets cameras only from
    // LxInitialCameraDevice.
    RegisterCameraFunctions(m);
}
