// An in-memory model of one media-controller device (/dev/mediaN): its entities, their pads and
// the data links between pads, read once with the version-2 topology call, plus the sub-device
// helpers and upstream walkers that discovery uses to find the sensor behind a video node.
//
// The graph is plain data for callers to read; only the operations below change it. Pointers to
// entities, pads and links stay valid while the device lives and is not populated again.
// Messages of the graph go to the standard error stream, those of the sub-device helpers to
// the standard output stream (this layer does not use the shared logger).
#pragma once

#include <linux/media.h>
#include <linux/v4l2-subdev.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <LentaraSDK/LentaraSDK.h>
#include "foundation/DeviceNodeMap.h"
#include "foundation/UniqueFD.h"

struct v4l2_subdev_route;
struct LrFormat;  // the legacy interface's capture format (LentaraCamSDK.h)

namespace libcamera {

class MediaDevice;
class MediaEntity;
class MediaLink;

// Base of every graph object. Graph objects are owned by their MediaDevice.
class MediaObject {
public:
    virtual ~MediaObject() = default;
    MediaObject(const MediaObject&) = delete;
    MediaObject& operator=(const MediaObject&) = delete;

    MediaDevice* dev;  // the device the object belongs to (not owned)
    uint32_t id;       // media-controller object id as the kernel reports it

protected:
    MediaObject(MediaDevice* device, uint32_t objectId) : dev(device), id(objectId) {}
};

class MediaPad : public MediaObject {
public:
    MediaPad(const media_v2_pad* pad, MediaEntity* owner);
    void addLink(MediaLink* link);

    uint32_t index = 0;             // pad index within its entity
    MediaEntity* entity;            // owning entity
    uint32_t flags;                 // MEDIA_PAD_FL_SINK / MEDIA_PAD_FL_SOURCE
    std::vector<MediaLink*> links;  // every data link that starts or ends here, topology order
};

class MediaLink : public MediaObject {
public:
    MediaLink(const media_v2_link* link, MediaPad* sourcePad, MediaPad* sinkPad);
    // Sets or clears MEDIA_LNK_FL_ENABLED through MEDIA_IOC_SETUP_LINK (the device must be
    // acquired). `flags` changes only on success. Returns 0 or -errno.
    int setEnabled(bool enable);

    MediaPad* source;
    MediaPad* sink;
    uint32_t flags;  // MEDIA_LNK_FL_* including the link-type bits
};

class MediaEntity : public MediaObject {
public:
    enum class Type {
        Invalid = 0,          // has an interface that is no V4L2 video or sub-device one
        MediaEntity = 1,      // has no interface
        V4L2Subdevice = 2,    // has a V4L2 sub-device node
        V4L2VideoDevice = 3,  // has a V4L2 video node
    };

    // `iface` is the interface linked to the entity, or null. The device node is named from
    // `nodes` when given, else by a scan of /dev (getDeviceNodeName).
    MediaEntity(MediaDevice* device, const media_v2_entity* entity, const media_v2_interface* iface,
                const DeviceNodeMap* nodes = nullptr);

    const MediaPad* getPadByIndex(unsigned index) const;
    const MediaPad* getPadById(unsigned id) const;
    // Stores `path` as the device node when it can be read and written; 0 or -errno.
    int setDeviceNode(const std::string& path);
    void addPad(MediaPad* pad);
    void addAncillaryEntity(MediaEntity* entity);
    // Name under /dev of the character device with these numbers ("video0", "v4l-subdev3"),
    // or "" when there is none. A symbolic link is reported by its target text.
    static std::string getDeviceNodeName(unsigned major, unsigned minor);

    std::string name;
    uint32_t function;  // MEDIA_ENT_F_*
    Type type = Type::MediaEntity;
    std::string deviceNode;  // relative to /dev; empty without a node
    uint32_t major = 0;
    uint32_t minor = 0;
    std::vector<MediaPad*> pads;                  // topology order
    std::vector<MediaEntity*> ancillaryEntities;  // sinks of ancillary links from this entity
};

// Hash of a (major, minor) device number pair.
struct pair_hash {
    size_t operator()(const std::pair<uint32_t, uint32_t>& numbers) const {
        return static_cast<size_t>(numbers.first) ^ (static_cast<size_t>(numbers.second) << 1);
    }
};

// stat()s `path` and gives its device numbers when it is a character device: 0, or -1 after
// printing why to the standard error stream.
int get_char_device(const char* path, unsigned* major, unsigned* minor);

// "Invalid", "MediaEntity", "V4L2Subdevice", "V4L2VideoDevice", or "Unknown".
std::string mediaEntityTypeToString(MediaEntity::Type type);

class MediaDevice {
public:
    // What the legacy route walk does at the entity it is looking for.
    enum EntityOperation {
        ENTITY_OP_FIND_ID = 0,     // give its id
        ENTITY_OP_SET_FORMAT = 1,  // set the format along the route and on it
    };

