// The legacy interface's members of the media graph and its form of the V4L2 listing, on the
// emulated boards: nearest-first search, the route walk that finds or sets, graphs with loops and
// graphs far deeper than any capture path.
#include <gtest/gtest.h>

#include <linux/media-bus-format.h>

#include <regex>
#include <string>
#include <unordered_set>
#include <vector>

#include "BoardPresets.h"
#include "EmulatedBoard.h"
#include "LogCapture.h"
#include "MediaChain.h"
#include <LentaraSDK/LentaraCamSDK.h>
#include "foundation/MediaDevice.h"
#include "foundation/V4L2Devices.h"

using libcamera::MediaDevice;
using libcamera::MediaEntity;

namespace {

// Regex handed to every walker below; an entity counts as a sensor when its name contains one of
// the three alternatives, so both "zems bridge" and "zems 2-0048" match while "csi2 0" and
// "capture" do not.
const std::string kSensorPattern = "(zemi|zems|ov5640)";

std::string NameOf(MediaDevice& device, int id) {
    MediaEntity* entity = device.getEntityById(id);
    return entity != nullptr ? entity->name : "<none>";
}

// Adds one pad per entry of `pads`, in order, so the index in that list is the pad number that
// links refer to. The defaults are used by every upstream entity of Chain: only the capture entity
// gets an interface type and a node.
board::MediaEntity Entity(const std::string& name, std::vector<uint32_t> pads,
                          uint32_t interfaceType = 0, int node = -1) {
    board::MediaEntity entity;
    entity.name = name;
    for (uint32_t flags : pads) {
        entity.pads.push_back({flags});
    }
    entity.interfaceType = interfaceType;
    entity.node = node;
    return entity;
}

// capture <- `upstream`[0] <- `upstream`[1] <- ..., each a sink and a source pad (the last only a
// source), with extra links between entities given in `loops` (source index, sink index).
board::Board Chain(const std::vector<std::string>& upstream,
                   const std::vector<std::pair<size_t, size_t>>& loops = {}) {
    board::Board desc;
    board::MediaDevice media;
    media.info.driver = "chain";
    media.info.model = "chain board";
    // Pad 0 of the capture entity is the only sink that upstream[0] links into. Node 0 pairs it
    // with the video node numbered 0 that is built at the end.
    media.entities.push_back(Entity("capture", {MEDIA_PAD_FL_SINK}, MEDIA_INTF_T_V4L_VIDEO, 0));
    std::string below = "capture";
    for (size_t i = 0; i < upstream.size(); ++i) {
        // The last entity has only a source pad, so its source is pad 0 rather than pad 1.
        const bool last = i + 1 == upstream.size();
        media.entities.push_back(
            last ? Entity(upstream[i], {MEDIA_PAD_FL_SOURCE})
                 : Entity(upstream[i], {MEDIA_PAD_FL_SINK, MEDIA_PAD_FL_SOURCE}));
        // For example, {"csi2 0", "zems bridge", "zems 2-0048"} gives csi2 0:1 -> capture:0, zems
        // bridge:1 -> csi2 0:0 and zems 2-0048:0 -> zems bridge:0.
        media.links.push_back({upstream[i], last ? 0u : 1u, below, 0, MEDIA_LNK_FL_ENABLED});
        below = upstream[i];
    }
    for (const auto& [source, sink] : loops) {
        // Extra links always leave pad 1, so `source` must not be the index of the last entity,
        // which has only pad 0.
        media.links.push_back({upstream[source], 1, upstream[sink], 0, MEDIA_LNK_FL_ENABLED});
    }
    desc.mediaDevices.push_back(media);
    // The video node that backs the capture entity; `populate()` in the tests runs against the
    // media device and this node.
    board::VideoNode capture;
    capture.number = 0;
    capture.card = "capture";
    capture.driver = "chain-capture";
    capture.busInfo = "platform:chain";
    desc.videoNodes.push_back(capture);
    return desc;
}

TEST(LegacyMediaWalkers, NearestFirstAlongLinksWhereTheCurrentSearchTakesTheDeepest) {
    board::EmulatedBoard emulated(Chain({"csi2 0", "zems bridge", "zems 2-0048"}));
    MediaDevice device("/dev/media0");
    ASSERT_EQ(device.populate(), 0);
    MediaEntity* capture = device.getEntityByName("capture");
    ASSERT_NE(capture, nullptr);

    // The walk goes upward from the capture entity and returns the first name that matches: "csi2
    // 0" fails and "zems bridge" matches, so the real sensor one link further up is never reached.
    EXPECT_EQ(NameOf(device, device.getSensorEntity(kSensorPattern, capture)), "zems bridge");
    // On the same chain this walker returns the farthest match, "zems 2-0048", rather than the
    // nearest.
    EXPECT_EQ(NameOf(device, device.getSensorEntityIdxByEntity(kSensorPattern, capture)),
              "zems 2-0048");
    EXPECT_EQ(device.getSensorEntity("capture", capture), -1) << "the start is not tested";
    // A null start entity gives -1 instead of a walk.
    EXPECT_EQ(device.getSensorEntity(kSensorPattern, nullptr), -1);

    EXPECT_TRUE(device.hasValidPads(capture));
    EXPECT_FALSE(device.hasValidPads(nullptr));
    // The result is the entity's id on a match and -1 otherwise. "^capt" matching "capture" shows
    // the pattern is searched within the name rather than matched against all of it.
    EXPECT_EQ(device.checkEntityNameMatch(capture, "^capt"), static_cast<int>(capture->id));
    EXPECT_EQ(device.checkEntityNameMatch(capture, "zems"), -1);
    EXPECT_EQ(device.checkEntityNameMatch(nullptr, "zems"), -1);
    // A malformed pattern is not reported as -1; the std::regex_error reaches the caller.
    EXPECT_THROW(device.checkEntityNameMatch(capture, "("), std::regex_error);
}

TEST(LegacyMediaWalkers, LoopsEndAndDeepGraphsCostNoStack) {
    {
        // "b" links back to "a": each entity is entered once per walk.
        board::EmulatedBoard emulated(Chain({"a", "b", "c", "zems 2-0048"}, {{1, 0}, {2, 1}}));
        MediaDevice device("/dev/media0");
        ASSERT_EQ(device.populate(), 0);
        MediaEntity* capture = device.getEntityByName("capture");
        // With the extra links, the walk still ends, reaching the sensor four entities up.
        EXPECT_EQ(NameOf(device, device.getSensorEntity(kSensorPattern, capture)), "zems 2-0048");
        // With no match anywhere, every reachable entity is tried once and the walk ends with -1.
        EXPECT_EQ(device.getSensorEntity("absent", capture), -1);
    }
    // Far beyond any capture path: the walk stops where the other walkers stop, and says so.
    MediaDevice device("/dev/media-none");
    // A hundred thousand entities in a line. A walk that recursed once per entity could overflow
    // the stack here; this one stops at the depth limit.
    mediachain::BuildChain(device, 100000);
    testing::internal::CaptureStdout();
    // The message goes to stdout and names the entity at which the walk gave up.
    EXPECT_EQ(device.getSensorEntity(kSensorPattern, device.entities.front()), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "Media graph deeper than 64 entities, walk stopped at bridge 65"),
              std::string::npos);
}

