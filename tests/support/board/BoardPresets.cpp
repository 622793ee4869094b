/*
 * Builds ready-made board descriptions as plain data for the emulated board. Each MIPI preset
 * starts with AddSensors, which gives sensor i sub-device number i and a media entity, and adds
 * one I2C adapter per bus found in the sensor names. The preset then appends its own bridge
 * sub-devices, numbered from the sensor count on, with their entities, links and capture video
 * nodes. The local MediaDevice is copied into the board last, so every entity and link has to be
 * added before that push. UvcCamera separately builds a USB camera with a capture node and a
 * metadata node.
 */
#include "BoardPresets.h"

#include <regex>
#include <set>

namespace board {
namespace {

constexpr uint32_t kSink = MEDIA_PAD_FL_SINK;
constexpr uint32_t kSource = MEDIA_PAD_FL_SOURCE;
// Used for links a test cannot reconfigure; ImxBoard uses MEDIA_LNK_FL_ENABLED alone for its
// mutable links.
constexpr uint32_t kFixedLink = MEDIA_LNK_FL_ENABLED | MEDIA_LNK_FL_IMMUTABLE;

// The current value starts at the default. Boolean and menu controls reuse the same minimum,
// maximum and step fields through `type`.
Control IntegerControl(uint32_t id, const std::string& name, int32_t min, int32_t max, int32_t step,
                       int32_t def, uint32_t type = V4L2_CTRL_TYPE_INTEGER) {
    Control control;
    control.id = id;
    control.name = name;
    control.type = type;
    control.minimum = min;
    control.maximum = max;
    control.step = step;
    control.defaultValue = def;
    control.value = def;
    return control;
}

// Bus and address of an I2C client name at the end of a sensor name ("zems 2-0048").
struct I2cClient {
    int bus = -1;
    std::string client;  // "2-0048"
};
I2cClient ParseClient(const std::string& sensor) {
    // Needs digits, a dash and exactly four hex digits at the very end. "zems 2-0048" gives bus 2
    // and client "2-0048", because match[0] is the whole "2-0048". "zemi-ap1302 4-003c" gives bus
    // 4 and client "4-003c". A name without this tail returns bus -1, and callers use that to mean
    // there is no I2C adapter.
    static const std::regex pattern("(\\d+)-([0-9a-fA-F]{4})$");
    std::smatch match;
    if (!std::regex_search(sensor, match, pattern)) {
        return {};
    }
    return {std::stoi(match[1].str()), match[0].str()};
}

// SensorSubdev appends "/i2c-<bus>/<client>" to this folder, so a sensor's sysfs parent sits under
// the same adapter folder.
std::string AdapterFolder(int bus) {
    return "/devices/platform/soc/i2c-ctl." + std::to_string(bus);
}

// Keeps one adapter per distinct bus, in first-seen order, because the set insert reports false
// for a repeated bus. Names without a client are skipped. For example, {"a 2-0048", "b 2-0049", "c
// 3-0010"} gives adapters 2 and 3.
std::vector<I2cAdapter> AdaptersFor(const std::vector<std::string>& sensors) {
    std::vector<I2cAdapter> adapters;
    std::set<int> buses;
    for (const std::string& sensor : sensors) {
        const I2cClient client = ParseClient(sensor);
        if (client.bus >= 0 && buses.insert(client.bus).second) {
            I2cAdapter adapter;
            adapter.number = client.bus;
            adapter.name = "i2c-ctl." + std::to_string(client.bus);
            adapter.sysfsParent = AdapterFolder(client.bus);
            adapters.push_back(adapter);
        }
    }
    return adapters;
}

// Pads are created in the order of `padFlags`, so a pad's index is its position there. Links
// elsewhere refer to pads by these indices.
MediaEntity Entity(const std::string& name, uint32_t function, std::vector<uint32_t> padFlags,
                   uint32_t interfaceType = 0, int node = -1) {
    MediaEntity entity;
    entity.name = name;
    entity.function = function;
    for (uint32_t flags : padFlags) {
        entity.pads.push_back({flags});
    }
    entity.interfaceType = interfaceType;
    entity.node = node;
    return entity;
}

MediaEntity SubdevEntity(const std::string& name, uint32_t function, std::vector<uint32_t> pads,
                         int node) {
    return Entity(name, function, std::move(pads), MEDIA_INTF_T_V4L_SUBDEV, node);
}

// Every capture entity has a single sink pad at index 0, which is why each link into a capture
// entity targets pad 0.
MediaEntity VideoEntity(const std::string& name, int node) {
    return Entity(name, MEDIA_ENT_F_IO_V4L, {kSink}, MEDIA_INTF_T_V4L_VIDEO, node);
}

// Capture and streaming are always set, and `extraCaps` is ORed in. Every MIPI capture node gets
// the same MipiCaptureFormats list.
VideoNode CaptureNode(int number, const std::string& name, const std::string& driver,
                      const std::string& card, const std::string& busInfo,
                      const std::string& sysfsParent, uint32_t extraCaps = 0) {
    VideoNode node;
    node.number = number;
    node.name = name;
    node.driver = driver;
    node.card = card;
    node.busInfo = busInfo;
    node.deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | extraCaps;
    node.formats = MipiCaptureFormats();
    node.sysfsParent = sysfsParent;
    return node;
}

// A plain sub-device of the capture path (not a sensor), with an optional routing table.
SubdevNode BridgeSubdev(int number, const std::string& name, const std::string& sysfsParent,
                        std::optional<std::vector<SubdevRoute>> routes = std::nullopt) {
    SubdevNode node;
    node.number = number;
    node.name = name;
    node.sysfsParent = sysfsParent;
    node.routes = std::move(routes);
    return node;
}

// The media device is always number 0. The bus info is "platform:" plus the last path component,
// so "/devices/platform/soc/csi2rx.0" gives "platform:csi2rx.0". With no '/' in the path, rfind
// returns npos, and npos + 1 wraps to 0, so the whole string is used.
MediaDevice PlatformMedia(const std::string& driver, const std::string& model,
                          const std::string& sysfsParent) {
    MediaDevice media;
    media.number = 0;
    media.info.driver = driver;
    media.info.model = model;
    media.info.busInfo = "platform:" + sysfsParent.substr(sysfsParent.rfind('/') + 1);
    media.sysfsParent = sysfsParent;
    return media;
}

// The sensors' part every MIPI preset shares: sub-devices 0..N-1, their entities and adapters.
void AddSensors(Board& board, MediaDevice* media, const std::vector<std::string>& sensors) {
    // Sensor i becomes sub-device i and entity node i, which is why bridge numbering in each
    // preset starts at sensors.size(). A null `media` (Imx6sBoard) skips the entities but still
    // adds the sub-devices and adapters.
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        board.subdevs.push_back(SensorSubdev(static_cast<int>(i), sensors[i]));
        if (media != nullptr) {
            media->entities.push_back(
                SubdevEntity(sensors[i], MEDIA_ENT_F_CAM_SENSOR, {kSource}, static_cast<int>(i)));
        }
    }
    // This assigns rather than appends, so it replaces any adapters the board already had.
    board.i2cAdapters = AdaptersFor(sensors);
}

}  // namespace

