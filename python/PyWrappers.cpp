/*
 * Adapts the library's functions to Python. Functions that fill out-parameters become functions
 * returning tuples, most with the library's status first. Fixed-size header fields become str or
 * bytes. A grabbed frame goes into malloc'd memory that a numpy array takes over through a
 * capsule. An optional Python callable becomes a progress callback that takes the interpreter lock
 * back for each call. KeepCaptureResultMembers must run at import, when the LX_CAPTURE_RESULT enum
 * is built; CaptureResultMember later hands out new references to the members it stored.
 */
#include "python/PyWrappers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <LentaraSDK/LentaraSDK.h>

namespace pylentara {

namespace {

// Calls an interface function of the shape int(camera, Out&) with a value-initialised out-value
// (0, the empty string, the enum member 0) and returns (status, out-value as Result).
template <typename Out, typename Result = Out>
std::tuple<int, Result> WithOneOut(int (*function)(std::shared_ptr<LxCamera>, Out&),
                                   Camera camera) {
    // Value-initialised, so a function that fails without writing gives 0, the empty string or the
    // enum member whose value is 0; the value is returned whatever the status.
    Out value{};
    const int status = function(std::move(camera), value);
    // Result differs from Out only for gain and exposure: a uint8_t gain of 200 comes back as the
    // int64_t 200.
    return {status, static_cast<Result>(value)};
}

// The grab's starting result, and the one reported in place of a success whose size does not fit
// the buffer.
constexpr int kOtherError = static_cast<int>(LX_CAPTURE_RESULT::LX_OTHER_ERROR);

// The frame buffer comes from malloc and may be moved by realloc, so it is released with free, as
// the capsule in PyLxGetImage also does.
struct FreeDeleter {
    void operator()(uint8_t* memory) const { std::free(memory); }
};

// The ISP reads report -1 with zeros on any failure, and 0 (never another non-negative status)
// with the values widened with their sign.
int IspStatus(int status) {
    // For example, -5 becomes -1, while 0 and 3 both become 0.
    return status < 0 ? -1 : 0;
}

}  // namespace

// The names vector is moved into the tuple and reaches Python as the opaque LxStringList; the
// count is the library's return value as it is.
std::tuple<int, std::vector<std::string>> PyLxDiscoverCameraDevices() {
    std::vector<std::string> names;
    const int count = LxDiscoverCameraDevices(names);
    return {count, std::move(names)};
}

std::tuple<int, std::string> PyLxGetDeviceName(Camera camera) {
    return WithOneOut(&LxGetDeviceName, std::move(camera));
}

std::tuple<int, std::string> PyLxGetDevicePath(Camera camera) {
    return WithOneOut(&LxGetDevicePath, std::move(camera));
}

std::tuple<int, LX_CAMERA_INTERFACE_TYPE> PyLxGetDeviceInterfaceType(Camera camera) {
    return WithOneOut(&LxGetDeviceInterfaceType, std::move(camera));
}

std::tuple<int, std::string> PyLxGetHardwareID(Camera camera) {
    return WithOneOut(&LxGetHardwareID, std::move(camera));
}

std::tuple<int, LX_USB_DEVICE_SPEED> PyLxGetUSBDeviceSpeed(Camera camera) {
    return WithOneOut(&LxGetUSBDeviceSpeed, std::move(camera));
}

// LxFormat is not opaque, so this vector becomes a new Python list of LxFormat objects.
std::tuple<int, std::vector<LxFormat>> PyLxGetFormatList(Camera camera) {
    std::vector<LxFormat> formats;
    const int status = LxGetFormatList(std::move(camera), formats);
    return {status, std::move(formats)};
}

std::tuple<int, std::string> PyLxGetUSBFirmwareVersion(Camera camera) {
    return WithOneOut(&LxGetUSBFirmwareVersion, std::move(camera));
}

std::tuple<int, std::string> PyLxGetZEMSFirmwareVersion(Camera camera) {
    return WithOneOut(&LxGetZEMSFirmwareVersion, std::move(camera));
}

std::tuple<int, std::string> PyLxGetSensorUniqueID(Camera camera) {
    return WithOneOut(&LxGetSensorUniqueID, std::move(camera));
}

std::tuple<int, std::string> PyLxGetKMRProfileConfig(Camera camera) {
    return WithOneOut(&LxGetKMRProfileConfig, std::move(camera));
}

std::tuple<int, uint16_t> PyLxGetThroughPut(Camera camera) {
    return WithOneOut(&LxGetThroughPut, std::move(camera));
}

// The library fills a uint8_t, which is widened to int64_t for the tuple.
std::tuple<int, int64_t> PyLxGetCurrentGain(Camera camera) {
    return WithOneOut<uint8_t, int64_t>(&LxGetCurrentGain, std::move(camera));
}

std::tuple<int, uint8_t> PyLxGetMaxFPS(Camera camera) {
    return WithOneOut(&LxGetMaxFPS, std::move(camera));
}

std::tuple<int, uint8_t> PyLxGetFrameCount(Camera camera) {
    return WithOneOut(&LxGetFrameCount, std::move(camera));
}

// The library fills a uint32_t, which is widened to int64_t.
std::tuple<int, int64_t> PyLxGetCurrentExposure(Camera camera) {
    return WithOneOut<uint32_t, int64_t>(&LxGetCurrentExposure, std::move(camera));
}

std::tuple<int, LX_KMR_PROFILE_FLAG> PyLxGetKMRProfileFlag(Camera camera) {
    return WithOneOut(&LxGetKMRProfileFlag, std::move(camera));
}

std::tuple<int, float> PyLxGetTimestamp(Camera camera) {
    return WithOneOut(&LxGetTimestamp, std::move(camera));
}

std::tuple<int, uint16_t> PyLxAP1302I2CRead(Camera camera, uint16_t reg) {
    // Stays 0 when the read fails without writing.
    uint16_t value = 0;
    const int status = LxAP1302I2CRead(std::move(camera), reg, value);
    return {status, value};
}

std::tuple<int, uint16_t> PyLxAP1302SensorRegisterRead(Camera camera, uint16_t sensorId,
                                                       uint16_t reg) {
    uint16_t value = 0;
    const int status = LxAP1302SensorRegisterRead(std::move(camera), sensorId, reg, value);
    return {status, value};
}

std::tuple<int, int64_t, int32_t> PyLxGetUVCImageProcessing(Camera camera,
                                                            LX_UVC_IMAGE_PROPERTIES property) {
    // The library's out-parameters are long; each is widened to int64_t for the tuple, and each
    // stays 0 unless written.
    long value = 0;
    int autoFlag = 0;
    const int status = LxGetUVCImageProcessing(std::move(camera), property, value, autoFlag);
    return {status, value, autoFlag};
}

std::tuple<int, int64_t, int64_t, int64_t, int64_t> PyLxGetUVCImageProcessingRange(
    Camera camera, LX_UVC_IMAGE_PROPERTIES property) {
    long minimum = 0;
    long maximum = 0;
    long step = 0;
    long defaultValue = 0;
    const int status = LxGetUVCImageProcessingRange(std::move(camera), property, minimum, maximum,
                                                    step, defaultValue);
    return {status, minimum, maximum, step, defaultValue};
}

std::tuple<int, int64_t, int64_t> PyLxGetISPImageProcessing(Camera camera,
                                                            LX_ISP_IMAGE_PROPERTIES property) {
    int value = 0;
    int autoFlag = 0;
    // Any negative status becomes -1 and any other becomes 0, so Python only ever sees those two.
    const int status =
        IspStatus(LxGetISPImageProcessing(std::move(camera), property, value, autoFlag));
    if (status < 0) {
        // On failure the values are replaced by zeros even if the library wrote some of them.
        return {status, 0, 0};
    }
    return {status, value, autoFlag};
}

std::tuple<int, int64_t, int64_t, int64_t, int64_t> PyLxGetISPImageProcessingRange(
    Camera camera, LX_ISP_IMAGE_PROPERTIES property) {
    int minimum = 0;
    int maximum = 0;
    int step = 0;
    int defaultValue = 0;
    // Same status rule as the single-value ISP read: -1 with four zeros, or 0 with the values the
    // library wrote.
    const int status = IspStatus(LxGetISPImageProcessingRange(std::move(camera), property, minimum,
                                                              maximum, step, defaultValue));
    if (status < 0) {
        return {status, 0, 0, 0, 0};
    }
    return {status, minimum, maximum, step, defaultValue};
}

std::tuple<int, uint16_t> PyLxGenericI2CRead(Camera camera, uint8_t address, uint8_t regLength,
                                             uint16_t reg, uint16_t length) {
    // The interface takes no capacity: the wrapper's buffer bounds what it may be asked to read.
    uint8_t buffer[kI2CReadBufferSize] = {};
    // The buffer's size goes to the checked read as its capacity, alongside the length asked for.
    const int status = LxGenericI2CReadChecked(std::move(camera), address, regLength, reg, length,
                                               buffer, sizeof buffer);
    // The first two bytes make one big-endian value: bytes 0x12, 0x34 give 0x1234. A one-byte read
    // leaves the second byte zero, so 0xAB gives 0xAB00.
    return {status, static_cast<uint16_t>(buffer[0] << 8 | buffer[1])};
}

int PyLxGenericI2CWrite(Camera camera, uint8_t address, uint8_t regLength, uint16_t reg,
                        uint16_t length, uint8_t data) {
    // Only one data byte comes from Python; it is placed first and the rest of the buffer is zero.
    uint8_t buffer[kI2CWriteBufferSize] = {data};
    return LxGenericI2CWriteChecked(std::move(camera), address, regLength, reg, length, buffer,
                                    sizeof buffer);
}

std::tuple<int, std::string, std::unique_ptr<LxHeaderV2>> PyLxGetBootdataHeaderV2FromFile(
    std::string path) {
    // Allocated before the call, so the header is returned, and owned by Python, even when the
    // status reports a failure.
    auto header = std::make_unique<LxHeaderV2>();
    const int status = LxGetBootdataHeaderV2FromFile(path, header);
    // The path argument comes back unchanged as the tuple's second element.
    return {status, std::move(path), std::move(header)};
}

std::tuple<int, std::string, std::unique_ptr<LxHeaderV3>> PyLxGetBootdataHeaderV3FromFile(
    std::string path) {
    auto header = std::make_unique<LxHeaderV3>();
    const int status = LxGetBootdataHeaderV3FromFile(path, header);
    return {status, std::move(path), std::move(header)};
}

std::tuple<int, std::unique_ptr<LxHeaderV2>> PyLxGetBootdataHeaderV2(Camera camera) {
    auto header = std::make_unique<LxHeaderV2>();
    const int status = LxGetBootdataHeaderV2(std::move(camera), header);
    return {status, std::move(header)};
}

std::tuple<int, std::unique_ptr<LxHeaderV3>> PyLxGetBootdataHeaderV3(Camera camera) {
    auto header = std::make_unique<LxHeaderV3>();
    const int status = LxGetBootdataHeaderV3(std::move(camera), header);
    return {status, std::move(header)};
}

namespace {

// The members of LX_CAPTURE_RESULT by result code (0 down to -4), each a reference that is never
// given back: the module is never unloaded, and a reference dropped at exit would be dropped
// after the interpreter is gone.
constexpr int kCaptureResults = 5;
// Slot i holds the member with code -i; a slot stays null if no member has that code.
std::array<PyObject*, kCaptureResults> s_captureResultMembers{};

}  // namespace

void KeepCaptureResultMembers(const py::handle& enumType) {
    // Walks every member of the enum; it must run after all the .value calls, because members
    // added later are never seen.
    for (const auto& entry : enumType.attr("__members__").cast<py::dict>()) {
        const int code = entry.second.attr("value").cast<int>();
        // Only codes 0 to -4 fit a slot. A member with value -2 goes to slot 2, while a positive
        // value or -5 is skipped.
        if (code <= 0 && -code < kCaptureResults) {
            // Borrowing and then releasing leaves this pointer owning one strong reference, kept
            // for the life of the process.
            s_captureResultMembers[static_cast<size_t>(-code)] =
                py::reinterpret_borrow<py::object>(entry.second).release().ptr();
        }
    }
}

PyObject* CaptureResultMember(LX_CAPTURE_RESULT value) {
    const int code = static_cast<int>(value);
    // Codes outside 0 to -4 give nullptr, as does a slot that was never filled.
    if (code > 0 || -code >= kCaptureResults) {
        return nullptr;
    }
    PyObject* member = s_captureResultMembers[static_cast<size_t>(-code)];
    // The caller gets a new reference; Py_XINCREF leaves a null slot alone.
    Py_XINCREF(member);
    return member;
}

std::tuple<CaptureResult, py::array_t<uint8_t>> PyLxGetImage(CameraCall camera, uint16_t timeout,
                                                             LxFormat format) {
    constexpr int kSuccess = static_cast<int>(LX_CAPTURE_RESULT::LX_SUCCESS);
    // Three bytes per pixel, counted in size_t: a 1920×1080 format asks for 6,220,800 bytes. A
    // zero width or height gives 0, and the grab is then called with a null buffer.
    const size_t capacity = size_t{format.width} * format.height * 3;
    // The array's own memory, filled by the capture and handed to numpy as it is. Uninitialised:
    // only the bytes the frame fills are ever shown.
    std::unique_ptr<uint8_t, FreeDeleter> buffer;
    if (capacity > 0) {
        buffer.reset(static_cast<uint8_t*>(std::malloc(capacity)));
        if (!buffer) {
            throw std::bad_alloc();
        }
    }
    int size = 0;
    // Stays LX_OTHER_ERROR only if the grab never sets it.
    int result = kOtherError;
    {
        // The interpreter lock is let go before waiting for the call lock, so other threads run
        // even while this one waits behind another grab. The guard is destroyed first, so the call
        // lock is freed before the interpreter lock is taken back.
        py::gil_scoped_release released;
        CallLockGuard guard(camera.lock.get());
        // The public grab's checks, with the grab that knows the buffer's size.
        result =
            LxGetImageChecked(std::move(camera.camera), buffer.get(), capacity, &size, timeout);
    }
    // A size outside 0..capacity counts as a failure. A success claiming 7,000,000 bytes into
    // 6,220,800 gives LX_OTHER_ERROR with an empty array; any other failure keeps its own code.
    // The buffer is freed as the function returns.
    if (result != kSuccess || size < 0 || static_cast<size_t>(size) > capacity) {
        return {{static_cast<LX_CAPTURE_RESULT>(result == kSuccess ? kOtherError : result)},
                py::array_t<uint8_t>(0)};
    }
    if (size == 0) {
        // A successful empty frame gives a zero-length array, and the buffer is freed by its
        // unique_ptr.
        return {{LX_CAPTURE_RESULT::LX_SUCCESS}, py::array_t<uint8_t>(0)};
    }
    // A frame that leaves most of the buffer unused (a compressed one) gives the rest back; the
    // C library shrinks a block in place. A raw frame keeps its buffer: shrinking every frame
    // makes the C library map and fault in fresh pages for each one, which costs more than
    // the copy.
    if (static_cast<size_t>(size) * 2 < capacity) {
        // With a 6,220,800-byte buffer, a 400,000-byte frame is trimmed, since 800,000 <
        // 6,220,800. If realloc fails, the old block is still valid and is kept.
        if (void* trimmed = std::realloc(buffer.get(), static_cast<size_t>(size))) {
            // realloc has already freed or moved the old block, so the unique_ptr must drop it
            // without freeing before taking the new one.
            buffer.release();
            buffer.reset(static_cast<uint8_t*>(trimmed));
        }
    }
    uint8_t* data = buffer.get();
    // The capsule takes over the block and the array holds the capsule, so the memory is freed
    // when the last array using it goes away; data is read before release empties the pointer.
    py::capsule owner(buffer.release(), [](void* memory) { std::free(memory); });
    return {{LX_CAPTURE_RESULT::LX_SUCCESS},
            py::array_t<uint8_t>(static_cast<py::ssize_t>(size), data, owner)};
}

std::function<void(int)> MakeProgressCallback(const std::optional<py::function>& progress,
                                              const char* context) {
    // Without a callable, an empty std::function is passed on.
    if (!progress) {
        return {};
    }
    // The callable by address: copies of the callback, made without the interpreter lock, must
    // not touch its reference count.
    const py::function* callable = &*progress;
    // Captures the caller's optional by address, so that optional must outlive every call of the
    // callback; in both upgrade wrappers it is their own parameter.
    return [callable, context](int percent) {
        // Each progress call retakes the interpreter lock on the upgrading thread.
        py::gil_scoped_acquire acquired;
        try {
            (*callable)(percent);
        } catch (py::error_already_set& error) {
            // An exception from the callable is reported as unraisable with this context, such as
            // "LxUpgradeFX3FW progress", instead of leaving the library through a C++ frame.
            error.discard_as_unraisable(context);
        }
    };
}

int PyLxUpgradeFX3FW(LX_FX3_FW_TARGET target, std::string path,
                     std::optional<py::function> progress) {
    // Built while the interpreter lock is still held, before the release below.
    std::function<void(int)> callback = MakeProgressCallback(progress, "LxUpgradeFX3FW progress");
    py::gil_scoped_release released;
    return LxUpgradeFX3FW(target, std::move(path), std::move(callback));
}

int PyLxUpgradeSensorFW(CameraCall camera, std::string path, std::optional<py::function> progress) {
    std::function<void(int)> callback =
        MakeProgressCallback(progress, "LxUpgradeSensorFW progress");
    py::gil_scoped_release released;
    // The call lock is taken only after the interpreter lock is let go, as in the grab, and is
    // held for the whole upgrade.
    CallLockGuard guard(camera.lock.get());
    return LxUpgradeSensorFW(std::move(camera.camera), std::move(path), std::move(callback));
}

std::string ProductNameText(const std::array<char, 64>& field) {
    // Stops at the first zero byte: "CAM" followed by zeros gives "CAM". Sixty-four non-zero bytes
    // give all 64.
    const void* end = std::memchr(field.data(), '\0', field.size());
    const size_t length = end != nullptr
                              ? static_cast<size_t>(static_cast<const char*>(end) - field.data())
                              : field.size();
    return std::string(field.data(), length);
}

std::string FirmwareVersionText(const std::array<uint8_t, 2>& field) {
    char text[8];
    // Each byte is printed as at least two decimal digits: bytes 1 and 12 give "0112", and 123 and
    // 4 give "12304". Eight chars hold even "255255" and its terminator.
    std::snprintf(text, sizeof(text), "%02u%02u", unsigned{field[0]}, unsigned{field[1]});
    return text;
}

}  // namespace pylentara
