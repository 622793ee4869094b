// The media-controller graph on the emulated boards: population, lookups, link set-up, the
// sub-device calls and the upstream sensor walkers.
#include <gtest/gtest.h>

#include <linux/media-bus-format.h>

#include <cerrno>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "BoardPresets.h"
#include "EmulatedBoard.h"
#include "foundation/MediaDevice.h"
#include "foundation/V4L2SubdevRouting.h"

using libcamera::MediaDevice;
using libcamera::MediaEntity;
using libcamera::MediaLink;
using libcamera::MediaPad;

namespace {

// A regular expression with alternatives, handed to the sensor walkers. The TiGraph test with "."
// shows that a match anywhere in a name is enough, so "zems 4-0048" and "zemi-ap1302 4-003c" both
// match.
const std::string kSensorPattern = "(zemi|zems|ov5640)";

std::string NameOf(MediaDevice& device, int id) {
    MediaEntity* entity = device.getEntityById(id);
    return entity != nullptr ? entity->name : "<none>";
}

// What a graph must hold whatever the board: every pad is listed by its entity, every data link
// by both of its pads, and every object once.
void ExpectConsistentGraph(MediaDevice& device) {
    // Counts the pads while checking that each entity and pad is found again by its own id and
    // points back to its owner.
    size_t pads = 0;
    for (MediaEntity* entity : device.entities) {
        EXPECT_EQ(device.object(entity->id), entity);
        for (MediaPad* pad : entity->pads) {
            ++pads;
            EXPECT_EQ(pad->entity, entity);
            EXPECT_EQ(device.object(pad->id), pad);
            for (MediaLink* link : pad->links) {
                // Each link on a pad's list must have that pad at one end, and must also be on the
                // list of the pad at its other end.
                EXPECT_TRUE(link->source == pad || link->sink == pad);
                const MediaPad* other = link->source == pad ? link->sink : link->source;
                EXPECT_NE(std::find(other->links.begin(), other->links.end(), link),
                          other->links.end());
            }
        }
    }
    // Assumes `objects` holds only entities, pads and data links. For example, 3 entities with 4
    // pads among 9 objects leaves 9 - 3 - 4 = 2 links, and their pads list them 4 times.
    size_t links = device.objects.size() - device.entities.size() - pads;
    size_t listed = 0;
    for (MediaEntity* entity : device.entities) {
        for (MediaPad* pad : entity->pads) {
            listed += pad->links.size();
        }
    }
    EXPECT_EQ(listed, 2 * links);
}

// Roles of a described graph, so that tests follow the presets whatever they name things.
const board::MediaDevice& Graph(const board::Board& desc) {
    // Only the first media device of a description is used; at() throws if a board describes none.
    return desc.mediaDevices.at(0);
}

// The entity that gives /dev/video<node> its media interface.
std::string CaptureEntity(const board::Board& desc, int node) {
    // Matches both the video interface type and the node number, so a sub-device with the same
    // number is not taken. A throw here also fails a fixture whose members call it.
    for (const auto& entity : Graph(desc).entities) {
        if (entity.interfaceType == MEDIA_INTF_T_V4L_VIDEO && entity.node == node) {
            return entity.name;
        }
    }
    throw std::invalid_argument("no capture entity for video" + std::to_string(node));
}

// The source end of the first data link into `sink`, or the sink end of the first one out of
// `source`.
std::string Upstream(const board::Board& desc, const std::string& sink) {
    // Takes the first matching link in the description's order, whatever its flags, so the answer
    // follows how the preset lists its links.
    for (const auto& link : Graph(desc).links) {
        if (link.sink == sink) {
            return link.source;
        }
    }
    throw std::invalid_argument("nothing upstream of " + sink);
}
std::string Downstream(const board::Board& desc, const std::string& source) {
    for (const auto& link : Graph(desc).links) {
        if (link.source == source) {
            return link.sink;
        }
    }
    throw std::invalid_argument("nothing downstream of " + source);
}

// A name alone is not enough: only an entity described with a sub-device interface yields a
// /dev/v4l-subdev<node> path.
std::string SubdevNode(const board::Board& desc, const std::string& entity) {
    for (const auto& described : Graph(desc).entities) {
        if (described.name == entity && described.interfaceType == MEDIA_INTF_T_V4L_SUBDEV) {
            return "/dev/v4l-subdev" + std::to_string(described.node);
        }
    }
    throw std::invalid_argument(entity + " has no sub-device node");
}

// One board preset, with the walker it needs and the sensor expected behind each capture node.
struct PresetCase {
    const char* name;
    std::function<board::Board()> make;
    bool byRoute;  // TI boards find the sensor along the routes, the others along the links
    // video node number -> the sensor upstream of its capture entity
    std::vector<std::pair<int, std::string>> captures;
};

// Lets gtest print a failing parameter as its name instead of as raw bytes.
void PrintTo(const PresetCase& c, std::ostream* out) {
    *out << c.name;
}

class PresetGraph : public ::testing::TestWithParam<PresetCase> {};

TEST_P(PresetGraph, PopulatesAndFindsTheSensorBehindEachCaptureNode) {
    const PresetCase& c = GetParam();
    const board::Board desc = c.make();
    // The emulated board must exist before populate(), because /dev/media0 is opened inside this
    // scope and answers as `desc` describes.
    board::EmulatedBoard emulated(desc);
    MediaDevice device("/dev/media0");
    ASSERT_EQ(device.populate(), 0);
    EXPECT_TRUE(device.valid);
    // populate() reads the graph and closes the node again, so a later acquire() opens it afresh.
    EXPECT_FALSE(device.fd.isValid()) << "populate leaves the node open";
    EXPECT_EQ(device.model, Graph(desc).info.model);
    EXPECT_EQ(device.driver, Graph(desc).info.driver);
    EXPECT_EQ(device.entities.size(), Graph(desc).entities.size());
    ExpectConsistentGraph(device);

    // For each capture node, this finds its entity by the described name, checks that populate
    // typed it and named its node, then walks upstream to the sensor.
    for (const auto& [node, sensor] : c.captures) {
        SCOPED_TRACE("video" + std::to_string(node));
        MediaEntity* entity = device.getEntityByName(CaptureEntity(desc, node));
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->type, MediaEntity::Type::V4L2VideoDevice);
        EXPECT_EQ(entity->deviceNode, "video" + std::to_string(node));
        // Both walkers return an entity id, not an index into `entities`; NameOf and getEntityById
        // turn it back into an entity.
        int found = c.byRoute ? device.getSendorEntityIdByRoute(kSensorPattern, entity)
                              : device.getSensorEntityIdxByEntity(kSensorPattern, entity);
        EXPECT_EQ(NameOf(device, found), sensor);
        MediaEntity* sensorEntity = device.getEntityById(found);
        ASSERT_NE(sensorEntity, nullptr);
        EXPECT_EQ(sensorEntity->type, MediaEntity::Type::V4L2Subdevice);
        // deviceNode holds the name without the "/dev/" prefix, so it is joined here to compare
        // with the described path.
        EXPECT_EQ("/dev/" + sensorEntity->deviceNode, SubdevNode(desc, sensor));
    }
}