// Only the MJPEG entry carries the compressed flag. Each frame size lists its frame rates.
std::vector<PixelFormat> UvcFormats() {
    return {
        {V4L2_PIX_FMT_YUYV,
         "YUYV 4:2:2",
         0,
         {FrameSize::Discrete(640, 480, FrameIntervals::Fps({30, 15})),
          FrameSize::Discrete(1280, 720, FrameIntervals::Fps({30}))}},
        {V4L2_PIX_FMT_MJPEG,
         "Motion-JPEG",
         V4L2_FMT_FLAG_COMPRESSED,
         {FrameSize::Discrete(1920, 1080, FrameIntervals::Fps({60, 30})),
          FrameSize::Discrete(1280, 720, FrameIntervals::Fps({60}))}},
    };
}

// Auto white balance is a boolean and auto exposure is a menu from 0 to 3. The other controls are
// plain integers.
std::vector<Control> UvcControls() {
    return {
        IntegerControl(V4L2_CID_BRIGHTNESS, "Brightness", -64, 64, 1, 0),
        IntegerControl(V4L2_CID_CONTRAST, "Contrast", 0, 95, 1, 32),
        IntegerControl(V4L2_CID_SATURATION, "Saturation", 0, 100, 1, 64),
        IntegerControl(V4L2_CID_AUTO_WHITE_BALANCE, "White Balance, Automatic", 0, 1, 1, 1,
                       V4L2_CTRL_TYPE_BOOLEAN),
        IntegerControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, "White Balance Temperature", 2800, 6500,
                       10, 4600),
        IntegerControl(V4L2_CID_GAIN, "Gain", 0, 100, 1, 0),
        IntegerControl(V4L2_CID_EXPOSURE_AUTO, "Auto Exposure", 0, 3, 1, 3, V4L2_CTRL_TYPE_MENU),
        IntegerControl(V4L2_CID_EXPOSURE_ABSOLUTE, "Exposure Time, Absolute", 1, 5000, 1, 156),
    };
}