    // Stores the node path; opens nothing.
    explicit MediaDevice(const std::string& node);
    // Closes the node when it is still open (acquired), then deletes the graph.
    ~MediaDevice();
    MediaDevice(const MediaDevice&) = delete;
    MediaDevice& operator=(const MediaDevice&) = delete;

    // Reads the device information and the whole graph, then closes the node again. The
    // entities' nodes are named from one pass over /dev, kept in deviceNodes.
    // 0; the open's negative errno (-EBUSY when the node is already open); -EINVAL for any
    // later failure, which leaves the graph empty.
    int populate();

    // Opens the node O_RDWR | O_CLOEXEC: 0, -EBUSY when already open, or -errno.
    int open();
    void close();
    // Opens the node and keeps it open for link changes; false when already acquired or when
    // the open fails.
    bool acquire();
    void release();
    // Advisory inter-process lock on the open node (lockf F_TLOCK); false when not open or held.
    bool lock();
    // Gives the lock up (lockf F_ULOCK); false when not open or when the call fails.
    bool unlock();

    // findDeviceFile("/dev/", major, minor) from the pass over /dev of the last populate(), so
    // that looking up the sub-device of each sensor does not scan the folder again; by a scan
    // when no entity had a node to name.
    std::string deviceFile(unsigned major, unsigned minor) const;

    MediaObject* object(unsigned id);
    // Registers `object` and takes ownership of it; false (ownership stays with the caller)
    // when an object with the same id is already registered.
    bool addObject(MediaObject* object);
    // Deletes the whole graph.
    void clear();

    MediaEntity* getEntityById(int id);
    MediaEntity* getEntityByName(const std::string& entityName);
    MediaEntity* getEntityByVideoNode(const int& nodeMajor, const int& nodeMinor);
    // Maps each path of `paths` that is a character device to the video-node entity with the
    // same device numbers; paths without one are left out.
    std::unordered_map<std::string, MediaEntity*> getEntityByVideoNodes(
        const std::set<std::string>& paths);
    // The same for paths whose device numbers were read already, (major, minor) by path.
    std::unordered_map<std::string, MediaEntity*> getEntityByVideoNodeNumbers(
        const std::map<std::string, std::pair<uint32_t, uint32_t>>& numbersByPath);

    // The link from `source` to `sink`, or null.
    MediaLink* link(const MediaPad* source, const MediaPad* sink);
    MediaLink* link(const MediaEntity* source, unsigned sourceIdx, const MediaEntity* sink,
                    unsigned sinkIdx);
    MediaLink* link(const std::string& sourceName, unsigned sourceIdx, const std::string& sinkName,
                    unsigned sinkIdx);
    // MEDIA_IOC_SETUP_LINK with `flags` (the device must be acquired); 0 or -errno.
    int setupLink(const MediaLink* link, unsigned flags);
    // Disables every link that leaves a source pad and is not immutable; stops at (and returns)
    // the first failure, leaving earlier links disabled.
    int disableLinks();

    // Sub-device helpers. Each opens "/dev/" + the entity's node itself and closes it again.

    // VIDIOC_SUBDEV_G_FMT of one pad and stream into `out`; 0 or -errno.
    int v4l2_subdev_get_format(MediaEntity* entity, v4l2_mbus_framefmt* out, unsigned pad,
                               unsigned stream, v4l2_subdev_format_whence which);
    // VIDIOC_SUBDEV_S_FMT of the format's size and media-bus code (the frame rate is not used);
    // 0, -1 when the node cannot be opened, or -errno of the call.
    int v4l2_subdev_set_format(MediaEntity* entity, LxFormat format, unsigned pad, unsigned stream,
                               v4l2_subdev_format_whence which);
    // The active routing table. On success `*routes` is a calloc()ed array of `*count` routes
    // that the caller free()s, or null with a count of 0 when the driver has no routes.
    // 0, -errno of the open or the sizing call, -ENOMEM, or -1 when the second call fails.
    int v4l2_subdev_get_routing(MediaEntity* entity, v4l2_subdev_route** routes, unsigned* count);

    // Upstream walkers; `pattern` is an ECMAScript regular expression searched in entity names.
    // They share `visited`, so one device runs one walk at a time. No capture path is anywhere
    // near kMaxWalkDepth entities long; a walk does not follow a branch further.
    static constexpr unsigned kMaxWalkDepth = 64;

    // Id of the deepest matching entity upstream of `entity` through data links, or -1.
    int getSensorEntityIdxByEntity(const std::string& pattern, MediaEntity* entity);
    // Id of the nearest matching entity upstream of the video-node entity `entity`, following
    // the sub-device routes from pad to pad, or -1.
    int getSendorEntityIdByRoute(const std::string& pattern, MediaEntity* entity);
    // Sets `format` on every routed pad pair from `entity` up to the matching entity, and on
    // that entity's pad 0; 0 when the matching entity was reached and set, else -1.
    int setFormatbyEntityID(const std::string& pattern, MediaEntity* entity, LxFormat format);

