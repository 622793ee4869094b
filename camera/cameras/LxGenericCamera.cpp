/*
 * Implements the V4L2 camera. The constructor fills the USB hardware id and the vendor and product
 * ids, then the bus speed. Capture calls forward to the streamer made by Open. The UVC image calls
 * translate a property to a V4L2 control and go through the control channel. Every capture and
 * control call first checks that the camera is open; a closed camera falls back to the base
 * class's failing results. The UVC image calls also refuse any camera that is not on USB.
 */
#include "camera/cameras/LxGenericCamera.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "camera/formats/UVCPropertyControls.h"
#include "foundation/LxLogger.h"

namespace {

// Negative values are taken as large unsigned ones, so they fail the same check.
bool IsUVCProperty(LX_UVC_IMAGE_PROPERTIES property) {
    // The range is inclusive: every property number from 0 through UVC_IMAGE_FOCUS passes.
    return static_cast<unsigned>(property) <=
           static_cast<unsigned>(LX_UVC_IMAGE_PROPERTIES::UVC_IMAGE_FOCUS);
}

}  // namespace

uint32_t PropIdToV4L2Control(LX_UVC_IMAGE_PROPERTIES property) {
    const int number = static_cast<int>(property);
    // The table is indexed by the property's number. Numbers rejected by IsUVCPropertyNumber map
    // to V4L2_CID_BRIGHTNESS instead of failing, so callers check the property first, as the UVC
    // calls below do.
    return IsUVCPropertyNumber(number) ? kUVCPropertyControls[static_cast<size_t>(number)]
                                       : V4L2_CID_BRIGHTNESS;
}

LxGenericCamera::LxGenericCamera(cameraInfo info) : LxCamera(std::move(info)) {
    // Order matters: the speed lookup passes the vendor and product ids stored by the hardware-id
    // lookup. Reversed, it would search with both ids still 0.
    GetUSBHardwareIDPrivate();
    GetUSBDeviceSpeedPrivate();
}

bool LxGenericCamera::IsUSB() const {
    return m_cameraInfo.interfaceType == static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_USB);
}

void LxGenericCamera::GetUSBHardwareIDPrivate() {
    if (!IsUSB()) {
        return;
    }
    UsbHardwareId id;
    // When the lookup fails, all three fields keep their defaults: empty text and ids of 0.
    if (ReadUsbHardwareId(m_cameraInfo.devicePath, id)) {
        m_hardwareId = id.text;
        m_vendorId = id.vendorId;
        m_productId = id.productId;
    }
}

int LxGenericCamera::GetUSBDeviceSpeedPrivate() {
    if (!IsUSB()) {
        return -1;
    }
    // `speed` starts as the stored value, and whatever the reader leaves in it is stored back
    // whether or not the read succeeds. The reader's result is returned unchanged.
    LX_USB_DEVICE_SPEED speed = static_cast<LX_USB_DEVICE_SPEED>(m_usbSpeed);
    const int result = ReadUsbDeviceSpeed(m_cameraInfo.devicePath, m_vendorId, m_productId, speed);
    m_usbSpeed = static_cast<int>(speed);
    return result;
}

std::string LxGenericCamera::GetHardwareID() const {
    return IsUSB() ? m_hardwareId : std::string();
}

int LxGenericCamera::GetUSBDeviceSpeed(LX_USB_DEVICE_SPEED& speed) const {
    // An unknown speed counts as failure, so a 0 return always comes with a known speed.
    if (!IsUSB() || m_usbSpeed == static_cast<int>(LX_USB_DEVICE_SPEED::USB_DEVICE_SPEED_UNKNOWN)) {
        return -1;
    }
    speed = static_cast<LX_USB_DEVICE_SPEED>(m_usbSpeed);
    return 0;
}

CameraStreamer* LxGenericCamera::OpenStreamer(LxLogSite site) const {
    // The camera is closed until Open sets m_streamer, and again after Close resets it; the error
    // goes to the caller's log site.
    if (!m_streamer) {
        LxLogAt(spdlog::level::err, site, "Camera not open, please call LxOpen first: {}",
                m_cameraInfo.devicePath);
    }
    return m_streamer.get();
}

