// The public functions that find, make and drive cameras: each makes its call family's checks
// and hands the work to the camera.
#include <utility>

#include <LentaraSDK/LentaraSDK.h>
#include "camera/api/LxCallFamily.h"
#include "camera/cameras/LxCamera.h"
#include "camera/manager/LxCameraManager.h"
#include "camera/cameras/LxGenericCamera.h"
#include "foundation/LxLogger.h"

namespace {
// LX_OTHER_ERROR as an int: the result the two frame grabs below give Direct for an empty pointer
// or an escaped exception, in place of its default -1, so those refusals read as capture results.
constexpr int kOtherError = static_cast<int>(LX_CAPTURE_RESULT::LX_OTHER_ERROR);
}  // namespace

int LxDiscoverCameraDevices(std::vector<std::string>& devices) {
    // GetOrCreate makes the manager if there is none yet. The result is the number of devices
    // found, so an empty list gives 0 and only an exception gives -1; if the discovery throws, the
    // assignment never happens and `devices` keeps its old contents.
    return callfamily::CameraIndependent(__func__, -1, [&] {
        devices = m_cameraManager.GetOrCreate()->DiscoverCameraDevices();
        return static_cast<int>(devices.size());
    });
}

std::shared_ptr<LxCamera> LxInitialCameraDevice(int index) {
    // Kept in a named pointer because __func__ inside the lambda would name the lambda's call
    // operator, and the log line must name the public function.
    const char* function = __func__;
    return callfamily::CameraIndependent(
        function, std::shared_ptr<LxCamera>{}, [&]() -> std::shared_ptr<LxCamera> {
            // Get, unlike the GetOrCreate of discovery, is treated here as able to return an empty
            // pointer; that case is logged and gives an empty camera pointer instead of a camera.
            std::shared_ptr<LxCameraManager> manager = m_cameraManager.Get();
            if (!manager) {
                LxLogAt(spdlog::level::err, LxLogSite(function, __LINE__),
                        "No camera list yet, please call LxDiscoverCameraDevices first");
                return nullptr;
            }
            return manager->InitialCameraDevice(index);
        });
}

// ---- Record getters ----

int LxIsLentaraCamera(std::shared_ptr<LxCamera> camera) {
    return callfamily::RecordGetter(__func__, camera, [](const cameraInfo& info) {
        // Only these three product types give 0; any other gives -1, as does an empty pointer, so
        // -1 does not tell a foreign camera from a missing one.
        switch (static_cast<LX_CAMERA_PRODUCT_TYPE>(info.productType)) {
            case LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMS:
            case LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMI:
            case LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_OV5640:
                return 0;
            default:
                return -1;
        }
    });
}

int LxGetDevicePath(std::shared_ptr<LxCamera> camera, std::string& path) {
    // Each record getter writes its output only after the record was read; on an empty pointer it
    // returns -1, logs nothing and leaves the output untouched.
    return callfamily::RecordGetter(__func__, camera, [&](const cameraInfo& info) {
        path = info.devicePath;
        return 0;
    });
}

int LxGetDeviceName(std::shared_ptr<LxCamera> camera, std::string& name) {
    return callfamily::RecordGetter(__func__, camera, [&](const cameraInfo& info) {
        name = info.deviceName;
        return 0;
    });
}

int LxGetDeviceInterfaceType(std::shared_ptr<LxCamera> camera, LX_CAMERA_INTERFACE_TYPE& type) {
    return callfamily::RecordGetter(__func__, camera, [&](const cameraInfo& info) {
        // The record's int is cast to the enum unchecked, so a number without a named value passes
        // through as it is.
        type = static_cast<LX_CAMERA_INTERFACE_TYPE>(info.interfaceType);
        return 0;
    });
}

int LxGetDeviceProductType(std::shared_ptr<LxCamera> camera, LX_CAMERA_PRODUCT_TYPE& type) {
    return callfamily::RecordGetter(__func__, camera, [&](const cameraInfo& info) {
        type = static_cast<LX_CAMERA_PRODUCT_TYPE>(info.productType);
        return 0;
    });
}

// ---- Capture ----