// The name generator gives each instance a test name such as Boards/PresetGraph/...Ti.
INSTANTIATE_TEST_SUITE_P(
    Boards, PresetGraph,
    ::testing::Values(PresetCase{"Ti",
                                 [] { return board::TiBoard({"zemi-ap1302 4-003c"}); },
                                 true,
                                 {{0, "zemi-ap1302 4-003c"}}},
                      // Two sensors share the bridges as streams 0 and 1 behind a deserializer.
                      PresetCase{"TiTwoSensors",
                                 [] {
                                     // Both sensors feed one deserializer, so the route walk, not
                                     // the link walk, must tell which stream leads to which
                                     // capture node.
                                     return board::TiBoard({"zemi-ap1302 4-003c", "zems 4-0048"});
                                 },
                                 true,
                                 {{0, "zemi-ap1302 4-003c"}, {1, "zems 4-0048"}}},
                      PresetCase{"Imx",
                                 [] {
                                     // Two sensors, each with its own receiver chain, so each
                                     // capture node's link walk must stay on its own branch.
                                     return board::ImxBoard({"zems 2-0048", "ov5640 3-003c"});
                                 },
                                 false,
                                 {{0, "zems 2-0048"}, {1, "ov5640 3-003c"}}},
                      PresetCase{"Jetson",
                                 [] { return board::JetsonBoard({"zems 9-0048"}); },
                                 false,
                                 {{0, "zems 9-0048"}}},
                      // The second capture node of the CSI-2 entity leads to the same sensor.
                      PresetCase{"Ipu6",
                                 [] { return board::Ipu6Board({"zems 3-0048"}); },
                                 false,
                                 {{0, "zems 3-0048"}, {1, "zems 3-0048"}}}),
    [](const ::testing::TestParamInfo<PresetCase>& info) { return info.param.name; });

// A small hand-made graph for the cases the presets do not have.
board::MediaDevice OddGraph() {
    // The driver and model are the device info that populate() reads first.
    board::MediaDevice media;
    media.info.driver = "odd";
    media.info.model = "odd board";
    auto entity = [](const std::string& name, std::vector<uint32_t> pads, uint32_t interfaceType,
                     int node) {
        board::MediaEntity e;
        e.name = name;
        for (uint32_t flags : pads) {
            e.pads.push_back({flags});
        }
        e.interfaceType = interfaceType;
        e.node = node;
        return e;
    };
    // The sensor has no interface, the lens has no pads, and the audio entity has an interface
    // that is not V4L. Loop a has two sink pads, so the sensor and the loop both feed it.
    media.entities = {
        entity("zems 1-0048", {MEDIA_PAD_FL_SOURCE}, 0, -1),  // no interface
        entity("lens", {}, 0, -1),
        entity("audio", {MEDIA_PAD_FL_SINK}, MEDIA_INTF_T_ALSA_PCM_CAPTURE, 3),
        entity("loop a", {MEDIA_PAD_FL_SINK, MEDIA_PAD_FL_SOURCE, MEDIA_PAD_FL_SINK}, 0, -1),
        entity("loop b", {MEDIA_PAD_FL_SINK, MEDIA_PAD_FL_SOURCE}, 0, -1),
        entity("capture", {MEDIA_PAD_FL_SINK}, MEDIA_INTF_T_V4L_VIDEO, 0),
    };
    // Loop a pad 1 feeds loop b pad 0, and loop b pad 1 feeds loop a pad 0, which makes a cycle.
    // The ancillary link names pad 0 of the padless lens and ends up on ancillaryEntities, not on
    // any pad.
    media.links = {
        {"zems 1-0048", 0, "loop a", 2, MEDIA_LNK_FL_ENABLED},
        {"loop a", 1, "loop b", 0, MEDIA_LNK_FL_ENABLED},
        {"loop b", 1, "loop a", 0, MEDIA_LNK_FL_ENABLED},
        {"loop b", 1, "capture", 0, MEDIA_LNK_FL_ENABLED},
        {"zems 1-0048", 0, "lens", 0, MEDIA_LNK_FL_ANCILLARY_LINK},
    };
    return media;
}