    // The legacy interface's graph members. Their walks go as deep as the walkers above and
    // stop at the same kMaxWalkDepth, with the same message.

    // True for an entity that has at least one pad.
    bool hasValidPads(MediaEntity* entity);
    // The entity's id when `pattern` is found in its name, else -1 (also for a null entity).
    // The pattern is compiled on every call; an invalid one throws std::regex_error.
    int checkEntityNameMatch(MediaEntity* entity, const std::string& pattern);
    // Id of the nearest matching entity upstream of `start` (each entity's own name is tested
    // before anything further upstream), or -1; `start` itself is not tested.
    int getSensorEntity(const std::string& pattern, MediaEntity* start);
    // The search step of getSensorEntity from `entity`, `entity` included and counted as the
    // walk's first entity upstream.
    int processEntity(const std::string& pattern, MediaEntity* entity);
    // Follows the sub-device routes upstream from the video-node entity `start`. FIND_ID: the
    // id of the first matching entity, or -1. SET_FORMAT: sets `format` on both ends of every
    // route passed and on the matching entity's pad 0; 0 when that succeeded, else negative
    // (-1 without a format).
    int getSensorEntityByRoute(const std::string& pattern, MediaEntity* start,
                               EntityOperation operation, const LrFormat* format);
    // The walk step of getSensorEntityByRoute from `entity`, reached through its pad of object
    // id `padId` on `stream` (-1: any stream); `entity` counts as the walk's first entity
    // upstream.
    int processEntityByRoute(const std::string& pattern, MediaEntity* entity, unsigned padId,
                             int stream, EntityOperation operation, const LrFormat* format);
    // The LxFormat setter above for the legacy format record (same fields, same codes).
    int v4l2_subdev_set_format(MediaEntity* entity, LrFormat format, unsigned pad, unsigned stream,
                               v4l2_subdev_format_whence which);

    std::unordered_set<int> visited;  // entity ids entered by the running walk
    std::string driver;
    std::string deviceNode;  // the /dev/mediaN path
    std::string model;
    uint32_t version = 0;
    uint32_t hwRevision = 0;
    UniqueFD fd;  // open between open() and close()
    bool valid = false;
    bool acquired = false;
    std::map<uint32_t, std::unique_ptr<MediaObject>> objects;  // every entity, pad and link
    std::vector<MediaEntity*> entities;                        // topology order
    // /dev as populate() found it when it named the entities' nodes; empty without such nodes.
    std::optional<DeviceNodeMap> deviceNodes;

private:
    bool populateEntities(const media_v2_topology& topology);
    bool populatePads(const media_v2_topology& topology);
    bool populateLinks(const media_v2_topology& topology);
    const media_v2_interface* findInterface(const media_v2_topology& topology, uint32_t entityId);

    // `depth`: entities between the walk's start and `entity`; past kMaxWalkDepth the walk
    // gives up on that branch, so a bogus graph cannot exhaust the stack.
    int getSensorEntityIdxByEntityHelper(const std::regex& pattern, MediaEntity* entity,
                                         unsigned depth);
    int getSendorEntityIdByRouteHelper(const std::regex& pattern, MediaEntity* entity,
                                       unsigned padId, int stream, unsigned depth);
    int setFormatbyEntityIDHelper(const std::regex& pattern, MediaEntity* entity, unsigned padId,
                                  int stream, LxFormat format, unsigned depth);
    // The pad the walk arrived through, the first link of the start entity's first linked pad.
    const MediaLink* firstUpstreamLink(MediaEntity* entity);
    int processEntityHelper(const std::regex& pattern, MediaEntity* entity, unsigned depth);
    int processEntityByRouteHelper(const std::regex& pattern, MediaEntity* entity, unsigned padId,
                                   int stream, EntityOperation operation, const LrFormat* format,
                                   unsigned depth);

    // What every walker does at an entity `depth` entities from its start: past kMaxWalkDepth
    // it says so and does not go on (true).
    static bool walkTooDeep(const MediaEntity* entity, unsigned depth);
    // Reads the routing table of `entity` and offers the walk the routes and links it can take
    // upstream of it, reached by its pad of object id `padId` on `stream` (any stream when -1).
    // For each route that leaves through that pad on that stream, in table order: `onRoute`
    // once, then `onLink` for each link of the route's sink pad (none when the entity lacks that
    // pad). The first result either gives ends the offer with it; nothing when everything was
    // offered. `routing` receives the routing call's result; when negative, nothing was offered.
    using RouteVisit = std::function<std::optional<int>(const v4l2_subdev_route& route)>;
    using LinkVisit =
        std::function<std::optional<int>(const v4l2_subdev_route& route, const MediaLink& link)>;
    std::optional<int> walkRoutedLinks(MediaEntity* entity, unsigned padId, int stream,
                                       int& routing, const RouteVisit& onRoute,
                                       const LinkVisit& onLink);
};

}  // namespace libcamera