int LxGenericCamera::GetFormatList(std::vector<LxFormat>& list) {
    CameraStreamer* streamer = OpenStreamer();
    // On a closed camera this returns LxCamera's -1. GetImage and GetImageChecked return
    // LX_OTHER_ERROR the same way.
    return streamer != nullptr ? streamer->GetFormatList(list) : LxCamera::GetFormatList(list);
}

int LxGenericCamera::GetImage(uint8_t* buffer, int* size, uint16_t timeout) {
    CameraStreamer* streamer = OpenStreamer();
    return streamer != nullptr ? streamer->GetImage(buffer, size, timeout)
                               : LxCamera::GetImage(buffer, size, timeout);
}

int LxGenericCamera::GetImageChecked(uint8_t* buffer, size_t capacity, int* size,
                                     uint16_t timeout) {
    CameraStreamer* streamer = OpenStreamer();
    return streamer != nullptr ? streamer->GetImageChecked(buffer, capacity, size, timeout)
                               : LxCamera::GetImageChecked(buffer, capacity, size, timeout);
}

int LxGenericCamera::SetFormat(LxFormat format) {
    CameraStreamer* streamer = OpenStreamer();
    return streamer != nullptr ? streamer->SetFormat(format) : LxCamera::SetFormat(format);
}

int LxGenericCamera::StartStreaming() {
    CameraStreamer* streamer = OpenStreamer();
    return streamer != nullptr ? streamer->StartStreaming() : LxCamera::StartStreaming();
}

int LxGenericCamera::StopStreaming() {
    CameraStreamer* streamer = OpenStreamer();
    return streamer != nullptr ? streamer->StopStreaming() : LxCamera::StopStreaming();
}

int LxGenericCamera::GetControl(v4l2_control& control) {
    return m_control ? m_control->GetV4L2Control(&control) : -1;
}

int LxGenericCamera::SetControl(v4l2_control& control) {
    return m_control ? m_control->SetV4L2Control(&control) : -1;
}

int LxGenericCamera::QueryControl(v4l2_queryctrl& query) {
    return m_control ? m_control->QueryV4L2Control(&query) : -1;
}

int LxGenericCamera::GetUVCImageProcessing(LX_UVC_IMAGE_PROPERTIES property, long& value,
                                           int& autoFlag) {
    const int prop = static_cast<int>(property);
    if (!IsUVCProperty(property)) {
        LX_LOG_ERROR("GetUVCImageProcessing failed: PropID: {}", prop);
        return -1;
    }
    if (!IsUSB()) {
        LX_LOG_ERROR("GetUVCImageProcessing failed: Interface Type: {}",
                     m_cameraInfo.interfaceType);
        return -1;
    }
    LX_LOG_TRACE("GetUVCImageProcessing: PropID: {}", prop);
    const uint32_t id = PropIdToV4L2Control(property);
    // autoFlag is cleared first, so properties with no automatic mode report 0.
    autoFlag = 0;
    // White balance temperature takes the auto-white-balance control's value as the flag,
    // unchanged.
    if (id == V4L2_CID_WHITE_BALANCE_TEMPERATURE) {
        v4l2_control automatic{V4L2_CID_AUTO_WHITE_BALANCE, 0};
        if (GetControl(automatic) < 0) {
            LX_LOG_DEBUG("GetUVCImageProcessing failed: Auto White Balance: {}", autoFlag);
            return -1;
        }
        autoFlag = automatic.value;
    }
    if (id == V4L2_CID_EXPOSURE_ABSOLUTE) {
        v4l2_control automatic{V4L2_CID_EXPOSURE_AUTO, 0};
        if (GetControl(automatic) < 0) {
            LX_LOG_DEBUG("GetUVCImageProcessing failed: Auto Exposure: {}", autoFlag);
            return -1;
        }
        // Only V4L2_EXPOSURE_AUTO counts as automatic; manual and any priority mode give 0.
        autoFlag = automatic.value == V4L2_EXPOSURE_AUTO ? 1 : 0;
    }
    v4l2_control control{id, 0};
    // If this read fails after the flag read succeeded, autoFlag keeps the flag and `value` is
    // left untouched.
    if (GetControl(control) < 0) {
        LX_LOG_DEBUG("GetUVCImageProcessing failed: PropID: {}, Value: {}, Flag: {}", prop, value,
                     autoFlag);
        return -1;
    }
    // V4L2 reports a 32-bit value, widened into the caller's long.
    value = control.value;
    return 0;
}