TEST(LegacyMediaWalkers, TheSensorIsFoundUpToTheWalkDepthAndNoFurther) {
    // Entity i of a chain is i entities from the video node; the sensor is the last one.
    const struct {
        uint32_t length;
        bool found;
    } cases[] = {
        {2, true}, {MediaDevice::kMaxWalkDepth + 1, true}, {MediaDevice::kMaxWalkDepth + 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        MediaDevice device("/dev/media-none");
        mediachain::BuildChain(device, c.length);
        testing::internal::CaptureStdout();
        const int id = device.getSensorEntity(kSensorPattern, device.entities.front());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(id, c.found ? static_cast<int>(device.entities.back()->id) : -1);
        // A successful walk prints nothing. A walk that stops names the sensor itself, because the
        // sensor is the entity at which the depth ran out.
        EXPECT_EQ(out, c.found
                           ? ""
                           : "Media graph deeper than 64 entities, walk stopped at zems 2-0048\n");
    }
}

class LegacyRouteWalk : public ::testing::Test {
protected:
    // The media device can only be populated once the emulated board exists. This holds because
    // m_board is declared, and so built, before m_device.
    void SetUp() override {
        ASSERT_EQ(m_device.populate(), 0);
        // The capture entity of the second sensor's stream.
        for (MediaEntity* entity : m_device.entities) {
            // Of the board's video devices, only the node "video1" belongs to the second sensor's
            // stream, which the route tests walk from.
            if (entity->type == MediaEntity::Type::V4L2VideoDevice &&
                entity->deviceNode == "video1") {
                m_capture = entity;
            }
        }
        ASSERT_NE(m_capture, nullptr);
    }
    std::string Node(const std::string& entity) {
        // Dereferences the lookup result, so `entity` must name a sub-device that the board
        // description has.
        return board::DevicePath(*m_desc.FindSubdev(entity));
    }
    // Adds up VIDIOC_SUBDEV_S_FMT calls over every sub-device, so a format set anywhere on the
    // board is counted.
    size_t FormatSets() {
        size_t sets = 0;
        for (const board::SubdevNode& subdev : m_desc.subdevs) {
            sets += m_board.CallCount(board::DevicePath(subdev), VIDIOC_SUBDEV_S_FMT);
        }
        return sets;
    }

    // Declaration order is construction order: m_board reads m_desc, and m_device opens the
    // board's /dev/media0.
    board::Board m_desc = board::TiBoard({"zemi-ap1302 4-003c", "zems 4-0048"});
    board::EmulatedBoard m_board{m_desc};
    MediaDevice m_device{"/dev/media0"};
    MediaEntity* m_capture = nullptr;
};

TEST_F(LegacyRouteWalk, FindsTheSensorOfTheStreamThroughTheRoutes) {
    using Op = MediaDevice::EntityOperation;
    // Following the routes from video1 leads to the second sensor, not to "zemi-ap1302 4-003c",
    // although both names match the pattern.
    EXPECT_EQ(NameOf(m_device, m_device.getSensorEntityByRoute(kSensorPattern, m_capture,
                                                               Op::ENTITY_OP_FIND_ID, nullptr)),
              "zems 4-0048");
    EXPECT_EQ(
        m_device.getSensorEntityByRoute(kSensorPattern, nullptr, Op::ENTITY_OP_FIND_ID, nullptr),
        -1);
    // Without a format the walk reaches the sensor and sets nothing anywhere.
    EXPECT_EQ(m_device.getSensorEntityByRoute(kSensorPattern, m_capture, Op::ENTITY_OP_SET_FORMAT,
                                              nullptr),
              -1);
    EXPECT_EQ(FormatSets(), 0u);

    // An entity on the way without routing support ends the walk.
    m_board.SetRoutes(Node("csi2-bridge.0"), std::nullopt);
    // The failed walk writes to stdout; the capture keeps that out of the test output, and the
    // text is discarded.
    testing::internal::CaptureStdout();
    EXPECT_EQ(
        m_device.getSensorEntityByRoute(kSensorPattern, m_capture, Op::ENTITY_OP_FIND_ID, nullptr),
        -1);
    testing::internal::GetCapturedStdout();
}

TEST_F(LegacyRouteWalk, SetsTheFormatOnEveryRoutedPadUpToTheSensor) {
    LrFormat format;
    format.width = 1280;
    format.height = 720;
    format.framerate = 60;
    format.format = LR_IMAGE_FORMAT_UYVY;
    // SET_FORMAT returns 0 on success, instead of the entity id that FIND_ID returns.
    ASSERT_EQ(m_device.getSensorEntityByRoute(kSensorPattern, m_capture,
                                              MediaDevice::ENTITY_OP_SET_FORMAT, &format),
              0);
    v4l2_mbus_framefmt set{};
    ASSERT_TRUE(m_board.SubdevFormat(Node("zems 4-0048"), 0, 0, V4L2_SUBDEV_FORMAT_ACTIVE, set));
    EXPECT_EQ(set.width, 1280u);
    // The UYVY pixel format reaches the sensor as the media bus code MEDIA_BUS_FMT_UYVY8_1X16.
    EXPECT_EQ(set.code, static_cast<uint32_t>(MEDIA_BUS_FMT_UYVY8_1X16));
    // The CSI-2 receiver on the route gets the same size, so pads between the capture node and the
    // sensor are set as well, not only the sensor's.
    ASSERT_TRUE(m_board.SubdevFormat(Node("csi2rx.0"), 0, 1, V4L2_SUBDEV_FORMAT_ACTIVE, set));
    EXPECT_EQ(set.height, 720u);
    // Passes whether or not the other sensor has an active format at all, as long as that format
    // is not the new 1280 width.
    EXPECT_FALSE(
        m_board.SubdevFormat(Node("zemi-ap1302 4-003c"), 0, 0, V4L2_SUBDEV_FORMAT_ACTIVE, set) &&
        set.width == 1280u)
        << "the other stream's sensor is left alone";

    // A sensor that refuses the format: its error comes back up the walk.
    m_board.FailRequest(Node("zems 4-0048"), VIDIOC_SUBDEV_S_FMT, EINVAL);
    // The sensor's errno comes back negated.
    EXPECT_EQ(m_device.getSensorEntityByRoute(kSensorPattern, m_capture,
                                              MediaDevice::ENTITY_OP_SET_FORMAT, &format),
              -EINVAL);
}

TEST(LegacyListing, ExcludedNodesAreNeitherOpenedNorListedAndNothingIsLogged) {
    board::Board desc;
    desc.usbCameras.push_back(board::UvcCamera(0x1209, 0x4c01, "Cam A", "SN1", "1", 0));
    desc.usbCameras.push_back(board::UvcCamera(0x1209, 0x4c02, "Cam B", "SN2", "2", 2));
    board::EmulatedBoard emulated(desc);
    LogCapture log;
    std::vector<v4l2::devices::DEVICE_INFO> devices;
    // The paths in the set are skipped before the node is opened, so they are never queried. Each
    // camera is listed with only the node that is left to it.
    v4l2::devices::list(devices, std::unordered_set<std::string>{"/dev/video0", "/dev/video3"});
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].device_paths, std::vector<std::string>{"/dev/video1"});
    EXPECT_EQ(devices[1].device_paths, std::vector<std::string>{"/dev/video2"});
    EXPECT_EQ(emulated.CallCount("/dev/video0", VIDIOC_QUERYCAP), 0u);
    EXPECT_EQ(emulated.CallCount("/dev/video3", VIDIOC_QUERYCAP), 0u);
    // Skipping an excluded node is silent, so nothing is logged.
    EXPECT_EQ(log.Text(), "");
}

}  // namespace
