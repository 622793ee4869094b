#include "camera/cameras/LxGenericCamera.h"

#include <sys/stat.h>

#include <array>
#include <map>
#include <stdexcept>
#include <utility>

#include <libudev.h>
#include <libusb-1.0/libusb.h>

#include "foundation/LxLogger.h"

namespace {

constexpr size_t kMaxPortNumbers = 7;

struct UdevUnref {
    void operator()(udev* context) const { udev_unref(context); }
};
struct UdevDeviceUnref {
    void operator()(udev_device* device) const { udev_device_unref(device); }
};
using UdevContext = std::unique_ptr<udev, UdevUnref>;
using UdevDevice = std::unique_ptr<udev_device, UdevDeviceUnref>;

struct LibusbExit {
    void operator()(libusb_context* context) const { libusb_exit(context); }
};
using LibusbContext = std::unique_ptr<libusb_context, LibusbExit>;

// The device list of a libusb context; freeing it drops the references it holds.
class LibusbDeviceList {
public:
    explicit LibusbDeviceList(libusb_context* context) {
        ssize_t count = libusb_get_device_list(context, &m_list);
        m_count = count > 0 ? static_cast<size_t>(count) : 0;
    }
    ~LibusbDeviceList() {
        if (m_list != nullptr) {
            libusb_free_device_list(m_list, 1);
        }
    }
    LibusbDeviceList(const LibusbDeviceList&) = delete;
    LibusbDeviceList& operator=(const LibusbDeviceList&) = delete;

