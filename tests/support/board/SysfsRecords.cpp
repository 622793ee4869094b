// The sysfs and udev side of the emulated devices, written in umockdev's record format.
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "BoardState.h"

namespace board {
namespace {

// Four lowercase hex digits with leading zeros, such as 0x1209 giving "1209", as the idVendor
// style attributes use.
std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof(text), "%04x", value);
    return text;
}

// At least three digits with leading zeros, so bus 2 gives "002", as in the /dev/bus/usb directory
// names.
std::string Decimal3(int value) {
    char text[8];
    std::snprintf(text, sizeof(text), "%03d", value);
    return text;
}

// Escapes a value for an "A:" line; umockdev unescapes \n and \\.
std::string EscapeAttribute(const std::string& value) {
    std::string escaped;
    for (char c : value) {
        // Backslashes are doubled so that umockdev's unescaping cannot read them as the start of
        // \n.
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// udev's encoding of a USB string into ID_VENDOR / ID_MODEL: blanks become underscores.
std::string UdevSafe(const std::string& text) {
    std::string safe;
    for (char c : text) {
        // Slashes are replaced as well as spaces, so "A B/C" becomes "A_B_C"; every other
        // character is kept.
        safe += (c == ' ' || c == '/') ? '_' : c;
    }
    return safe;
}

// Builds the text of one device record: the P: line is written on construction, each call appends
// one line and returns the builder for chaining, and Done hands back the path with the text.
class RecordText {
public:
    explicit RecordText(const std::string& path) : path_(path) { text_ << "P: " << path << "\n"; }
    RecordText& Node(const std::string& name) {
        text_ << "N: " << name << "\n";
        return *this;
    }
    RecordText& Property(const std::string& key, const std::string& value) {
        text_ << "E: " << key << "=" << value << "\n";
        return *this;
    }
    // A text attribute as sysfs shows it: the value and a newline.
    RecordText& Attribute(const std::string& key, const std::string& value) {
        // The literal two characters \n are appended after the value, so the unescaped attribute
        // ends in a newline.
        text_ << "A: " << key << "=" << EscapeAttribute(value) << "\\n\n";
        return *this;
    }
    // The device number, which umockdev reads to give the /dev node its numbers.
    RecordText& DeviceNumber(int major, int minor) {
        // The dev attribute is written raw, without EscapeAttribute or the trailing \n, and MAJOR
        // and MINOR are set to match it.
        text_ << "A: dev=" << major << ":" << minor << "\n";
        return Property("MAJOR", std::to_string(major)).Property("MINOR", std::to_string(minor));
    }
    RecordText& Binary(const std::string& key, const std::vector<uint8_t>& bytes) {
        // Each byte is written as two uppercase hex digits with no separator, so {18, 1} becomes
        // "1201".
        text_ << "H: " << key << "=";
        char hex[3];
        for (uint8_t b : bytes) {
            std::snprintf(hex, sizeof(hex), "%02X", b);
            text_ << hex;
        }
        text_ << "\n";
        return *this;
    }
    RecordText& Link(const std::string& key, const std::string& target) {
        text_ << "L: " << key << "=" << target << "\n";
        return *this;
    }
    // The /dev node with its DEVNAME, unless the description wants it absent.
    RecordText& DevNode(const std::string& name, Presence presence) {
        // DEVNAME is written in both cases; only the N: line, which makes the /dev node exist,
        // depends on Presence::Node.
        if (presence == Presence::Node) {
            Node(name);
        }
        return Property("DEVNAME", "/dev/" + name);
    }
    // The extra newline leaves a blank line after the record, which ends it in the record format.
    SysfsRecord Done() { return {path_, text_.str() + "\n"}; }

private:
    std::string path_;
    std::ostringstream text_;
};

// USB descriptors store their 16-bit fields low byte first, so 0x0200 is appended as 00 02.
void AppendLe16(std::vector<uint8_t>& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value & 0xff));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

struct InterfaceDescriptor {
    uint8_t number, cls, subclass;
    bool interruptEndpoint;
};

// The "descriptors" attribute: the device descriptor and the one configuration, which libusb
// parses to enumerate the device.
std::vector<uint8_t> Descriptors(uint16_t bcdUsb, uint8_t deviceClass, uint8_t subclass,
                                 uint8_t protocol, uint16_t vendor, uint16_t product,
                                 uint16_t bcdDevice, bool hasSerial,
                                 const std::vector<InterfaceDescriptor>& interfaces) {
    // The 18-byte device descriptor (type 1) holds bcdUSB, class, subclass, protocol, 64 as
    // endpoint 0's packet size, vendor, product and bcdDevice; then manufacturer string 1, product
    // string 2, serial string 3 (0 when there is none) and one configuration.
    std::vector<uint8_t> bytes = {18, 1};
    AppendLe16(bytes, bcdUsb);
    bytes.insert(bytes.end(), {deviceClass, subclass, protocol, 64});
    AppendLe16(bytes, vendor);
    AppendLe16(bytes, product);
    AppendLe16(bytes, bcdDevice);
    bytes.insert(bytes.end(), {1, 2, static_cast<uint8_t>(hasSerial ? 3 : 0), 1});

    std::vector<uint8_t> body;
    for (const auto& i : interfaces) {
        // A 9-byte interface descriptor (type 4): alternate setting 0, one endpoint when
        // interruptEndpoint is set, else none, and protocol and string index 0.
        body.insert(body.end(), {9, 4, i.number, 0, static_cast<uint8_t>(i.interruptEndpoint),
                                 i.cls, i.subclass, 0, 0});
        if (i.interruptEndpoint) {
            // A 7-byte endpoint descriptor (type 5): IN endpoint 1 (0x81), interrupt transfers
            // (3), a 2-byte packet size stored as 02 00, and an interval of 12.
            body.insert(body.end(), {7, 5, 0x81, 3, 2, 0, 12});
        }
    }
    bytes.insert(bytes.end(), {9, 2});
    // The total length counts the configuration header's own 9 bytes and every interface and
    // endpoint after it: one interface with an endpoint gives 9 + 9 + 7 = 25.
    AppendLe16(bytes, static_cast<uint16_t>(9 + body.size()));
    // Interface count, configuration value 1, no string, attributes 0x80 and a maximum power of
    // 250 in units of 2 mA.
    bytes.insert(bytes.end(), {static_cast<uint8_t>(interfaces.size()), 1, 0, 0x80, 250});
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Splits the port path at dots, so "2.3" gives {2, 3}; each part must be a whole positive decimal
// number, so "0", "2.x" and "2..3" throw.
std::vector<int> ParsePorts(const std::string& port) {
    std::vector<int> ports;
    std::stringstream in(port);
    std::string part;
    while (std::getline(in, part, '.')) {
        try {
            std::size_t used = 0;
            int number = std::stoi(part, &used);
            if (used != part.size() || number <= 0) {
                // Thrown inside the try so that the catch below turns it, like any std::stoi
                // failure, into the same message naming the whole path.
                throw std::invalid_argument(part);
            }
            ports.push_back(number);
        } catch (const std::exception&) {
            throw std::invalid_argument("USB port path \"" + port + "\" is not like 2 or 2.3");
        }
    }
    // An empty path and one with more than seven ports are rejected.
    if (ports.empty() || ports.size() > 7) {
        throw std::invalid_argument("USB port path \"" + port + "\" is not like 2 or 2.3");
    }
    return ports;
}

// Common part of the usb_device records of hubs and cameras.
RecordText UsbDeviceRecord(const std::string& path, int bus, int devnum, const std::string& devpath,
                           uint16_t vendor, uint16_t product, uint16_t bcdDevice,
                           const std::string& speed, uint8_t deviceClass) {
    // The record every usb_device shares; callers add their own attributes to the returned builder
    // before calling Done.
    RecordText record(path);
    const std::string node = "bus/usb/" + Decimal3(bus) + "/" + Decimal3(devnum);
    record.Node(node)
        .Property("DEVNAME", "/dev/" + node)
        .Property("SUBSYSTEM", "usb")
        .Property("DEVTYPE", "usb_device")
        .Property("DRIVER", "usb")
        .Property("BUSNUM", Decimal3(bus))
        .Property("DEVNUM", Decimal3(devnum))
        .DeviceNumber(kUsbMajor, (bus - 1) * 128 + devnum - 1)
        .Attribute("idVendor", Hex4(vendor))
        .Attribute("idProduct", Hex4(product))
        .Attribute("bcdDevice", Hex4(bcdDevice))
        .Attribute("busnum", std::to_string(bus))
        .Attribute("devnum", std::to_string(devnum))
        .Attribute("devpath", devpath)
        .Attribute("speed", speed)
        .Attribute("bNumConfigurations", "1")
        .Attribute("bConfigurationValue", "1");
    // The device class as two lowercase hex digits: 9 gives "09" and 0xef gives "ef".
    char cls[4];
    std::snprintf(cls, sizeof(cls), "%02x", deviceClass);
    record.Attribute("bDeviceClass", cls);
    return record;
}

}  // namespace

std::string VideoNodeSysfsPath(const VideoNode& node) {
    // A node described without a parent is placed under /devices/platform/capture.
    const std::string parent =
        node.sysfsParent.empty() ? "/devices/platform/capture" : node.sysfsParent;
    return parent + "/video4linux/video" + std::to_string(node.number);
}

std::string SubdevSysfsPath(const SubdevNode& node) {
    return node.sysfsParent + "/video4linux/v4l-subdev" + std::to_string(node.number);
}

std::string MediaSysfsPath(const MediaDevice& device) {
    return device.sysfsParent + "/media" + std::to_string(device.number);
}

std::string I2cSysfsPath(const I2cAdapter& adapter) {
    const std::string name = "i2c-" + std::to_string(adapter.number);
    return adapter.sysfsParent + "/" + name + "/i2c-dev/" + name;
}

SysfsRecord VideoNodeRecord(const VideoNode& node) {
    const std::string name = "video" + std::to_string(node.number);
    RecordText record(VideoNodeSysfsPath(node));
    record.DevNode(name, node.presence)
        .Property("SUBSYSTEM", "video4linux")
        .DeviceNumber(kVideoMajor, node.number);
    // Node properties are assigned after these defaults, so a node may replace any of them; the
    // map writes all properties sorted by key.
    std::map<std::string, std::string> properties = {
        {"ID_V4L_VERSION", "2"},
        {"ID_V4L_PRODUCT", node.card},
        {"ID_V4L_CAPABILITIES",
         (node.deviceCaps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) ? ":capture:"
                                                                                      : ":"}};
    for (const auto& [key, value] : node.properties) {
        properties[key] = value;
    }
    for (const auto& [key, value] : properties) {
        record.Property(key, value);
    }
    // The name attribute falls back to the card when the node has no name of its own.
    record.Attribute("name", node.name.empty() ? node.card : node.name)
        .Attribute("index", std::to_string(node.index))
        .Link("device", "../..");
    return record.Done();
}

SysfsRecord SubdevRecord(const SubdevNode& node) {
    const std::string name = "v4l-subdev" + std::to_string(node.number);
    RecordText record(SubdevSysfsPath(node));
    record.DevNode(name, node.presence)
        .Property("SUBSYSTEM", "video4linux")
        .DeviceNumber(kVideoMajor, kSubdevMinorBase + node.number)
        .Attribute("name", node.name)
        .Attribute("index", "0")
        .Link("device", "../..");
    return record.Done();
}

SysfsRecord MediaRecord(const MediaDevice& device) {
    const std::string name = "media" + std::to_string(device.number);
    RecordText record(MediaSysfsPath(device));
    record.DevNode(name, device.presence)
        .Property("SUBSYSTEM", "media")
        .DeviceNumber(kMediaMajor, device.number)
        .Attribute("model", device.info.model)
        .Link("device", "..");
    return record.Done();
}

// Two records: the adapter itself under the parent, with no device node, and below it the i2c-dev
// record that owns /dev/i2c-N, whose "../.." link leads back to the adapter.
std::vector<SysfsRecord> I2cAdapterRecords(const I2cAdapter& adapter) {
    const std::string name = "i2c-" + std::to_string(adapter.number);
    RecordText bus(adapter.sysfsParent + "/" + name);
    bus.Property("SUBSYSTEM", "i2c")
        .Property("DEVTYPE", "i2c_adapter")
        .Attribute("name", adapter.name);
    RecordText node(I2cSysfsPath(adapter));
    node.DevNode(name, adapter.presence)
        .Property("SUBSYSTEM", "i2c-dev")
        .DeviceNumber(kI2cMajor, adapter.number)
        .Attribute("name", adapter.name)
        .Link("device", "../..");
    return {bus.Done(), node.Done()};
}

// Builds, in order, the bus's root hub at address 1, one hub for each port but the last, the
// camera's usb_device and its interface record, and then the camera's video node descriptions; the
// address of each intermediate hub is asked from hubAddress by its sysfs path.
UsbRecords UsbCameraRecords(const UsbCamera& camera, int devnum,
                            const std::function<int(const std::string& hubPath)>& hubAddress) {
    const std::vector<int> ports = ParsePorts(camera.port);
    const int bus = camera.busnum;
    const std::string busDir =
        "/devices/platform/" + camera.hostController + "/usb" + std::to_string(bus);
    UsbRecords records;

    // The root hub takes devpath "0", hub class 9, fixed ids, and the camera's speed and bcdUSB.
    RecordText root = UsbDeviceRecord(busDir, bus, 1, "0", 0x1d6b, 0x0002, 0x0601, camera.speed, 9);
    root.Attribute("maxchild", "4")
        .Attribute("product", "Host Controller")
        .Binary("descriptors", Descriptors(camera.bcdUsb, 9, 0, 1, 0x1d6b, 0x0002, 0x0601, false,
                                           {{0, 9, 0, true}}));
    records.hubs.push_back(root.Done());

    std::string path = busDir;
    std::string devpath;
    // For bus 1 and port "2.3": the first pass gives devpath "2" and path .../usb1/1-2, a hub; the
    // second gives "2.3" and .../usb1/1-2/1-2.3, and the break leaves that path for the camera
    // itself.
    for (std::size_t i = 0; i < ports.size(); ++i) {
        devpath += (i == 0 ? "" : ".") + std::to_string(ports[i]);
        path += "/" + std::to_string(bus) + "-" + devpath;
        if (i + 1 == ports.size()) {
            break;
        }
        const int address = hubAddress(path);
        RecordText hub =
            UsbDeviceRecord(path, bus, address, devpath, 0x1209, 0x0001, 0x0100, camera.speed, 9);
        hub.Attribute("maxchild", "4")
            .Attribute("product", "USB Hub")
            .Binary("descriptors", Descriptors(camera.bcdUsb, 9, 0, 1, 0x1209, 0x0001, 0x0100,
                                               false, {{0, 9, 0, true}}));
        records.hubs.push_back(hub.Done());
    }

    const std::string vendor = Hex4(camera.vendorId);
    const std::string model = Hex4(camera.productId);
    // A serial that is set but empty counts as none: no string index, no serial attribute and no
    // ID_SERIAL_SHORT.
    const bool hasSerial = camera.serial.has_value() && !camera.serial->empty();
    RecordText device = UsbDeviceRecord(path, bus, devnum, devpath, camera.vendorId,
                                        camera.productId, camera.bcdDevice, camera.speed, 0xef);
    // Unpadded hex, so vendor 0x1209, product 0x4c01 and bcdDevice 0x0100 give "1209/4c01/100".
    char typeText[32];
    std::snprintf(typeText, sizeof(typeText), "%x/%x/%x", camera.vendorId, camera.productId,
                  camera.bcdDevice);
    device.Property("PRODUCT", typeText)
        .Property("TYPE", "239/2/1")
        .Property("ID_VENDOR_ID", vendor)
        .Property("ID_MODEL_ID", model)
        .Attribute("manufacturer", camera.manufacturer)
        .Attribute("product", camera.product)
        .Attribute("maxchild", "0")
        .Binary("descriptors",
                Descriptors(camera.bcdUsb, 0xef, 2, 1, camera.vendorId, camera.productId,
                            camera.bcdDevice, hasSerial, {{0, 14, 1, false}, {1, 14, 2, false}}));
    if (hasSerial) {
        device.Attribute("serial", *camera.serial);
    }
    records.device = device.Done();
    records.devNode = "/dev/bus/usb/" + Decimal3(bus) + "/" + Decimal3(devnum);

    // The interface takes the name of configuration 1, interface 0, such as .../1-2.3/1-2.3:1.0.
    const std::string interfacePath = path + "/" + std::to_string(bus) + "-" + devpath + ":1.0";
    RecordText interface(interfacePath);
    interface.Property("SUBSYSTEM", "usb")
        .Property("DEVTYPE", "usb_interface")
        .Property("DRIVER", "uvcvideo")
        .Property("PRODUCT", typeText)
        .Property("INTERFACE", "14/1/0")
        .Attribute("bInterfaceNumber", "00")
        .Attribute("bInterfaceClass", "0e")
        .Attribute("bInterfaceSubClass", "01")
        .Attribute("bAlternateSetting", " 0")
        .Attribute("bNumEndpoints", "00");
    records.interface = interface.Done();

    // The manufacturer and product are made udev-safe but the serial is appended as given: "A B",
    // "C" and "S1" give "A_B_C_S1".
    const std::string serialId = UdevSafe(camera.manufacturer) + "_" + UdevSafe(camera.product) +
                                 (hasSerial ? "_" + *camera.serial : "");
    // For host controller "xhci" and ports {2, 3} this gives "platform-xhci-usb-0:2.3:1.0".
    std::string idPath = "platform-" + camera.hostController + "-usb-0:";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        idPath += (i == 0 ? "" : ".") + std::to_string(ports[i]);
    }
    idPath += ":1.0";
    const std::string busInfo = "usb-" + camera.hostController + "-" + devpath;
    // Each node is copied, so the camera's description is left unchanged; setting sysfsParent to
    // the interface puts its record at interface/video4linux/videoN.
    for (VideoNode node : camera.videoNodes) {
        node.sysfsParent = interfacePath;
        // A bus info given in the description is kept; only an empty one gets the USB form such as
        // "usb-xhci-2.3".
        if (node.busInfo.empty()) {
            node.busInfo = busInfo;
        }
        const std::string index = std::to_string(node.index);
        std::map<std::string, std::string> properties = {
            {"ID_BUS", "usb"},
            {"ID_VENDOR_ID", vendor},
            {"ID_MODEL_ID", model},
            {"ID_VENDOR", UdevSafe(camera.manufacturer)},
            {"ID_MODEL", UdevSafe(camera.product)},
            {"ID_REVISION", Hex4(camera.bcdDevice)},
            {"ID_SERIAL", serialId},
            {"ID_TYPE", "video"},
            {"ID_USB_INTERFACES", ":0e0100:0e0200:"},
            {"ID_USB_INTERFACE_NUM", "00"},
            {"ID_USB_DRIVER", "uvcvideo"},
            {"ID_PATH", idPath},
            {"DEVLINKS", "/dev/v4l/by-id/usb-" + serialId + "-video-index" + index +
                             " /dev/v4l/by-path/" + idPath + "-video-index" + index},
        };
        if (hasSerial) {
            properties["ID_SERIAL_SHORT"] = *camera.serial;
        }
        // The node's own properties win over these udev defaults, and the merged set replaces the
        // node's properties in the returned description.
        for (const auto& [key, value] : node.properties) {
            properties[key] = value;
        }
        node.properties = properties;
        records.nodes.push_back(node);
    }
    return records;
}

}  // namespace board