int LxGenericCamera::SetUVCImageProcessing(LX_UVC_IMAGE_PROPERTIES property, long value,
                                           int autoFlag) {
    const int prop = static_cast<int>(property);
    if (!IsUVCProperty(property)) {
        LX_LOG_ERROR("SetUVCImageProcessing failed: PropID: {}", prop);
        return -1;
    }
    if (!IsUSB()) {
        LX_LOG_ERROR("SetUVCImageProcessing failed: Interface Type: {}",
                     m_cameraInfo.interfaceType);
        return -1;
    }
    // A V4L2 control holds 32 bits: a larger value would be written wrapped.
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
        LX_LOG_ERROR("SetUVCImageProcessing failed: PropID: {}, Value: {} is out of range", prop,
                     value);
        return -1;
    }
    LX_LOG_TRACE("SetUVCImageProcessing: PropID: {}, Value: {}, Flag: {}", prop, value, autoFlag);
    const uint32_t id = PropIdToV4L2Control(property);
    // The automatic switch goes out before the value, so the value lands on a device already in
    // the requested mode. A failed switch returns before the value is written.
    if (id == V4L2_CID_WHITE_BALANCE_TEMPERATURE) {
        v4l2_control automatic{V4L2_CID_AUTO_WHITE_BALANCE, autoFlag};
        if (SetControl(automatic) < 0) {
            LX_LOG_DEBUG("SetUVCImageProcessing failed: Auto White Balance: {}", autoFlag);
            return -1;
        }
    }
    if (id == V4L2_CID_EXPOSURE_ABSOLUTE) {
        // Any nonzero flag selects V4L2_EXPOSURE_AUTO; 0 selects manual.
        v4l2_control automatic{V4L2_CID_EXPOSURE_AUTO,
                               autoFlag != 0 ? V4L2_EXPOSURE_AUTO : V4L2_EXPOSURE_MANUAL};
        if (SetControl(automatic) < 0) {
            LX_LOG_DEBUG("SetUVCImageProcessing failed: Auto Exposure: {}", autoFlag);
            return -1;
        }
    }
    // The value is written even when automatic mode was just switched on; a device that refuses
    // it in that mode fails the call with automatic mode left on.
    v4l2_control control{id, static_cast<int32_t>(value)};
    if (SetControl(control) < 0) {
        LX_LOG_DEBUG("SetUVCImageProcessing failed: PropID: {}, Value: {}, Flag: {}", prop, value,
                     autoFlag);
        return -1;
    }
    return 0;
}

int LxGenericCamera::GetUVCImageProcessingRange(LX_UVC_IMAGE_PROPERTIES property, long& minimum,
                                                long& maximum, long& step, long& defaultValue) {
    const int prop = static_cast<int>(property);
    if (!IsUVCProperty(property)) {
        LX_LOG_ERROR("GetUVCImageProcessingRange failed: PropID: {}", prop);
        return -1;
    }
    if (!IsUSB()) {
        LX_LOG_DEBUG("GetUVCImageProcessingRange failed: Interface Type: {}",
                     m_cameraInfo.interfaceType);
        return -1;
    }
    // The query is zeroed, so only the id is set when it goes to the device.
    v4l2_queryctrl query{};
    query.id = PropIdToV4L2Control(property);
    // On failure the four outputs keep what the caller passed, which is what the debug line logs.
    if (QueryControl(query) < 0) {
        LX_LOG_DEBUG(
            "GetUVCImageProcessingRange failed: PropID: {}, Min: {}, Max: {}, Step: {}, Def: {}",
            prop, minimum, maximum, step, defaultValue);
        return -1;
    }
    // The 32-bit query fields are widened into the caller's longs.
    minimum = query.minimum;
    maximum = query.maximum;
    step = query.step;
    defaultValue = query.default_value;
    return 0;
}