    libusb_device* const* begin() const { return m_list; }
    libusb_device* const* end() const { return m_list + m_count; }

private:
    libusb_device** m_list = nullptr;
    size_t m_count = 0;
};

// The udev device of a device node, by its device number; empty when there is none.
UdevDevice UdevDeviceOfNode(udev* context, const std::string& node) {
    struct stat status {};
    if (stat(node.c_str(), &status) != 0) {
        return nullptr;
    }
    char type;
    if (S_ISBLK(status.st_mode)) {
        type = 'b';
    } else if (S_ISCHR(status.st_mode)) {
        type = 'c';
    } else {
        return nullptr;
    }
    return UdevDevice(udev_device_new_from_devnum(context, type, status.st_rdev));
}

// The node's device path below /sys, as udev knows it (the kernel's path of the interface, which
// names every USB port the device hangs off); empty when udev does not know the node.
std::string SysfsPathOfNode(const std::string& node) {
    UdevContext context(udev_new());
    if (!context) {
        return {};
    }
    UdevDevice device = UdevDeviceOfNode(context.get(), node);
    if (!device) {
        return {};
    }
    const char* path = udev_device_get_devpath(device.get());
    return path != nullptr ? std::string(path) : std::string();
}

uint16_t ParseHexId(const std::string& text) {
    int value = std::stoi(text, nullptr, 16);
    if (value < 0 || value > 0xFFFF) {
        throw std::out_of_range("USB id out of range: " + text);
    }
    return static_cast<uint16_t>(value);
}

// The kernel's sysfs names for a USB device: "/usbB/B-P1/B-P1.P2/...", one segment per port.
std::string UsbPortPath(libusb_device* device) {
    std::array<uint8_t, kMaxPortNumbers> ports{};
    int count = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
    std::string bus = std::to_string(libusb_get_bus_number(device));
    std::string path = "/usb" + bus;
    std::string segment;
    for (int i = 0; i < count; ++i) {
        std::string port = std::to_string(ports[static_cast<size_t>(i)]);
        segment = i == 0 ? bus + "-" + port : segment + "." + port;
        path += "/" + segment;
    }
    return path;
}

LX_USB_DEVICE_SPEED SpeedFromLibusb(int speed) {
    switch (speed) {
        case LIBUSB_SPEED_LOW:
            return LX_USB_DEVICE_SPEED::USB_DEVICE_SPEED_LOW;
        case LIBUSB_SPEED_FULL:
            return LX_USB_DEVICE_SPEED::USB_DEVICE_SPEED_FULL;
        case LIBUSB_SPEED_HIGH:
            return LX_USB_DEVICE_SPEED::USB_DEVICE_SPEED_HIGH;
        case LIBUSB_SPEED_SUPER:
            return LX_USB_DEVICE_SPEED::USB_DEVICE_SPEED_SUPER;
        case LIBUSB_SPEED_SUPER_PLUS:
            return LX_USB_DEVICE_SPEED::USB_DEVICE_SPEED_SUPER_PLUS;
        default:
            return LX_USB_DEVICE_SPEED::USB_DEVICE_SPEED_UNKNOWN;
    }
}

const std::map<LX_UVC_IMAGE_PROPERTIES, uint32_t> kPropertyControls = {
    {LX_UVC_IMAGE_PROPERTIES::UVC_IMAGE_CONTRAST, V4L2_CID_CONTRAST},
    {LX_UVC_IMAGE_PROPERTIES::UVC_IMAGE_HUE, V4L2_CID_HUE},
    {LX_UVC_IMAGE_PROPERTIES::UVC_IMAGE_SATURATION, V4L2_CID_SATURATION},
    {LX_UVC_IMAGE_PROPERTIES::UVC_IMAGE_SHARPNESS, V4L2_CID_SHARPNESS},
    {LX_UVC_IMAGE_PROPERTIES::UVC_IMAGE_GAMMA, V4L2_CID_GAMMA},
    {LX_UVC_IMAGE_PROPERTIES::UVC_IMAGE_COLORENABLE, V4L2_CID_COLORFX_CBCR},
    {LX_UVC_IMAGE_PROPERTIES::UVC_IMAGE_WHITEBALANCE, V4L2_CID_WHITE_BALANCE_TEMPERATURE},
    {LX_UVC_IMAGE_PROPERTIES::UVC_IMAGE_BACKLIGHT_COMPENSATION, V4L2_CID_BACKLIGHT_COMPENSATION},
    {LX_UVC_IMAGE_PROPERTIES::UVC_IMAGE_GAIN, V4L2_CID_GAIN},
    {LX_UVC_IMAGE_PROPERTIES::UVC_IMAGE_PAN, V4L2_CID_PAN_ABSOLUTE},
    {LX_UVC_IMAGE_PROPERTIES::UVC_IMAGE_TILT, V4L2_CID_TILT_ABSOLUTE},
    {LX_UVC_IMAGE_PROPERTIES::UVC_IMAGE_ROLL, V4L2_CID_ROTATE},
    {LX_UVC_IMAGE_PROPERTIES::UVC_IMAGE_ZOOM, V4L2_CID_ZOOM_ABSOLUTE},
    {LX_UVC_IMAGE_PROPERTIES::UVC_IMAGE_EXPOSURE, V4L2_CID_EXPOSURE_ABSOLUTE},
    {LX_UVC_IMAGE_PROPERTIES::UVC_IMAGE_IRIS, V4L2_CID_IRIS_ABSOLUTE},
    {LX_UVC_IMAGE_PROPERTIES::UVC_IMAGE_FOCUS, V4L2_CID_FOCUS_ABSOLUTE},
};

// Negative values are taken as large unsigned ones, so they fail the same check.
bool IsUVCProperty(LX_UVC_IMAGE_PROPERTIES property) {
    return static_cast<unsigned>(property) <=
           static_cast<unsigned>(LX_UVC_IMAGE_PROPERTIES::UVC_IMAGE_FOCUS);
}

}  // namespace

bool PortPathInSysfsPath(const std::string& sysfsPath, const std::string& portPath) {
    for (size_t at = sysfsPath.find(portPath); at != std::string::npos;
         at = sysfsPath.find(portPath, at + 1)) {
        size_t end = at + portPath.size();
        if (end == sysfsPath.size() || sysfsPath[end] == '/') {
            return true;
        }
    }
    return false;
}

uint32_t PropIdToV4L2Control(LX_UVC_IMAGE_PROPERTIES property) {
    auto found = kPropertyControls.find(property);
    return found != kPropertyControls.end() ? found->second : V4L2_CID_BRIGHTNESS;
}