TEST(MediaGraph, EntityKindsAncillaryLinksAndCycles) {
    board::Board desc;
    desc.mediaDevices.push_back(OddGraph());
    board::VideoNode capture;
    capture.number = 0;
    capture.card = "capture";
    capture.busInfo = "platform:odd";
    desc.videoNodes.push_back(capture);
    board::EmulatedBoard emulated(desc);

    MediaDevice device("/dev/media0");
    ASSERT_EQ(device.populate(), 0);
    ExpectConsistentGraph(device);

    MediaEntity* sensor = device.getEntityByName("zems 1-0048");
    ASSERT_NE(sensor, nullptr);
    // An entity with no interface keeps the generic type, major 0 and no node name.
    EXPECT_EQ(sensor->type, MediaEntity::Type::MediaEntity);
    EXPECT_EQ(sensor->major, 0u);
    EXPECT_EQ(sensor->deviceNode, "");
    ASSERT_EQ(sensor->ancillaryEntities.size(), 1u);
    EXPECT_EQ(sensor->ancillaryEntities[0]->name, "lens");
    EXPECT_TRUE(sensor->pads[0]->links.size() == 1) << "an ancillary link is no data link";

    MediaEntity* audio = device.getEntityByName("audio");
    ASSERT_NE(audio, nullptr);
    // A non-V4L interface leaves the type Invalid and gives no node name.
    EXPECT_EQ(audio->type, MediaEntity::Type::Invalid);
    EXPECT_EQ(audio->deviceNode, "");
    EXPECT_EQ(libcamera::mediaEntityTypeToString(audio->type), "Invalid");
    // 9 is outside the enumeration, so the string conversion falls back to "Unknown".
    EXPECT_EQ(libcamera::mediaEntityTypeToString(static_cast<MediaEntity::Type>(9)), "Unknown");

    // The loop between "loop a" and "loop b" ends because each entity is entered once.
    MediaEntity* video = device.getEntityByName("capture");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->deviceNode, "video0");
    // Trace: capture pad 0 leads to loop b, then through loop b pad 0 to loop a. Loop a pad 0
    // leads back to loop b, which was already entered and is skipped. Loop a pad 2 reaches the
    // sensor.
    EXPECT_EQ(NameOf(device, device.getSensorEntityIdxByEntity(kSensorPattern, video)),
              "zems 1-0048");
    EXPECT_EQ(device.getSensorEntityIdxByEntity("nothing", video), -1);
    // "(" does not compile as a pattern; the walker reports -1 instead of letting the error
    // escape.
    EXPECT_EQ(device.getSensorEntityIdxByEntity("(", video), -1) << "a bad pattern throws";
}

TEST(MediaGraph, TopologyIsReadAgainUntilTwoCallsAgree) {
    board::EmulatedBoard emulated(board::ImxBoard({"zems 2-0048"}));
    // Reads return versions 1, 2, 2 in turn. The second read differs from the first, and the third
    // agrees with the second, so exactly 3 reads are made.
    emulated.SetTopologyVersions("/dev/media0", {1, 2, 2});
    MediaDevice device("/dev/media0");
    ASSERT_EQ(device.populate(), 0);
    EXPECT_EQ(emulated.CallCount("/dev/media0", MEDIA_IOC_G_TOPOLOGY), 3u);
    EXPECT_NE(device.getEntityByName("zems 2-0048"), nullptr);
}

TEST(MediaGraph, ATopologyThatNeverSettlesIsGivenUp) {
    board::EmulatedBoard emulated(board::ImxBoard({"zems 2-0048"}));
    std::vector<uint64_t> versions(1000);
    // Versions 1, 2, 3 and so on, so no two reads ever agree.
    std::iota(versions.begin(), versions.end(), 1);  // a new version on every read
    emulated.SetTopologyVersions("/dev/media0", versions);
    MediaDevice device("/dev/media0");
    testing::internal::CaptureStderr();
    EXPECT_EQ(device.populate(), -EINVAL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("it changed on each of 16 reads"),
              std::string::npos);
    // populate() stops after 16 reads, returns -EINVAL and keeps no entities from any of them.
    EXPECT_EQ(emulated.CallCount("/dev/media0", MEDIA_IOC_G_TOPOLOGY), 16u);
    EXPECT_TRUE(device.entities.empty());
}