// The manufacturer is fixed. Here the capture node gets only its number, card, formats, controls
// and capabilities; driver, bus info and sysfs parent keep their defaults.
UsbCamera UvcCamera(uint16_t vendorId, uint16_t productId, const std::string& product,
                    std::optional<std::string> serial, const std::string& port,
                    int firstVideoNode) {
    UsbCamera camera;
    camera.vendorId = vendorId;
    camera.productId = productId;
    camera.manufacturer = "Lentara Imaging";
    camera.product = product;
    camera.serial = std::move(serial);
    camera.port = port;

    VideoNode capture;
    capture.number = firstVideoNode;
    capture.card = product;
    capture.formats = UvcFormats();
    capture.controls = UvcControls();
    capture.deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;

    VideoNode metadata;
    // The metadata node always takes the number right after the capture node, so firstVideoNode 10
    // gives /dev/video10 and /dev/video11.
    metadata.number = firstVideoNode + 1;
    metadata.card = product;
    metadata.index = 1;
    metadata.deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
    // A single metadata format with an empty frame-size list.
    metadata.formats = {{v4l2_fourcc('U', 'V', 'C', 'H'), "UVC Payload Header Metadata", 0, {}}};

    // The capture node comes first and the metadata node second.
    camera.videoNodes = {capture, metadata};
    return camera;
}