LxGenericCamera::LxGenericCamera(cameraInfo info) : LxCamera(std::move(info)) {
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
    UdevContext context(udev_new());
    if (!context) {
        return;
    }
    UdevDevice device = UdevDeviceOfNode(context.get(), m_cameraInfo.devicePath);
    if (!device) {
        return;
    }
    std::string vendor;
    std::string model;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_device_get_properties_list_entry(device.get())) {
        std::string name = udev_list_entry_get_name(entry);
        const char* value = udev_list_entry_get_value(entry);
        if (name == "ID_VENDOR_ID") {
            vendor = value != nullptr ? value : "";
        } else if (name == "ID_MODEL_ID") {
            model = value != nullptr ? value : "";
        }
    }
    if (!vendor.empty() && !model.empty()) {
        m_hardwareId = "vid_" + vendor + "&pid_" + model;
        m_vendorId = ParseHexId(vendor);
        m_productId = ParseHexId(model);
    }
}

int LxGenericCamera::GetUSBDeviceSpeedPrivate() {
    if (!IsUSB()) {
        return -1;
    }
    std::string sysfsPath = SysfsPathOfNode(m_cameraInfo.devicePath);
    if (sysfsPath.empty()) {
        return -1;
    }
    libusb_context* raw = nullptr;
    if (libusb_init(&raw) != 0) {
        return -1;
    }
    LibusbContext context(raw);
    LibusbDeviceList devices(context.get());
    for (libusb_device* device : devices) {
        std::string portPath = UsbPortPath(device);
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device, &descriptor) == 0 &&
            descriptor.idVendor == m_vendorId && descriptor.idProduct == m_productId &&
            PortPathInSysfsPath(sysfsPath, portPath)) {
            m_usbSpeed = static_cast<int>(SpeedFromLibusb(libusb_get_device_speed(device)));
            return 0;
        }
    }
    m_usbSpeed = static_cast<int>(LX_USB_DEVICE_SPEED::USB_DEVICE_SPEED_UNKNOWN);
    return -1;
}

std::string LxGenericCamera::GetHardwareID() const {
    return IsUSB() ? m_hardwareId : std::string();
}

int LxGenericCamera::GetUSBDeviceSpeed(LX_USB_DEVICE_SPEED& speed) const {
    if (!IsUSB() || m_usbSpeed == static_cast<int>(LX_USB_DEVICE_SPEED::USB_DEVICE_SPEED_UNKNOWN)) {
        return -1;
    }
    speed = static_cast<LX_USB_DEVICE_SPEED>(m_usbSpeed);
    return 0;
}

CameraStreamer* LxGenericCamera::OpenStreamer(LxLogSite site) const {
    if (!m_streamer) {
        LxLogAt(spdlog::level::err, site, "Camera not open, please call LxOpen first: {}",
                m_cameraInfo.devicePath);
    }
    return m_streamer.get();
}

int LxGenericCamera::GetFormatList(std::vector<LxFormat>& list) {
    CameraStreamer* streamer = OpenStreamer();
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
    autoFlag = 0;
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
        autoFlag = automatic.value == V4L2_EXPOSURE_AUTO ? 1 : 0;
    }
    v4l2_control control{id, 0};
    if (GetControl(control) < 0) {
        LX_LOG_DEBUG("GetUVCImageProcessing failed: PropID: {}, Value: {}, Flag: {}", prop, value,
                     autoFlag);
        return -1;
    }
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
    LX_LOG_TRACE("SetUVCImageProcessing: PropID: {}, Value: {}, Flag: {}", prop, value, autoFlag);
    const uint32_t id = PropIdToV4L2Control(property);
    if (id == V4L2_CID_WHITE_BALANCE_TEMPERATURE) {
        v4l2_control automatic{V4L2_CID_AUTO_WHITE_BALANCE, autoFlag};
        if (SetControl(automatic) < 0) {
            LX_LOG_DEBUG("SetUVCImageProcessing failed: Auto White Balance: {}", autoFlag);
            return -1;
        }
    }
    if (id == V4L2_CID_EXPOSURE_ABSOLUTE) {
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
    v4l2_queryctrl query{};
    query.id = PropIdToV4L2Control(property);
    if (QueryControl(query) < 0) {
        LX_LOG_DEBUG(
            "GetUVCImageProcessingRange failed: PropID: {}, Min: {}, Max: {}, Step: {}, Def: {}",
            prop, minimum, maximum, step, defaultValue);
        return -1;
    }
    minimum = query.minimum;
    maximum = query.maximum;
    step = query.step;
    defaultValue = query.default_value;
    return 0;
}