TEST(MediaGraph, PopulateFailures) {
    struct Case {
        const char* name;
        board::Presence presence;
        unsigned long failedRequest;
        int expected;
    } cases[] = {
        {"missing node", board::Presence::Missing, 0, -ENOENT},
        {"folder for a node", board::Presence::Directory, 0, -EISDIR},
        {"device info fails", board::Presence::Node, MEDIA_IOC_DEVICE_INFO, -EINVAL},
        {"topology fails", board::Presence::Node, MEDIA_IOC_G_TOPOLOGY, -EINVAL},
    };
    // Each case builds its own board inside the loop, so one case's presence setting or failed
    // request cannot reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board::Board desc = board::ImxBoard();
        desc.mediaDevices[0].presence = c.presence;
        board::EmulatedBoard emulated(desc);
        if (c.failedRequest != 0) {
            emulated.FailRequest("/dev/media0", c.failedRequest, EIO);
        }
        MediaDevice device("/dev/media0");
        // An EIO from either media ioctl comes back from populate() as -EINVAL, while open errors
        // keep their own errno.
        EXPECT_EQ(device.populate(), c.expected);
        EXPECT_FALSE(device.valid);
        EXPECT_TRUE(device.objects.empty());
        EXPECT_FALSE(device.fd.isValid());
    }
}

// The record counts of a topology are the driver's word only up to what any board has (4096 of
// each kind): a larger count fails the read after the sizing call, before arrays are allocated
// for it.
TEST(MediaGraph, AHugeTopologyCountIsRefusedBeforeAnyAllocation) {
    // Both counts are just past the 4096 limit or far past it. Either is refused after the one
    // sizing read, with no second read that would need arrays.
    for (uint32_t count : {0x10000000u, 4097u}) {
        SCOPED_TRACE(count);
        board::EmulatedBoard emulated(board::ImxBoard());
        emulated.ReportTopologyRecords("/dev/media0", count);
        MediaDevice device("/dev/media0");
        testing::internal::CaptureStderr();
        EXPECT_EQ(device.populate(), -EINVAL);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Failed to read the topology of /dev/media0: it reports " +
                      std::to_string(count) + " records of one kind, more than 4096\n");
        EXPECT_EQ(emulated.CallCount("/dev/media0", MEDIA_IOC_G_TOPOLOGY), 1u);
        EXPECT_FALSE(device.valid);
        EXPECT_TRUE(device.objects.empty());

        emulated.ClearFaults("/dev/media0");
        // After the fault is cleared, the same device object populates normally, so a refused read
        // leaves it reusable.
        EXPECT_EQ(device.populate(), 0);
    }

    // Exactly 4096 is read: the arrays are allocated and the table asked for.
    board::EmulatedBoard emulated(board::ImxBoard());
    // 4096 passes the limit, so the sizing read is followed by a read into arrays: two calls, and
    // no refusal message.
    emulated.ReportTopologyRecords("/dev/media0", 4096);
    MediaDevice device("/dev/media0");
    testing::internal::CaptureStderr();
    device.populate();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Failed to read the topology"),
              std::string::npos);
    EXPECT_EQ(emulated.CallCount("/dev/media0", MEDIA_IOC_G_TOPOLOGY), 2u);
}

class ImxGraph : public ::testing::Test {
protected:
    // The members are built in declaration order, so m_desc exists before m_board is made from it,
    // and m_board exists before SetUp populates m_device.
    void SetUp() override { ASSERT_EQ(m_device.populate(), 0); }
    const board::Board m_desc = board::ImxBoard({"zems 2-0048", "ov5640 3-003c"});
    board::EmulatedBoard m_board{m_desc};
    MediaDevice m_device{"/dev/media0"};
    // sensor -> CSI-2 receiver -> CSI -> capture entity, per sensor
    const std::string m_sensor0 = "zems 2-0048", m_sensor1 = "ov5640 3-003c";
    // Each name is taken from the first described link leaving the previous one, so the fixture
    // follows the preset's own chain.
    const std::string m_csi2_0 = Downstream(m_desc, m_sensor0);
    const std::string m_csi2_1 = Downstream(m_desc, m_sensor1);
    const std::string m_csi0 = Downstream(m_desc, m_csi2_0);
    const std::string m_capture0 = CaptureEntity(m_desc, 0);
    const std::string m_capture1 = CaptureEntity(m_desc, 1);
};

