// The small functions between the Python registration and the library's interface: each calls
// one interface function with local out-values and returns them as a tuple (status first, then
// the out-values in the interface's parameter order), sizes the frame array, or adapts a Python
// progress callable. They take and return library-side values; pybind11 converts the tuples.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <LentaraSDK/LentaraSDK.h>
#include "python/PyCallLock.h"
#include "python/PyCameraHandle.h"

namespace pylentara {

namespace py = pybind11;

using Camera = std::shared_ptr<LxCamera>;

// The generic I2C wrappers' own buffers; a longer transfer is refused before the library.
constexpr uint16_t kI2CReadBufferSize = 8;
constexpr uint16_t kI2CWriteBufferSize = 1;

std::tuple<int, std::vector<std::string>> PyLxDiscoverCameraDevices();

std::tuple<int, std::string> PyLxGetDeviceName(Camera camera);
std::tuple<int, std::string> PyLxGetDevicePath(Camera camera);
std::tuple<int, LX_CAMERA_INTERFACE_TYPE> PyLxGetDeviceInterfaceType(Camera camera);
std::tuple<int, std::string> PyLxGetHardwareID(Camera camera);
std::tuple<int, LX_USB_DEVICE_SPEED> PyLxGetUSBDeviceSpeed(Camera camera);
std::tuple<int, std::vector<LxFormat>> PyLxGetFormatList(Camera camera);
std::tuple<int, std::string> PyLxGetUSBFirmwareVersion(Camera camera);
std::tuple<int, std::string> PyLxGetZEMSFirmwareVersion(Camera camera);
std::tuple<int, std::string> PyLxGetSensorUniqueID(Camera camera);
std::tuple<int, std::string> PyLxGetKMRProfileConfig(Camera camera);
std::tuple<int, uint16_t> PyLxGetThroughPut(Camera camera);
std::tuple<int, int64_t> PyLxGetCurrentGain(Camera camera);
std::tuple<int, uint8_t> PyLxGetMaxFPS(Camera camera);
std::tuple<int, uint8_t> PyLxGetFrameCount(Camera camera);
std::tuple<int, int64_t> PyLxGetCurrentExposure(Camera camera);
std::tuple<int, LX_KMR_PROFILE_FLAG> PyLxGetKMRProfileFlag(Camera camera);
std::tuple<int, float> PyLxGetTimestamp(Camera camera);
std::tuple<int, uint16_t> PyLxAP1302I2CRead(Camera camera, uint16_t reg);
std::tuple<int, uint16_t> PyLxAP1302SensorRegisterRead(Camera camera, uint16_t sensorId,
                                                       uint16_t reg);

std::tuple<int, int64_t, int32_t> PyLxGetUVCImageProcessing(Camera camera,
                                                            LX_UVC_IMAGE_PROPERTIES property);
std::tuple<int, int64_t, int64_t, int64_t, int64_t> PyLxGetUVCImageProcessingRange(
    Camera camera, LX_UVC_IMAGE_PROPERTIES property);
// A failed read is (-1, 0, 0) whatever the camera left in the out-values; success is status 0.
std::tuple<int, int64_t, int64_t> PyLxGetISPImageProcessing(Camera camera,
                                                            LX_ISP_IMAGE_PROPERTIES property);
std::tuple<int, int64_t, int64_t, int64_t, int64_t> PyLxGetISPImageProcessingRange(
    Camera camera, LX_ISP_IMAGE_PROPERTIES property);

// The value is the first two bytes read, big-endian. A length above the 8-byte buffer is refused
// with (-1, 0).
std::tuple<int, uint16_t> PyLxGenericI2CRead(Camera camera, uint8_t address, uint8_t regLength,
                                             uint16_t reg, uint16_t length);
// Writes the one byte `data`; a length above that one byte is refused with -1.
int PyLxGenericI2CWrite(Camera camera, uint8_t address, uint8_t regLength, uint16_t reg,
                        uint16_t length, uint8_t data);

std::tuple<int, std::string, std::unique_ptr<LxHeaderV2>> PyLxGetBootdataHeaderV2FromFile(
    std::string path);
std::tuple<int, std::string, std::unique_ptr<LxHeaderV3>> PyLxGetBootdataHeaderV3FromFile(
    std::string path);
// Not registered: the module offers the headers of files only.
std::tuple<int, std::unique_ptr<LxHeaderV2>> PyLxGetBootdataHeaderV2(Camera camera);
std::tuple<int, std::unique_ptr<LxHeaderV3>> PyLxGetBootdataHeaderV3(Camera camera);

// A grab's result as Python gets it: the member of the module's LX_CAPTURE_RESULT itself, the
// object `sdk.LX_SUCCESS` names, not a new copy of it. A grab returns one on every frame, and a
// copy is a new instance that pybind11 registers and unregisters each time.
struct CaptureResult {
    LX_CAPTURE_RESULT value;
};
// Keeps the enum's members for the caster below; called once, as the enum is registered.
void KeepCaptureResultMembers(const py::handle& enumType);
// The kept member of `value` (a new reference), or null for a value the enum does not name.
PyObject* CaptureResultMember(LX_CAPTURE_RESULT value);

// One frame as a one-dimensional uint8 array of the frame's byte count, copied once, straight
// from the capture into the array; empty when the result is not LX_SUCCESS. The array is
// allocated to width x height x 3 bytes of `format` (more than any raw or compressed frame of
// that size) and the capture refuses a larger frame, so nothing is written past it; the array
// shows the frame's bytes only, and a frame that fills less than half of its memory gives the
// rest back. The wait and the copy run without the interpreter lock, holding the camera's call
// lock, into memory that no Python object owns until the grab is over.
std::tuple<CaptureResult, py::array_t<uint8_t>> PyLxGetImage(CameraCall camera, uint16_t timeout,
                                                             LxFormat format);

// The upgrades' progress callback for a Python callable (none: no progress wanted), which the
// caller keeps alive for the whole upgrade. The upgrade runs without the interpreter lock; the
// callback takes it back to call the callable. An exception the callable raises is reported as
// unraisable under `context` and the upgrade goes on: it must not unwind through an upgrade in
// the middle of a write.
std::function<void(int)> MakeProgressCallback(const std::optional<py::function>& progress,
                                              const char* context);

// Without the interpreter lock (the sensor upgrade holding the camera's call lock).
int PyLxUpgradeFX3FW(LX_FX3_FW_TARGET target, std::string path,
                     std::optional<py::function> progress);
int PyLxUpgradeSensorFW(CameraCall camera, std::string path, std::optional<py::function> progress);

// Header fields that are not plain numbers.
std::string ProductNameText(const std::array<char, 64>& field);
std::string FirmwareVersionText(const std::array<uint8_t, 2>& field);

}  // namespace pylentara

namespace pybind11 {
namespace detail {

template <>
class type_caster<pylentara::CaptureResult> {
public:
    PYBIND11_TYPE_CASTER(pylentara::CaptureResult, const_name("LX_CAPTURE_RESULT"));
    // Results are returned only.
    bool load(handle, bool) { return false; }
    static handle cast(pylentara::CaptureResult result, return_value_policy policy, handle parent) {
        if (PyObject* member = pylentara::CaptureResultMember(result.value)) {
            return member;
        }
        return make_caster<LX_CAPTURE_RESULT>::cast(result.value, policy, parent);
    }
};

}  // namespace detail
}  // namespace pybind11
