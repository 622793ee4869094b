// The camera class of any V4L2 camera: forwards capture to the streamer, finds the USB hardware
// id and bus speed of USB cameras, and reads and writes the standard UVC image controls.
#pragma once

#include <cstdint>
#include <string>

#include "camera/cameras/LxCamera.h"
#include "foundation/LxLogger.h"
#include "foundation/UsbIdentity.h"

// The V4L2 control behind a UVC image property; every value without one (brightness included)
// gives V4L2_CID_BRIGHTNESS.
uint32_t PropIdToV4L2Control(LX_UVC_IMAGE_PROPERTIES property);

// Whether a USB device's port path ("/usb1/1-2/1-2.3") names folders of a node's sysfs path,
// ending at a folder boundary: "/usb1/1-1" is part of "/usb1/1-1/1-1:1.0/..." but not of
// "/usb1/1-10/1-10:1.0/...".
bool PortPathInSysfsPath(const std::string& sysfsPath, const std::string& portPath);

class LxGenericCamera : public LxCamera {
public:
    // Looks up the hardware id and the USB speed of a USB camera; a vendor or model id that is
    // not a 16-bit hexadecimal number throws std::invalid_argument or std::out_of_range.
    explicit LxGenericCamera(cameraInfo info);

    int GetFormatList(std::vector<LxFormat>& list) override;
    int GetImage(uint8_t* buffer, int* size, uint16_t timeout) override;
    int SetFormat(LxFormat format) override;
    int StartStreaming() override;
    int StopStreaming() override;
    int GetImageChecked(uint8_t* buffer, size_t capacity, int* size, uint16_t timeout) override;

    // "vid_XXXX&pid_YYYY" of a USB camera as udev gives the ids; empty when not found or not USB.
    std::string GetHardwareID() const;
    // 0 with the speed; -1 (speed untouched) when the camera is not USB or its speed is unknown.
    int GetUSBDeviceSpeed(LX_USB_DEVICE_SPEED& speed) const;

    int GetUVCImageProcessing(LX_UVC_IMAGE_PROPERTIES property, long& value, int& autoFlag);
    int SetUVCImageProcessing(LX_UVC_IMAGE_PROPERTIES property, long value, int autoFlag);
    int GetUVCImageProcessingRange(LX_UVC_IMAGE_PROPERTIES property, long& minimum, long& maximum,
                                   long& step, long& defaultValue);

protected:
    void GetUSBHardwareIDPrivate();
    int GetUSBDeviceSpeedPrivate();

    int m_usbSpeed = static_cast<int>(LX_USB_DEVICE_SPEED::USB_DEVICE_SPEED_UNKNOWN);
    std::string m_hardwareId;
    uint16_t m_vendorId = 0;
    uint16_t m_productId = 0;

private:
    bool IsUSB() const;
    // The streamer of an open camera; null (logged in the caller's name) while the camera is
    // closed.
    CameraStreamer* OpenStreamer(LxLogSite site = {}) const;
    // The control operations fail like a refusing device while the camera is closed.
    int GetControl(v4l2_control& control);
    int SetControl(v4l2_control& control);
    int QueryControl(v4l2_queryctrl& query);
};