TEST_F(ImxGraph, Lookups) {
    MediaEntity* csi = m_device.getEntityByName(m_csi0);
    ASSERT_NE(csi, nullptr);
    // Ids are unsigned in the entity and int in the lookup, hence the cast. -1 matches no entity.
    EXPECT_EQ(m_device.getEntityById(static_cast<int>(csi->id)), csi);
    EXPECT_EQ(m_device.getEntityById(-1), nullptr);
    EXPECT_EQ(m_device.getEntityByName(m_csi0.substr(0, m_csi0.size() - 1)), nullptr)
        << "names match exactly";
    // The CSI entity has two pads, so index 1 is its last one and index 2 is past the end.
    EXPECT_EQ(csi->getPadByIndex(1)->index, 1u);
    EXPECT_EQ(csi->getPadByIndex(2), nullptr);
    EXPECT_EQ(csi->getPadById(csi->pads[0]->id), csi->pads[0]);

    MediaEntity* capture1 = m_device.getEntityByName(m_capture1);
    ASSERT_NE(capture1, nullptr);
    // The lookup goes by character major and minor; minor 7 matches no capture entity.
    EXPECT_EQ(m_device.getEntityByVideoNode(81, 1), capture1);
    EXPECT_EQ(m_device.getEntityByVideoNode(81, 7), nullptr);

    // Sub-device nodes are character devices too, but no video-node entity has their numbers.
    testing::internal::CaptureStderr();
    // The result is keyed by the paths given and holds only those that resolve. The sub-device is
    // dropped silently, and the missing video9 is reported on stderr.
    auto byNode = m_device.getEntityByVideoNodes(
        {"/dev/video1", "/dev/video0", "/dev/v4l-subdev0", "/dev/video9"});
    std::string errors = testing::internal::GetCapturedStderr();
    // Only the two video paths are kept, each mapped to its capture entity; an empty list gives an
    // empty map.
    EXPECT_EQ(byNode.size(), 2u);
    EXPECT_EQ(byNode["/dev/video1"], capture1);
    EXPECT_EQ(byNode["/dev/video0"], m_device.getEntityByName(m_capture0));
    EXPECT_NE(errors.find("/dev/video9: No such file or directory"), std::string::npos) << errors;
    EXPECT_TRUE(m_device.getEntityByVideoNodes({}).empty());
}

TEST_F(ImxGraph, LinkSetUp) {
    // A link is found only by exact source name, source pad, sink name and sink pad. A wrong sink,
    // a missing pad index or an unknown name each give nullptr.
    MediaLink* link = m_device.link(m_sensor0, 0, m_csi2_0, 0);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(m_device.link(m_sensor0, 0, m_csi2_1, 0), nullptr);
    EXPECT_EQ(m_device.link(m_sensor0, 5, m_csi2_0, 0), nullptr);
    EXPECT_EQ(m_device.link("nobody", 0, m_csi2_0, 0), nullptr);

    ASSERT_TRUE(m_device.acquire());
    auto enabledOnBoard = [&](const std::string& source, uint32_t sourcePad,
                              const std::string& sink, uint32_t sinkPad) {
        return (m_board.LinkFlags("/dev/media0", source, sourcePad, sink, sinkPad) &
                MEDIA_LNK_FL_ENABLED) != 0;
    };

    // A refused change leaves the stored flags alone.
    m_board.FailRequest("/dev/media0", MEDIA_IOC_SETUP_LINK, EIO, 1);
    // The board fails the first setup call with EIO. setEnabled returns -EIO and the stored flags
    // still show the link enabled, so the next call goes through.
    EXPECT_EQ(link->setEnabled(false), -EIO);
    EXPECT_TRUE(link->flags & MEDIA_LNK_FL_ENABLED);

    ASSERT_EQ(link->setEnabled(false), 0);
    EXPECT_FALSE(link->flags & MEDIA_LNK_FL_ENABLED);
    // The board's own flags are read as well, so a change only stored in `link->flags` would not
    // pass.
    EXPECT_FALSE(enabledOnBoard(m_sensor0, 0, m_csi2_0, 0));
    ASSERT_EQ(link->setEnabled(true), 0);
    EXPECT_TRUE(enabledOnBoard(m_sensor0, 0, m_csi2_0, 0));

    // Immutable links are skipped; every other link leaving a source pad goes off.
    ASSERT_EQ(m_device.disableLinks(), 0);
    // After disableLinks(), the link from the second sensor and the CSI-2-to-CSI link are both off
    // on the board, while CSI to capture0 is still enabled.
    EXPECT_FALSE(enabledOnBoard(m_sensor1, 0, m_csi2_1, 0));
    EXPECT_FALSE(enabledOnBoard(m_csi2_0, 1, m_csi0, 0));
    EXPECT_TRUE(enabledOnBoard(m_csi0, 1, m_capture0, 0));

    m_device.release();
    // After release() the node is closed, and setEnabled fails with -EBADF instead of reaching the
    // board.
    EXPECT_EQ(link->setEnabled(true), -EBADF) << "link changes need an acquired device";
}