// UYVY and YUYV share one frame-size list, so both enumerate the same sizes and rates.
std::vector<PixelFormat> MipiCaptureFormats() {
    const std::vector<FrameSize> sizes = {
        FrameSize::Discrete(1920, 1080, FrameIntervals::Fps({30, 60})),
        FrameSize::Discrete(1280, 720, FrameIntervals::Fps({60})),
    };
    return {{V4L2_PIX_FMT_UYVY, "UYVY 4:2:2", 0, sizes},
            {V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", 0, sizes}};
}

std::vector<MbusCode> SensorCodes() {
    return {
        {0,
         MEDIA_BUS_FMT_UYVY8_1X16,
         {MbusFrameSize::Fixed(1920, 1080, {30, 60}), MbusFrameSize::Fixed(1280, 720, {60})}},
        {0, MEDIA_BUS_FMT_YUYV8_2X8, {MbusFrameSize::Fixed(640, 480, {30})}},
    };
}

// The starting format is 1920x1080 UYVY8_1X16, which matches the first entry of SensorCodes.
SubdevNode SensorSubdev(int number, const std::string& sensor) {
    SubdevNode node;
    node.number = number;
    node.name = sensor;
    node.codes = SensorCodes();
    v4l2_mbus_framefmt format{};
    format.width = 1920;
    format.height = 1080;
    format.code = MEDIA_BUS_FMT_UYVY8_1X16;
    format.field = V4L2_FIELD_NONE;
    format.colorspace = V4L2_COLORSPACE_SRGB;
    node.formats = {{0, 0, format}};
    node.controls = {
        IntegerControl(V4L2_CID_BRIGHTNESS, "Brightness", 0, 255, 1, 128),
        IntegerControl(V4L2_CID_EXPOSURE, "Exposure", 1, 10000, 1, 1000),
    };
    // With a parsed client, "zems 2-0048" gets the parent
    // "/devices/platform/soc/i2c-ctl.2/i2c-2/2-0048". Without one, the parent is
    // "/devices/platform/soc/sensor.<number>".
    const I2cClient client = ParseClient(sensor);
    node.sysfsParent = client.bus >= 0 ? AdapterFolder(client.bus) + "/i2c-" +
                                             std::to_string(client.bus) + "/" + client.client
                                       : "/devices/platform/soc/sensor." + std::to_string(number);
    return node;
}

// Sub-device numbers run: sensors 0..N-1, then the deserializer at N (only when N > 1), then the
// bridge, then the receiver. With two sensors the deserializer is 2, the bridge 3 and csi2rx.0 4.
// With one sensor the bridge is 1 and the receiver 2.
Board TiBoard(const std::vector<std::string>& sensors) {
    Board board;
    const std::string soc = "/devices/platform/soc";
    MediaDevice media = PlatformMedia("csi2rx", "TI-CSI2RX", soc + "/csi2rx.0");
    AddSensors(board, &media, sensors);
    const int count = static_cast<int>(sensors.size());
    int nextSubdev = count;

    // One stream per sensor from here on: stream i carries sensor i.
    std::string bridgeFeed = sensors.empty() ? "" : sensors[0];
    // The deserializer has one sink pad per sensor and a single source pad at index `count`. Each
    // route pairs sink pad i with that source pad as stream i. For two sensors the pads are [sink,
    // sink, source] and the routes are {0,0,2,0,1} and {1,0,2,1,1}.
    if (count > 1) {
        const std::string deser = "deserializer 4-0030";
        std::vector<uint32_t> pads(count, kSink);
        pads.push_back(kSource);
        std::vector<SubdevRoute> routes;
        for (int i = 0; i < count; ++i) {
            routes.push_back({static_cast<uint32_t>(i), 0, static_cast<uint32_t>(count),
                              static_cast<uint32_t>(i), 1});
            media.links.push_back({sensors[i], 0, deser, static_cast<uint32_t>(i), kFixedLink});
        }
        media.entities.push_back(SubdevEntity(deser, MEDIA_ENT_F_VID_IF_BRIDGE, pads, nextSubdev));
        board.subdevs.push_back(BridgeSubdev(nextSubdev++, deser, soc + "/deser", routes));
        bridgeFeed = deser;
    }

    const std::string bridge = "csi2-bridge.0";
    const std::string rx = "csi2rx.0";
    std::vector<SubdevRoute> bridgeRoutes, rxRoutes;
    std::vector<uint32_t> rxPads = {kSink};
    // The receiver gets one source pad per sensor, at 1+i, and route i sends stream i out of it.
    // The bridge entity always has one sink and four source pads, whatever the sensor count.
    for (int i = 0; i < count; ++i) {
        const auto stream = static_cast<uint32_t>(i);
        bridgeRoutes.push_back({0, stream, 1, stream, 1});
        rxRoutes.push_back({0, stream, 1 + stream, stream, 1});
        rxPads.push_back(kSource);
    }
    media.entities.push_back(SubdevEntity(bridge, MEDIA_ENT_F_VID_IF_BRIDGE,
                                          {kSink, kSource, kSource, kSource, kSource}, nextSubdev));
    board.subdevs.push_back(
        BridgeSubdev(nextSubdev++, bridge, soc + "/csi2-bridge.0", bridgeRoutes));
    media.entities.push_back(SubdevEntity(rx, MEDIA_ENT_F_VID_IF_BRIDGE, rxPads, nextSubdev));
    board.subdevs.push_back(BridgeSubdev(nextSubdev++, rx, soc + "/csi2rx.0", rxRoutes));

    // With no sensors nothing feeds the bridge. Both bridge sub-devices are still created with
    // empty routing tables, and the bridge-to-receiver link is still added.
    if (!bridgeFeed.empty()) {
        // The feed pad is the deserializer's source pad (index `count`) when there is one,
        // otherwise the single sensor's pad 0.
        const uint32_t feedPad = count > 1 ? static_cast<uint32_t>(count) : 0;
        media.links.push_back({bridgeFeed, feedPad, bridge, 0, kFixedLink});
    }
    media.links.push_back({bridge, 1, rx, 0, kFixedLink});
    for (int i = 0; i < count; ++i) {
        const std::string context = rx + " context " + std::to_string(i);
        media.entities.push_back(VideoEntity(context, i));
        media.links.push_back({rx, 1 + static_cast<uint32_t>(i), context, 0, kFixedLink});
        board.videoNodes.push_back(CaptureNode(i, context, "csi2rx", "TI-CSI2RX", "platform:" + rx,
                                               soc + "/csi2rx.0", V4L2_CAP_IO_MC));
    }
    // The media device is pushed by value, so changes to the local `media` after this point would
    // not reach the board.
    board.mediaDevices.push_back(media);
    return board;
}

// Each sensor gets its own chain. mipi-csi2.<i> is sub-device count+2i and csi.<i> is count+2i+1,
// so with two sensors the numbers are 2, 3, 4 and 5.
Board ImxBoard(const std::vector<std::string>& sensors) {
    Board board;
    const std::string soc = "/devices/platform/soc/capture-subsystem";
    MediaDevice media = PlatformMedia("imx-capture", "FSL Capture Media Device", soc);
    AddSensors(board, &media, sensors);
    const int count = static_cast<int>(sensors.size());
    for (int i = 0; i < count; ++i) {
        const std::string csi2 = "mipi-csi2." + std::to_string(i);
        const std::string csi = "csi." + std::to_string(i);
        const std::string capture = csi + " capture";
        media.entities.push_back(
            SubdevEntity(csi2, MEDIA_ENT_F_VID_IF_BRIDGE, {kSink, kSource}, count + 2 * i));
        media.entities.push_back(SubdevEntity(csi, MEDIA_ENT_F_PROC_VIDEO_PIXEL_FORMATTER,
                                              {kSink, kSource}, count + 2 * i + 1));
        media.entities.push_back(VideoEntity(capture, i));
        // These two links are enabled but not immutable, so tests can change them; only the
        // csi-to-capture link is fixed.
        media.links.push_back({sensors[i], 0, csi2, 0, MEDIA_LNK_FL_ENABLED});
        media.links.push_back({csi2, 1, csi, 0, MEDIA_LNK_FL_ENABLED});
        media.links.push_back({csi, 1, capture, 0, kFixedLink});
        board.subdevs.push_back(
            BridgeSubdev(count + 2 * i, csi2, soc + "/mipi-csi2." + std::to_string(i)));
        board.subdevs.push_back(
            BridgeSubdev(count + 2 * i + 1, csi, soc + "/csi." + std::to_string(i)));
        board.videoNodes.push_back(CaptureNode(i, capture, "imx-capture", "imx-capture",
                                               "platform:" + capture,
                                               soc + "/csi." + std::to_string(i)));
    }
    board.mediaDevices.push_back(media);
    return board;
}

// There is no media device. Every video node has the same name and bus info "platform:csi.0", and
// only the node numbers tell them apart.
Board Imx6sBoard(const std::vector<std::string>& sensors) {
    Board board;
    AddSensors(board, nullptr, sensors);
    const std::string csi = "/devices/platform/soc/csi.0";
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        board.videoNodes.push_back(CaptureNode(static_cast<int>(i), "imx6s-capture",
                                               "imx6s-capture", "i.MX6S capture", "platform:csi.0",
                                               csi));
    }
    return board;
}

// Channel i is sub-device count+i. Every channel shares the sysfs parent host + "/csi", and each
// capture node's card is its capture entity name.
Board JetsonBoard(const std::vector<std::string>& sensors) {
    Board board;
    const std::string host = "/devices/platform/soc/video-input";
    MediaDevice media = PlatformMedia("vi-capture", "NVIDIA Tegra Video Input Device", host);
    AddSensors(board, &media, sensors);
    const int count = static_cast<int>(sensors.size());
    for (int i = 0; i < count; ++i) {
        const std::string channel = "csi-channel " + std::to_string(i);
        const std::string capture = "capture for " + sensors[i];
        media.entities.push_back(
            SubdevEntity(channel, MEDIA_ENT_F_VID_IF_BRIDGE, {kSink, kSource}, count + i));
        media.entities.push_back(VideoEntity(capture, i));
        media.links.push_back({sensors[i], 0, channel, 0, kFixedLink});
        media.links.push_back({channel, 1, capture, 0, kFixedLink});
        board.subdevs.push_back(BridgeSubdev(count + i, channel, host + "/csi"));
        board.videoNodes.push_back(CaptureNode(i, capture, "vi-capture", capture,
                                               "platform:video-input:" + std::to_string(i), host,
                                               V4L2_CAP_EXT_PIX_FORMAT));
    }
    board.mediaDevices.push_back(media);
    return board;
}

Board Ipu6Board(const std::vector<std::string>& sensors) {
    Board board;
    const std::string pci = "/devices/pci0000:00/0000:00:05.0";
    MediaDevice media = PlatformMedia("ipu6-capture", "ipu6", pci);
    // PlatformMedia would derive "platform:0000:00:05.0". This PCI form replaces it before the
    // video nodes below copy media.info.busInfo.
    media.info.busInfo = "PCI:0000:00:05.0";
    AddSensors(board, &media, sensors);
    const int count = static_cast<int>(sensors.size());
    // With two sensors, CSI-2 sub-devices are 2 and 3, camera captures are /dev/video0 and video1,
    // and processing captures are video2 and video3.
    for (int i = 0; i < count; ++i) {
        const std::string csi2 = "Intel IPU6 CSI-2 " + std::to_string(i);
        const std::string capture = csi2 + " capture 0";
        const std::string soc = "Intel IPU6 processing capture " + std::to_string(i);
        media.entities.push_back(
            SubdevEntity(csi2, MEDIA_ENT_F_VID_IF_BRIDGE, {kSink, kSource, kSource}, count + i));
        media.entities.push_back(VideoEntity(capture, i));
        media.entities.push_back(VideoEntity(soc, count + i));
        media.links.push_back({sensors[i], 0, csi2, 0, kFixedLink});
        media.links.push_back({csi2, 1, capture, 0, MEDIA_LNK_FL_ENABLED});
        // Flags 0 leave this link disabled, so only the pad-1 path to the camera capture starts
        // enabled.
        media.links.push_back({csi2, 2, soc, 0, 0});
        board.subdevs.push_back(BridgeSubdev(count + i, csi2, pci));
        board.videoNodes.push_back(CaptureNode(i, capture, "ipu6-capture", "ipu6",
                                               media.info.busInfo, pci, V4L2_CAP_IO_MC));
        board.videoNodes.push_back(CaptureNode(count + i, soc, "ipu6-capture", "ipu6",
                                               media.info.busInfo, pci, V4L2_CAP_IO_MC));
    }
    board.mediaDevices.push_back(media);
    return board;
}

}  // namespace board
