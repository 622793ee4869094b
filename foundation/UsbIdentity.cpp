#include "foundation/UsbIdentity.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <libudev.h>
#include <libusb-1.0/libusb.h>

#include "foundation/ForkHandler.h"
#include "foundation/BoundedFileRead.h"
#include "foundation/HexText.h"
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
// What `read` gives from the udev device of `node`; empty when udev does not know the node.
template <typename Read>
std::string ReadFromUdevDevice(const std::string& node, Read read) {
    UdevContext context(udev_new());
    if (!context) {
        return {};
    }
    UdevDevice device = UdevDeviceOfNode(context.get(), node);
    if (!device) {
        return {};
    }
    const char* text = read(device.get());
    return text != nullptr ? std::string(text) : std::string();
}

std::string SysfsPathOfNode(const std::string& node) {
    return ReadFromUdevDevice(node, udev_device_get_devpath);
}

// A USB id of 1 to 4 hexadecimal digits, nothing else: udev's vendor and model ids (a
// hand-written rule or a broken database can put any text there) and each field of the kernel's
// PRODUCT value.
bool ParseHexId(std::string_view field, uint16_t& id) {
    if (field.empty() || field.size() > 4) {
        return false;
    }
    return ParseHex(field, id);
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

bool ReadUsbHardwareId(const std::string& node, UsbHardwareId& id) {
    UdevContext context(udev_new());
    if (!context) {
        return false;
    }
    UdevDevice device = UdevDeviceOfNode(context.get(), node);
    if (!device) {
        return false;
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
    if (vendor.empty() || model.empty()) {
        return false;
    }
    UsbHardwareId read;
    if (!ParseHexId(vendor, read.vendorId) || !ParseHexId(model, read.productId)) {
        LX_LOG_WARN("Failed to read the USB hardware id of {}: \"{}\" and \"{}\" are no USB ids",
                    node, vendor, model);
        return false;
    }
    read.text = "vid_" + vendor + "&pid_" + model;
    id = read;
    return true;
}

bool ReadUsbProductLine(const std::string& video4linuxClass, int videoIndex, UsbHardwareId& id) {
    std::vector<std::string> lines;
    ReadBoundedLines(video4linuxClass + "/video" + std::to_string(videoIndex) + "/device/uevent",
                     kSysfsAttributeLimit, lines);
    static constexpr std::string_view kKey = "PRODUCT=";
    for (const std::string& line : lines) {
        if (line.compare(0, kKey.size(), kKey) != 0) {
            continue;
        }
        // vendor/product/release; the release and anything after it are not part of the id.
        std::string_view value(line);
        value.remove_prefix(kKey.size());
        const size_t first = value.find('/');
        if (first == std::string_view::npos) {
            return false;
        }
        const size_t second = value.find('/', first + 1);
        UsbHardwareId read;
        if (!ParseHexId(value.substr(0, first), read.vendorId) ||
            !ParseHexId(
                value.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                         : second - first - 1),
                read.productId)) {
            return false;
        }
        char text[sizeof("vid_XXXX&pid_YYYY")];
        std::snprintf(text, sizeof(text), "vid_%04x&pid_%04x", read.vendorId, read.productId);
        read.text = text;
        id = read;
        return true;
    }
    return false;
}

int ReadUsbDeviceSpeed(const std::string& node, uint16_t vendorId, uint16_t productId,
                       LX_USB_DEVICE_SPEED& speed) {
    // A context of its own per call, and fork() waits for the call: between calls libusb has no
    // context, no event thread and no lock in use, so a child's first use starts it afresh. (A
    // context kept for the process's life would keep libusb's event thread, whose locks a child
    // may inherit held, and which a child would not have.)
    ForkExcludedWork work;
    std::string sysfsPath = SysfsPathOfNode(node);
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
            descriptor.idVendor == vendorId && descriptor.idProduct == productId &&
            PortPathInSysfsPath(sysfsPath, portPath)) {
            speed = SpeedFromLibusb(libusb_get_device_speed(device));
            return 0;
        }
    }
    speed = LX_USB_DEVICE_SPEED::USB_DEVICE_SPEED_UNKNOWN;
    return -1;
}

std::string ReadUsbSpeedAttribute(const std::string& node) {
    return ReadFromUdevDevice(node, [](udev_device* device) -> const char* {
        // Borrowed: the parent belongs to the child device.
        udev_device* usb =
            udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
        return usb != nullptr ? udev_device_get_sysattr_value(usb, "speed") : nullptr;
    });
}

std::string ReadUsbSerialNumber(const std::string& video4linuxClass, int videoIndex) {
    std::vector<std::string> lines;
    ReadBoundedLines(video4linuxClass + "/video" + std::to_string(videoIndex) + "/device/../serial",
                     kSysfsAttributeLimit, lines);
    return lines.empty() ? std::string() : lines.front();
}
