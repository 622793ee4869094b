// The identity of a USB camera as the system describes it (udev's ids, libusb's bus speed, the
// serial number in sysfs), read from its video node; shared by every discovery and camera class.
#pragma once

#include <cstdint>
#include <string>

#include <LentaraSDK/LentaraSDK.h>

struct UsbHardwareId {
    std::string text;  // "vid_XXXX&pid_YYYY", the ids as udev spells them
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

// The ids udev gives the device behind `node`; false (`id` untouched) when udev does not know the
// node or lacks either id. Throws std::out_of_range or std::invalid_argument for an id that is
// not a 16-bit hexadecimal number.
bool ReadUsbHardwareId(const std::string& node, UsbHardwareId& id);

// The ids the kernel gives the USB device of video node `videoIndex`: the "PRODUCT=" line of the
// uevent of the node's device in the sysfs class folder (normally /sys/class/video4linux), the
// kernel's "vendor/product/release" in hexadecimal without leading zeros ("4b4/4720/100" gives
// 0x04b4, 0x4720 and the text "vid_04b4&pid_4720"). False (`id` untouched) when the file or the
// line is missing or the first two fields are no 16-bit hexadecimal numbers.
bool ReadUsbProductLine(const std::string& video4linuxClass, int videoIndex, UsbHardwareId& id);

// The bus speed of the USB device with these ids whose port path lies on the sysfs path of
// `node`: 0 with `speed` set; -1 when the device is not found (`speed` then
// USB_DEVICE_SPEED_UNKNOWN) or udev or libusb cannot be asked (`speed` untouched).
int ReadUsbDeviceSpeed(const std::string& node, uint16_t vendorId, uint16_t productId,
                       LX_USB_DEVICE_SPEED& speed);

// The link speed the kernel gives the USB device behind `node` (its sysfs "speed" attribute, in
// Mbit/s: "1.5", "12", "480", "5000", "10000", ...); empty when the node is not on USB.
std::string ReadUsbSpeedAttribute(const std::string& node);

// The first line of the USB serial number file of video node `videoIndex` in the sysfs class
// folder (normally /sys/class/video4linux); empty when there is none.
std::string ReadUsbSerialNumber(const std::string& video4linuxClass, int videoIndex);

// Whether `portPath` ("/usbB/B-P1/B-P1.P2") names whole segments of `sysfsPath`, so that port
// 1-1 does not match a device on port 1-10.
bool PortPathInSysfsPath(const std::string& sysfsPath, const std::string& portPath);