class TiGraph : public ::testing::Test {
protected:
    // The capture entity of video1 is the one fed by the second sensor's stream, so the tests
    // below walk stream 1.
    void SetUp() override {
        ASSERT_EQ(m_device.populate(), 0);
        m_capture = m_device.getEntityByName(CaptureEntity(m_desc, 1));
        m_rx = m_device.getEntityByName(m_rxName);
        ASSERT_NE(m_capture, nullptr);
        ASSERT_NE(m_rx, nullptr);
    }
    // sensors -> deserializer (sensor i on stream i) -> bridge -> receiver -> capture entity i
    const board::Board m_desc = board::TiBoard({"zemi-ap1302 4-003c", "zems 4-0048"});
    board::EmulatedBoard m_board{m_desc};
    MediaDevice m_device{"/dev/media0"};
    // Built from the description by following links upward from capture 1: the receiver, then the
    // bridge, then the deserializer. Their sub-device paths are what the board's per-node calls
    // take.
    const std::string m_rxName = Upstream(m_desc, CaptureEntity(m_desc, 1));
    const std::string m_bridgeName = Upstream(m_desc, m_rxName);
    const std::string m_rxNode = SubdevNode(m_desc, m_rxName);
    const std::string m_bridgeNode = SubdevNode(m_desc, m_bridgeName);
    const std::string m_deserNode = SubdevNode(m_desc, Upstream(m_desc, m_bridgeName));
    const std::string m_sensor0Node = SubdevNode(m_desc, "zemi-ap1302 4-003c");
    const std::string m_sensor1Node = SubdevNode(m_desc, "zems 4-0048");
    MediaEntity* m_capture = nullptr;
    MediaEntity* m_rx = nullptr;
};

// The link walk tests upstream entities before an entity's own name (the deepest match wins),
// the route walk tests each name on the way (the nearest match wins).
TEST_F(TiGraph, DeepestAlongLinksNearestAlongRoutes) {
    // "." matches every name, so the results show only where each walker stops testing.
    const std::string anyName = ".";
    EXPECT_EQ(NameOf(m_device, m_device.getSensorEntityIdxByEntity(anyName, m_capture)),
              "zemi-ap1302 4-003c")
        << "first pad, first link, all the way up";
    // The route walk answers with the receiver, not the capture entity, so it starts testing above
    // the entity it is given.
    EXPECT_EQ(NameOf(m_device, m_device.getSendorEntityIdByRoute(anyName, m_capture)), m_rxName);
}