int LxOpen(std::shared_ptr<LxCamera> camera) {
    // The capture calls return the camera's own result; the family adds only the empty-pointer
    // refusal and the exception guard.
    return callfamily::Direct(__func__, camera, [](LxCamera& c) { return c.Open(); });
}

int LxClose(std::shared_ptr<LxCamera> camera) {
    return callfamily::Direct(__func__, camera, [](LxCamera& c) { return c.Close(); });
}

int LxGetFormatList(std::shared_ptr<LxCamera> camera, std::vector<LxFormat>& formats) {
    return callfamily::Direct(__func__, camera,
                              [&](LxCamera& c) { return c.GetFormatList(formats); });
}

int LxSetFormat(std::shared_ptr<LxCamera> camera, LxFormat format) {
    return callfamily::Direct(__func__, camera, [&](LxCamera& c) { return c.SetFormat(format); });
}

int LxStartStreaming(std::shared_ptr<LxCamera> camera) {
    return callfamily::Direct(__func__, camera, [](LxCamera& c) { return c.StartStreaming(); });
}

int LxStopStreaming(std::shared_ptr<LxCamera> camera) {
    return callfamily::Direct(__func__, camera, [](LxCamera& c) { return c.StopStreaming(); });
}

int LxGetImage(std::shared_ptr<LxCamera> camera, uint8_t* buffer, int* size, uint16_t timeout) {
    // This form carries no buffer capacity; LxGetImageChecked is the form that does and refuses a
    // frame that does not fit.
    return callfamily::Direct(
        __func__, camera, [&](LxCamera& c) { return c.GetImage(buffer, size, timeout); },
        kOtherError);
}

int LxGetImageFd(std::shared_ptr<LxCamera> camera, int* fd, uint16_t timeout) {
    return callfamily::Direct(
        __func__, camera, [&](LxCamera& c) { return c.GetImageFd(fd, timeout); }, kOtherError);
}

int LxReleaseImageFd(std::shared_ptr<LxCamera> camera, int fd) {
    // Unlike the two grabs, releasing keeps Direct's default -1 for refusals.
    return callfamily::Direct(__func__, camera, [&](LxCamera& c) { return c.ReleaseImageFd(fd); });
}

// ---- UVC cameras ----

int LxGetUVCImageProcessing(std::shared_ptr<LxCamera> camera, LX_UVC_IMAGE_PROPERTIES property,
                            long& value, int& autoFlag) {
    // The UVC family needs an LxGenericCamera on the USB interface; any other camera gives -1 with
    // a log naming the device and this function.
    return callfamily::UVC(__func__, camera, [&](LxGenericCamera& c) {
        return c.GetUVCImageProcessing(property, value, autoFlag);
    });
}

int LxSetUVCImageProcessing(std::shared_ptr<LxCamera> camera, LX_UVC_IMAGE_PROPERTIES property,
                            long value, int autoFlag) {
    return callfamily::UVC(__func__, camera, [&](LxGenericCamera& c) {
        return c.SetUVCImageProcessing(property, value, autoFlag);
    });
}

int LxGetUVCImageProcessingRange(std::shared_ptr<LxCamera> camera, LX_UVC_IMAGE_PROPERTIES property,
                                 long& minimum, long& maximum, long& step, long& defaultValue) {
    return callfamily::UVC(__func__, camera, [&](LxGenericCamera& c) {
        return c.GetUVCImageProcessingRange(property, minimum, maximum, step, defaultValue);
    });
}

int LxGetUSBDeviceSpeed(std::shared_ptr<LxCamera> camera, LX_USB_DEVICE_SPEED& speed) {
    return callfamily::UVC(__func__, camera,
                           [&](LxGenericCamera& c) { return c.GetUSBDeviceSpeed(speed); });
}

int LxGetHardwareID(std::shared_ptr<LxCamera> camera, std::string& id) {
    return callfamily::UVC(__func__, camera, [&](LxGenericCamera& c) {
        id = c.GetHardwareID();
        // An empty hardware ID counts as failure: the result is -1, yet `id` has still been set to
        // the empty string.
        return id.empty() ? -1 : 0;
    });
}