TEST_F(TiGraph, RoutingTable) {
    v4l2_subdev_route* routes = nullptr;
    unsigned count = 0;
    // On success the caller owns a table of `count` routes, freed with std::free below.
    ASSERT_EQ(m_device.v4l2_subdev_get_routing(m_rx, &routes, &count), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(routes[1].sink_pad, 0u);
    EXPECT_EQ(routes[1].source_pad, 2u);
    EXPECT_EQ(routes[1].source_stream, 1u);
    std::free(routes);

    m_board.SetRoutes(m_rxNode, std::vector<board::SubdevRoute>{});
    // routes is set to a non-null dummy first, so the check below proves that an empty table
    // writes nullptr and count 0.
    routes = reinterpret_cast<v4l2_subdev_route*>(&count);
    ASSERT_EQ(m_device.v4l2_subdev_get_routing(m_rx, &routes, &count), 0);
    EXPECT_EQ(routes, nullptr);
    EXPECT_EQ(count, 0u);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        int expected;
        const char* message;
    } cases[] = {
        {"no routing support", [&] { m_board.SetRoutes(m_rxNode, std::nullopt); }, -ENOTTY,
         "VIDIOC_SUBDEV_G_ROUTING failed: Inappropriate ioctl for device\n"},
        {"second call fails",
         [&] {
             // A one-route table with the second routing call failing: the sizing call succeeds
             // and the read into the array fails.
             m_board.SetRoutes(m_rxNode, std::vector<board::SubdevRoute>{{}});
             m_board.FailRequest(m_rxNode, kLxSubdevGetRouting, EIO, 2);
         },
         -1, "VIDIOC_SUBDEV_G_ROUTING failed: Input/output error\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        testing::internal::CaptureStdout();
        // An ENOTTY refusal returns -ENOTTY, but a failed second call returns -1. Both print the
        // ioctl's error on stdout.
        EXPECT_EQ(m_device.v4l2_subdev_get_routing(m_rx, &routes, &count), c.expected);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
}

// Kernels take one of the two forms of the routing call and refuse the other's request number
// (with ENOTTY, or some with EINVAL): the table is read in whichever the sub-device takes, and
// the route walk goes through it.
TEST_F(TiGraph, RoutingInTheFormTheKernelTakes) {
    // The cases cover a kernel that takes the first form, and one that takes the later form and
    // refuses the first with ENOTTY or with EINVAL.
    const struct {
        const char* name;
        board::RoutingForm form;
        int refusal;  // of the first form's request number, when the sub-device takes the later
    } cases[] = {
        {"first form", board::RoutingForm::First, 0},
        {"with len_routes", board::RoutingForm::WithLength, ENOTTY},
        {"with len_routes, the first form refused with EINVAL", board::RoutingForm::WithLength,
         EINVAL},
    };
    for (const auto& c : cases) {
        const board::RoutingForm form = c.form;
        const bool later = form == board::RoutingForm::WithLength;
        SCOPED_TRACE(c.name);
        // The receiver, bridge and deserializer all take the same form, and their faults and call
        // logs start empty, so each case's counts are its own.
        for (const std::string& node : {m_rxNode, m_bridgeNode, m_deserNode}) {
            m_board.ClearFaults(node);
            m_board.SetRoutingForm(node, form);
            // With EINVAL the refusal comes from an injected fault instead of from the board's
            // default for the later form.
            if (c.refusal == EINVAL) {
                m_board.FailRequest(node, kLxSubdevGetRouting, EINVAL);
            }
            m_board.ClearLog(node);
        }
        v4l2_subdev_route* routes = nullptr;
        unsigned count = 0;
        testing::internal::CaptureStdout();
        const int read = m_device.v4l2_subdev_get_routing(m_rx, &routes, &count);
        // Falling back to the later form prints nothing, so a refusal of the first form is not
        // treated as an error.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_EQ(read, 0);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(routes[1].sink_pad, 0u);
        EXPECT_EQ(routes[1].sink_stream, 1u);
        EXPECT_EQ(routes[1].source_pad, 2u);
        EXPECT_EQ(routes[1].source_stream, 1u);
        std::free(routes);
        // The first form is asked first; a kernel of the later form refuses it once per table.
        EXPECT_EQ(m_board.CallCount(m_rxNode, kLxSubdevGetRouting), later ? 1u : 2u);
        // First form: sizing plus fill gives 2 calls of that request. Later form: 1 refused
        // first-form call, then 2 with-length calls, for 3 in all on the receiver.
        EXPECT_EQ(m_board.CallCount(m_rxNode, kLxSubdevGetRoutingWithLength), later ? 2u : 0u);

        EXPECT_EQ(NameOf(m_device, m_device.getSendorEntityIdByRoute(kSensorPattern, m_capture)),
                  "zems 4-0048");
    }
}

// A count the driver reports is its word only up to what any sub-device has: a corrupt one is
// refused after the sizing call, before an array is allocated for it.
TEST_F(TiGraph, AHugeRouteCountIsRefusedBeforeAnyAllocation) {
    for (board::RoutingForm form : {board::RoutingForm::First, board::RoutingForm::WithLength}) {
        SCOPED_TRACE(form == board::RoutingForm::First ? "first form" : "with len_routes");
        m_board.SetRoutingForm(m_rxNode, form);
        // 0x10000000 is 268435456 routes, far above the 1024 limit named in the message.
        m_board.ReportRouteCount(m_rxNode, 0x10000000);
        const unsigned long request =
            form == board::RoutingForm::First ? kLxSubdevGetRouting : kLxSubdevGetRoutingWithLength;
        m_board.ClearLog(m_rxNode);
        v4l2_subdev_route* routes = nullptr;
        // count starts at 7, so the check below shows that a refused table leaves it untouched.
        unsigned count = 7;
        testing::internal::CaptureStdout();
        EXPECT_EQ(m_device.v4l2_subdev_get_routing(m_rx, &routes, &count), -E2BIG);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Failed to read the routes of " + m_rxNode +
                      ": it reports 268435456 routes, more than 1024\n");
        // Only the sizing call is made, in whichever form the receiver takes; -E2BIG is returned
        // before any array exists.
        EXPECT_EQ(m_board.CallCount(m_rxNode, request), 1u) << "no second call with an array";
        EXPECT_EQ(routes, nullptr);
        EXPECT_EQ(count, 7u);
        // The walk through that sub-device finds nothing.
        testing::internal::CaptureStdout();
        // The walk passes through the receiver, so the refused table stops it with -1. Its
        // printout is captured and dropped.
        EXPECT_EQ(m_device.getSendorEntityIdByRoute(kSensorPattern, m_capture), -1);
        testing::internal::GetCapturedStdout();
        // This clears the reported count so the next form starts from the real table.
        m_board.ClearFaults(m_rxNode);
    }
}

TEST_F(TiGraph, RouteWalkSkipsPadsTheEntityDoesNotHave) {
    // The receiver's first route names sink pad 7 of an entity with three pads.
    m_board.SetRoutes(m_rxNode, std::vector<board::SubdevRoute>{
                                    {7, 1, 2, 1, 1}, {0, 0, 1, 0, 1}, {0, 1, 2, 1, 1}});
    // The route naming pad 7 is passed over, and the next route of the receiver still leads the
    // walk to the second sensor.
    EXPECT_EQ(NameOf(m_device, m_device.getSendorEntityIdByRoute(kSensorPattern, m_capture)),
              "zems 4-0048");

    // With only the bad route left, the receiver offers no sink pad to follow, so the walk finds
    // nothing.
    m_board.SetRoutes(m_rxNode, std::vector<board::SubdevRoute>{{7, 1, 2, 1, 1}});
    EXPECT_EQ(m_device.getSendorEntityIdByRoute(kSensorPattern, m_capture), -1);
}

TEST_F(TiGraph, RouteWalkEndsWhereRoutingIsMissing) {
    // The bridge answers the routing call with ENOTTY. The walk ends there with -1 and prints that
    // failure once.
    m_board.SetRoutes(m_bridgeNode, std::nullopt);
    testing::internal::CaptureStdout();
    EXPECT_EQ(m_device.getSendorEntityIdByRoute(kSensorPattern, m_capture), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "VIDIOC_SUBDEV_G_ROUTING failed: Inappropriate ioctl for device\n");
}

TEST_F(TiGraph, FormatPropagatesAlongTheRoutesToTheSensor) {
    LxFormat format;
    format.width = 1280;
    format.height = 720;
    format.framerate = 60;
    format.format = LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2;
    testing::internal::CaptureStdout();
    // The pattern picks which sensor the walk ends at, and the format is set on every pad the walk
    // passes on the way.
    ASSERT_EQ(m_device.setFormatbyEntityID(kSensorPattern, m_capture, format), 0);
    testing::internal::GetCapturedStdout();

    // (node, pad, stream) of every pad the walk for stream 1 passes, sensor 1's pad 0 last.
    const std::tuple<std::string, uint32_t, uint32_t> expected[] = {
        {m_rxNode, 0, 1},    {m_rxNode, 2, 1},    {m_bridgeNode, 0, 1},  {m_bridgeNode, 1, 1},
        {m_deserNode, 1, 0}, {m_deserNode, 2, 1}, {m_sensor1Node, 0, 0},
    };
    // The deserializer takes the second sensor on sink pad 1, stream 0, and sends it out on source
    // pad 2 as stream 1. The sensor itself is set on its pad 0, stream 0. YUY2 becomes YUYV8_2X8
    // at every listed pad.
    for (const auto& [node, pad, stream] : expected) {
        SCOPED_TRACE(node + " pad " + std::to_string(pad));
        // The board's stored active format for that node, pad and stream, filled into `set`.
        v4l2_mbus_framefmt set{};
        ASSERT_TRUE(m_board.SubdevFormat(node, pad, stream, V4L2_SUBDEV_FORMAT_ACTIVE, set));
        EXPECT_EQ(set.width, 1280u);
        EXPECT_EQ(set.height, 720u);
        EXPECT_EQ(set.code, static_cast<uint32_t>(MEDIA_BUS_FMT_YUYV8_2X8));
        EXPECT_EQ(set.field, static_cast<uint32_t>(V4L2_FIELD_NONE));
    }
    v4l2_mbus_framefmt untouched{};
    // The first sensor still has its described 1920-wide format, so only the walked stream
    // changes. A pattern that matches no entity makes the call return -1.
    ASSERT_TRUE(m_board.SubdevFormat(m_sensor0Node, 0, 0, V4L2_SUBDEV_FORMAT_ACTIVE, untouched));
    EXPECT_EQ(untouched.width, 1920u) << "the other sensor keeps its format";

    // A walk that reaches no matching entity reports failure.
    EXPECT_EQ(m_device.setFormatbyEntityID("no such sensor", m_capture, format), -1);
}

TEST_F(TiGraph, SubdevFormatCalls) {
    // The second sensor on the TI board, read with the default format the board gives it.
    MediaEntity* sensor = m_device.getEntityByName("zems 4-0048");
    ASSERT_NE(sensor, nullptr);
    v4l2_mbus_framefmt read{};
    testing::internal::CaptureStdout();
    ASSERT_EQ(m_device.v4l2_subdev_get_format(sensor, &read, 0, 0, V4L2_SUBDEV_FORMAT_ACTIVE), 0);
    // get_format prints the node it opens; substr(5) strips "/dev/" from the described path to
    // match.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "deviceNode: " + m_sensor1Node.substr(5) + "\n");
    EXPECT_EQ(read.width, 1920u);
    // The board's default sensor format is 1920 wide with the UYVY8_1X16 code.
    EXPECT_EQ(read.code, static_cast<uint32_t>(MEDIA_BUS_FMT_UYVY8_1X16));

    struct Case {
        LX_IMAGE_FORMAT format;
        uint32_t code;
        const char* printed;
    } cases[] = {
        {LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2, MEDIA_BUS_FMT_YUYV8_2X8, ""},
        {LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_UYVY, MEDIA_BUS_FMT_UYVY8_1X16, ""},
        {LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_NV12, V4L2_PIX_FMT_NV12, ""},
        {LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_MJPG, MEDIA_BUS_FMT_JPEG_1X8, ""},
        {LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_NONE, MEDIA_BUS_FMT_FIXED, "Invalid format\n"},
    };
    // Each LX format is written to receiver pad 2, stream 1, and read back from the board. NONE
    // still returns 0, sets MEDIA_BUS_FMT_FIXED and prints "Invalid format".
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        LxFormat format;
        format.width = 640;
        format.height = 480;
        format.format = c.format;
        testing::internal::CaptureStdout();
        ASSERT_EQ(m_device.v4l2_subdev_set_format(m_rx, format, 2, 1, V4L2_SUBDEV_FORMAT_ACTIVE),
                  0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        v4l2_mbus_framefmt set{};
        ASSERT_TRUE(m_board.SubdevFormat(m_rxNode, 2, 1, V4L2_SUBDEV_FORMAT_ACTIVE, set));
        EXPECT_EQ(set.code, c.code);
        EXPECT_EQ(set.width, 640u);
    }

    // When the board refuses the set-format call with EINVAL, v4l2_subdev_set_format returns that
    // error as -EINVAL.
    m_board.FailRequest(m_rxNode, VIDIOC_SUBDEV_S_FMT, EINVAL);
    LxFormat format;
    EXPECT_EQ(m_device.v4l2_subdev_set_format(m_rx, format, 0, 0, V4L2_SUBDEV_FORMAT_ACTIVE),
              -EINVAL);
}

}  // namespace
