/*
 * Builds and operates the media-controller graph declared in MediaDevice.h. populate() opens the
 * node and reads the device information. It then reads the version-2 topology into four record
 * arrays until two reads agree, and turns the records into entities, then pads, then links. That
 * order matters because each stage looks up objects the previous one registered. The objects map
 * owns every graph object through addObject, while the entity list, pad lists and link lists hold
 * plain pointers into it. Lookups walk those lists; link changes go through setupLink on the node
 * that acquire() keeps open.
 */
#include "foundation/MediaDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "foundation/IoctlHelpers.h"
#include "foundation/PlatformLookup.h"

namespace libcamera {

namespace {

// Joined with "/" and an entry name by getDeviceNodeName, so it carries no trailing slash.
constexpr const char* kDevFolder = "/dev";
// The folder as discovery hands it to findDeviceFile, whose reports name it.
constexpr const char* kDeviceFileFolder = "/dev/";
// Reads of a changing topology before populate() gives up: a real graph settles within two.
constexpr int kTopologyReads = 16;
// Records of one kind (entities, interfaces, pads, links) in a graph: far more than any board
// has. The counts are the driver's word, checked before anything is allocated for them.
constexpr uint32_t kMaxTopologyRecords = 4096;

template <typename Record>
const Record* TopologyArray(uint64_t pointer) {
    // Turns the 64-bit pointer field of the topology back into the array populate() handed the
    // kernel; it is valid only while populate's record vectors are alive.
    return reinterpret_cast<const Record*>(static_cast<uintptr_t>(pointer));
}

template <typename Record>
uint64_t TopologyPointer(std::vector<Record>& records) {
    // An empty vector gives 0, so the first topology read passes no arrays and only learns the
    // counts.
    return records.empty() ? 0 : reinterpret_cast<uintptr_t>(records.data());
}

}  // namespace

// ---- objects ----------------------------------------------------------------------------------

MediaPad::MediaPad(const media_v2_pad* pad, MediaEntity* owner)
    : MediaObject(owner->dev, pad->id), entity(owner), flags(pad->flags) {}

void MediaPad::addLink(MediaLink* link) {
    // A data link is added to both of its pads; the device's objects map, not the pad, owns it.
    links.push_back(link);
}

MediaLink::MediaLink(const media_v2_link* link, MediaPad* sourcePad, MediaPad* sinkPad)
    : MediaObject(sourcePad->dev, link->id), source(sourcePad), sink(sinkPad), flags(link->flags) {}

int MediaLink::setEnabled(bool enable) {
    // Only the enabled bit changes: the immutable and link-type bits go back to the kernel
    // unchanged.
    uint32_t newFlags = (flags & ~MEDIA_LNK_FL_ENABLED) | (enable ? MEDIA_LNK_FL_ENABLED : 0);
    // setupLink uses the device's descriptor, so this fails unless the device is acquired; on
    // failure the stored flags keep their old value.
    int result = dev->setupLink(this, newFlags);
    if (result == 0) {
        flags = newFlags;
    }
    return result;
}

MediaEntity::MediaEntity(MediaDevice* device, const media_v2_entity* entity,
                         const media_v2_interface* iface, const DeviceNodeMap* nodes)
    : MediaObject(device, entity->id),
      name(StringFromField(entity->name)),
      function(entity->function) {
    // Without an interface the entity keeps Type::MediaEntity, zero device numbers and an empty
    // node name.
    if (iface == nullptr) {
        return;
    }
    uint32_t interfaceType = iface->intf_type;
    // Any other interface type yields Type::Invalid with no device numbers or node.
    if (interfaceType != MEDIA_INTF_T_V4L_VIDEO && interfaceType != MEDIA_INTF_T_V4L_SUBDEV) {
        type = Type::Invalid;
        return;
    }
    type = interfaceType == MEDIA_INTF_T_V4L_VIDEO ? Type::V4L2VideoDevice : Type::V4L2Subdevice;
    major = iface->devnode.major;
    minor = iface->devnode.minor;
    // The map lookup is used when populate() built one; otherwise each entity costs a full scan of
    // /dev.
    deviceNode =
        nodes != nullptr ? nodes->entityNode(major, minor) : getDeviceNodeName(major, minor);
}

// A linear search by the pad's index within the entity, as populatePads set it; null when no pad
// has that index.
const MediaPad* MediaEntity::getPadByIndex(unsigned index) const {
    for (const MediaPad* pad : pads) {
        if (pad->index == index) {
            return pad;
        }
    }
    return nullptr;
}

// Matches the pad's media object id, not its index.
const MediaPad* MediaEntity::getPadById(unsigned padId) const {
    for (const MediaPad* pad : pads) {
        if (pad->id == padId) {
            return pad;
        }
    }
    return nullptr;
}

int MediaEntity::setDeviceNode(const std::string& path) {
    // When the path is not readable and writable, deviceNode keeps its previous value.
    if (::access(path.c_str(), R_OK | W_OK) < 0) {
        return -errno;
    }
    deviceNode = path;
    return 0;
}

void MediaEntity::addPad(MediaPad* pad) {
    pads.push_back(pad);
}

void MediaEntity::addAncillaryEntity(MediaEntity* entity) {
    ancillaryEntities.push_back(entity);
}

// Scans /dev in readdir order and returns the first entry whose numbers match. When both a node
// and an alias match, whichever readdir yields first wins.
std::string MediaEntity::getDeviceNodeName(unsigned wantedMajor, unsigned wantedMinor) {
    // String building can throw, for example std::bad_alloc; that is reported and ends as "".
    try {
        UniqueDir dir(::opendir(kDevFolder));
        if (!dir) {
            std::cerr << "Failed to open directory: " << std::strerror(errno) << "\n";
            return "";
        }
        while (const dirent* entry = ::readdir(dir.get())) {
            std::string candidate = entry->d_name;
            std::string path = std::string(kDevFolder) + "/" + candidate;
            struct stat info {};
            // Only character devices and symbolic links pass this mask.
            if (::lstat(path.c_str(), &info) < 0 || (info.st_mode & 0x7000) != 0x2000) {
                continue;
            }
            if (S_ISLNK(info.st_mode)) {
                // readlink() does not terminate the text; an absolute target gives a path that
                // does not exist below /dev and the alias is passed over.
                char target[4096];
                ssize_t length = ::readlink(path.c_str(), target, sizeof(target) - 1);
                if (length < 0) {
                    continue;
                }
                // Example: a link "camera0" whose target text is "video2" becomes candidate
                // "video2" with path "/dev/video2", so the target's name is returned, not the
                // alias.
                candidate.assign(target, static_cast<size_t>(length));
                path = std::string(kDevFolder) + "/" + candidate;
            }
            // stat follows any remaining link, and st_rdev gives the numbers of the device the
            // path finally names.
            if (::stat(path.c_str(), &info) == 0 && ::major(info.st_rdev) == wantedMajor &&
                ::minor(info.st_rdev) == wantedMinor) {
                return candidate;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "Exception while processing: " << e.what() << "\n";
    }
    return "";
}

int get_char_device(const char* path, unsigned* major, unsigned* minor) {
    struct stat info {};
    if (::stat(path, &info) < 0) {
        std::perror(path);
        return -1;
    }
    // A directory or regular file that exists is rejected here after its stat succeeds.
    if (!S_ISCHR(info.st_mode)) {
        std::fprintf(stderr, "%s: not a char device\n", path);
        return -1;
    }
    *major = ::major(info.st_rdev);
    *minor = ::minor(info.st_rdev);
    return 0;
}

std::string mediaEntityTypeToString(MediaEntity::Type type) {
    switch (type) {
        case MediaEntity::Type::Invalid:
            return "Invalid";
        case MediaEntity::Type::MediaEntity:
            return "MediaEntity";
        case MediaEntity::Type::V4L2Subdevice:
            return "V4L2Subdevice";
        case MediaEntity::Type::V4L2VideoDevice:
            return "V4L2VideoDevice";
    }
    // Reached only for a value outside the four enumerators, such as one cast from an integer.
    return "Unknown";
}

// ---- device -----------------------------------------------------------------------------------

MediaDevice::MediaDevice(const std::string& node) : deviceNode(node) {}

MediaDevice::~MediaDevice() {
    // The node is closed before the graph is deleted; any pointer into the graph held elsewhere
    // dangles afterwards.
    release();
    clear();
}

int MediaDevice::open() {
    // An open node is never reopened. While the device is acquired, populate() and a second
    // acquire() both fail here.
    if (fd.isValid()) {
        return -EBUSY;
    }
    int newFd = ::open(deviceNode.c_str(), O_RDWR | O_CLOEXEC);
    if (newFd < 0) {
        return -errno;
    }
    fd.reset(newFd);
    return 0;
}

void MediaDevice::close() {
    fd.reset();
}

bool MediaDevice::acquire() {
    // acquired is set only after a successful open, so a failed acquire leaves the device
    // unacquired.
    if (acquired || open() < 0) {
        return false;
    }
    acquired = true;
    return true;
}

void MediaDevice::release() {
    close();
    acquired = false;
}

bool MediaDevice::lock() {
    // F_TLOCK returns at once instead of waiting when another process holds the lock; a length of
    // 0 covers the file from the current offset to its end.
    return fd.isValid() && ::lockf(fd.get(), F_TLOCK, 0) == 0;
}

bool MediaDevice::unlock() {
    return fd.isValid() && ::lockf(fd.get(), F_ULOCK, 0) == 0;
}

MediaObject* MediaDevice::object(unsigned id) {
    auto found = objects.find(id);
    return found == objects.end() ? nullptr : found->second.get();
}

bool MediaDevice::addObject(MediaObject* newObject) {
    // Ids share one map across entities, pads and links, so an id repeated in any two kinds makes
    // the populate stage that adds the second one fail.
    if (objects.count(newObject->id) != 0) {
        return false;
    }
    objects.emplace(newObject->id, std::unique_ptr<MediaObject>(newObject));
    return true;
}

std::string MediaDevice::deviceFile(unsigned nodeMajor, unsigned nodeMinor) const {
    const int wantedMajor = static_cast<int>(nodeMajor);
    const int wantedMinor = static_cast<int>(nodeMinor);
    // deviceNodes exists only when the last populate() found an entity with a V4L2 video or
    // sub-device interface.
    return deviceNodes ? deviceNodes->deviceFile(wantedMajor, wantedMinor)
                       : findDeviceFile(kDeviceFileFolder, wantedMajor, wantedMinor);
}

void MediaDevice::clear() {
    // The entity list only points into objects, so it is emptied before the map that owns the
    // entities deletes them.
    entities.clear();
    objects.clear();
    deviceNodes.reset();
    valid = false;
}

int MediaDevice::populate() {
    // The graph is cleared before the open, so even an -EBUSY return leaves no graph.
    clear();
    int result = open();
    if (result < 0) {
        return result;
    }

    std::vector<media_v2_entity> entityRecords;
    std::vector<media_v2_interface> interfaceRecords;
    std::vector<media_v2_pad> padRecords;
    std::vector<media_v2_link> linkRecords;
    try {
        media_device_info info{};
        // If the information call fails, ok stays false, the topology loop never runs, and
        // populate returns -EINVAL.
        bool ok = MediaIoctl(fd.get(), MEDIA_IOC_DEVICE_INFO, &info).ok();
        if (ok) {
            driver = StringFromField(info.driver);
            model = StringFromField(info.model);
            version = info.media_version;
            hwRevision = info.hw_revision;
        }

        // The first call only sizes the arrays; the topology is a consistent snapshot once two
        // calls in a row report the same version.
        media_v2_topology topology{};
        // All bits set, so the sizing read cannot match a previous version.
        uint64_t previousVersion = ~uint64_t{0};
        // Example: read 0, with empty arrays, reports version 5 and 4 entities, and the arrays are
        // sized. Read 1 fills them and reports 5 again, so the loop stops. Had it reported 6, the
        // arrays would be resized and read 2 would try again.
        for (int read = 0; ok; ++read) {
            // A graph that changes under every read is given up on, not waited for.
            if (read == kTopologyReads) {
                std::cerr << "Failed to read the topology of " << deviceNode
                          << ": it changed on each of " << kTopologyReads << " reads\n";
                ok = false;
                break;
            }
            // Resetting the struct drops the counts and version the kernel wrote on the previous
            // read.
            topology = media_v2_topology{};
            topology.num_entities = static_cast<uint32_t>(entityRecords.size());
            topology.ptr_entities = TopologyPointer(entityRecords);
            topology.num_interfaces = static_cast<uint32_t>(interfaceRecords.size());
            topology.ptr_interfaces = TopologyPointer(interfaceRecords);
            topology.num_pads = static_cast<uint32_t>(padRecords.size());
            topology.ptr_pads = TopologyPointer(padRecords);
            topology.num_links = static_cast<uint32_t>(linkRecords.size());
            topology.ptr_links = TopologyPointer(linkRecords);
            if (!MediaIoctl(fd.get(), MEDIA_IOC_G_TOPOLOGY, &topology).ok()) {
                ok = false;
                break;
            }
            uint64_t topologyVersion = topology.topology_version;
            // On this break the topology holds this read's counts, which are clamped below against
            // the arrays they were written into.
            if (topologyVersion == previousVersion) {
                break;
            }
            const uint32_t largest = std::max({topology.num_entities, topology.num_interfaces,
                                               topology.num_pads, topology.num_links});
            // The check comes before assign, so an implausible count never allocates memory.
            if (largest > kMaxTopologyRecords) {
                std::cerr << "Failed to read the topology of " << deviceNode << ": it reports "
                          << largest << " records of one kind, more than " << kMaxTopologyRecords
                          << "\n";
                ok = false;
                break;
            }
            // assign zero-fills the arrays and discards records from an earlier, outdated read.
            entityRecords.assign(topology.num_entities, media_v2_entity{});
            interfaceRecords.assign(topology.num_interfaces, media_v2_interface{});
            padRecords.assign(topology.num_pads, media_v2_pad{});
            linkRecords.assign(topology.num_links, media_v2_link{});
            previousVersion = topologyVersion;
        }

        if (ok) {
            // Never read past the arrays, whatever counts the driver reports with them.
            topology.num_entities = std::min<uint32_t>(topology.num_entities,
                                                       static_cast<uint32_t>(entityRecords.size()));
            topology.num_interfaces = std::min<uint32_t>(
                topology.num_interfaces, static_cast<uint32_t>(interfaceRecords.size()));
            topology.num_pads =
                std::min<uint32_t>(topology.num_pads, static_cast<uint32_t>(padRecords.size()));
            topology.num_links =
                std::min<uint32_t>(topology.num_links, static_cast<uint32_t>(linkRecords.size()));
            // Short-circuit order matters: pads find their entity through object(), and links find
            // their pads and entities the same way.
            valid = populateEntities(topology) && populatePads(topology) && populateLinks(topology);
        }
    } catch (const std::exception& e) {
        // Exceptions from allocation in the loop or in the populate stages end here and fail the
        // whole populate.
        std::cerr << "Failed to read the topology of " << deviceNode << ": " << e.what() << "\n";
        valid = false;
    }

    // The node is closed on success and on failure alike; changing links later needs acquire().
    close();
    if (!valid) {
        // A stage that failed midway leaves a partial graph; clearing it keeps populate all or
        // nothing.
        clear();
        return -EINVAL;
    }
    return 0;
}

const media_v2_interface* MediaDevice::findInterface(const media_v2_topology& topology,
                                                     uint32_t entityId) {
    // Costs links times interfaces per entity. Only the first interface link that ends at the
    // entity is considered: if its interface is absent from the array, the result is null, with no
    // further search.
    const media_v2_link* links = TopologyArray<media_v2_link>(topology.ptr_links);
    const media_v2_interface* interfaces =
        TopologyArray<media_v2_interface>(topology.ptr_interfaces);
    for (uint32_t i = 0; i < topology.num_links; ++i) {
        if (links[i].sink_id != entityId ||
            (links[i].flags & MEDIA_LNK_FL_LINK_TYPE) != MEDIA_LNK_FL_INTERFACE_LINK) {
            continue;
        }
        for (uint32_t j = 0; j < topology.num_interfaces; ++j) {
            if (interfaces[j].id == links[i].source_id) {
                return &interfaces[j];
            }
        }
        return nullptr;
    }
    return nullptr;
}

bool MediaDevice::populateEntities(const media_v2_topology& topology) {
    const media_v2_entity* records = TopologyArray<media_v2_entity>(topology.ptr_entities);
    std::vector<const media_v2_interface*> interfaces;
    // One slot per entity, so interfaces[i] belongs to records[i] in the second loop.
    interfaces.reserve(topology.num_entities);
    bool named = false;
    for (uint32_t i = 0; i < topology.num_entities; ++i) {
        const media_v2_interface* iface = findInterface(topology, records[i].id);
        interfaces.push_back(iface);
        // named becomes true as soon as one entity has a V4L2 video or sub-device interface, the
        // only entities that get device numbers.
        named = named || (iface != nullptr && (iface->intf_type == MEDIA_INTF_T_V4L_VIDEO ||
                                               iface->intf_type == MEDIA_INTF_T_V4L_SUBDEV));
    }
    // One pass over /dev names every node: a scan per entity grew with the square of the graph.
    if (named) {
        deviceNodes.emplace(kDeviceFileFolder);
    }
    const DeviceNodeMap* nodes = deviceNodes ? &*deviceNodes : nullptr;
    for (uint32_t i = 0; i < topology.num_entities; ++i) {
        auto entity = std::make_unique<MediaEntity>(this, &records[i], interfaces[i], nodes);
        // On success the objects map owns the entity. On failure the unique_ptr still owns it and
        // deletes it as populate fails.
        if (!addObject(entity.get())) {
            return false;
        }
        // release() only after the map took ownership, so the entity is neither leaked nor deleted
        // twice; entities holds a plain pointer.
        entities.push_back(entity.release());
    }
    return true;
}

bool MediaDevice::populatePads(const media_v2_topology& topology) {
    const media_v2_pad* records = TopologyArray<media_v2_pad>(topology.ptr_pads);
    for (uint32_t i = 0; i < topology.num_pads; ++i) {
        // dynamic_cast rejects an entity_id that is unknown or names a pad or link, failing the
        // stage.
        auto* entity = dynamic_cast<MediaEntity*>(object(records[i].entity_id));
        if (entity == nullptr) {
            return false;
        }
        auto pad = std::make_unique<MediaPad>(&records[i], entity);
        // The constructor leaves index at 0, so it is copied from the record here.
        pad->index = records[i].index;
        if (!addObject(pad.get())) {
            return false;
        }
        entity->addPad(pad.release());
    }
    return true;
}

bool MediaDevice::populateLinks(const media_v2_topology& topology) {
    const media_v2_link* records = TopologyArray<media_v2_link>(topology.ptr_links);
    for (uint32_t i = 0; i < topology.num_links; ++i) {
        uint32_t linkType = records[i].flags & MEDIA_LNK_FL_LINK_TYPE;
        // Interface links were used by findInterface. Interfaces are never registered as objects,
        // so looking up their ids would fail this stage.
        if (linkType == MEDIA_LNK_FL_INTERFACE_LINK) {
            continue;
        }
        MediaObject* sourceObject = object(records[i].source_id);
        MediaObject* sinkObject = object(records[i].sink_id);
        // Any non-interface link whose ends are not both registered fails the whole populate.
        if (sourceObject == nullptr || sinkObject == nullptr) {
            return false;
        }
        if (linkType == MEDIA_LNK_FL_DATA_LINK) {
            // A data link between anything but two pads is no graph the kernel builds.
            auto* sourcePad = dynamic_cast<MediaPad*>(sourceObject);
            auto* sinkPad = dynamic_cast<MediaPad*>(sinkObject);
            if (sourcePad == nullptr || sinkPad == nullptr) {
                return false;
            }
            auto link = std::make_unique<MediaLink>(&records[i], sourcePad, sinkPad);
            if (!addObject(link.get())) {
                return false;
            }
            // The link goes into both pads' lists; ownership was already taken by the objects map
            // in addObject.
            sourcePad->addLink(link.get());
            sinkPad->addLink(link.release());
        } else if (linkType == MEDIA_LNK_FL_ANCILLARY_LINK) {
            auto* sourceEntity = dynamic_cast<MediaEntity*>(sourceObject);
            auto* sinkEntity = dynamic_cast<MediaEntity*>(sinkObject);
            if (sourceEntity == nullptr || sinkEntity == nullptr) {
                return false;
            }
            // Ancillary links create no object, only the entity-to-entity pointer; links of any
            // other type are skipped.
            sourceEntity->addAncillaryEntity(sinkEntity);
        }
    }
    return true;
}

// ---- lookups and links ------------------------------------------------------------------------

MediaEntity* MediaDevice::getEntityById(int id) {
    if (id < 0) {
        // A negative id would wrap to a large unsigned value in the comparison below, so it is
        // answered before the search.
        return nullptr;  // the walkers' "not found"
    }
    for (MediaEntity* entity : entities) {
        if (entity->id == static_cast<uint32_t>(id)) {
            return entity;
        }
    }
    return nullptr;
}

MediaEntity* MediaDevice::getEntityByName(const std::string& entityName) {
    for (MediaEntity* entity : entities) {
        if (entity->name == entityName) {
            return entity;
        }
    }
    return nullptr;
}

MediaEntity* MediaDevice::getEntityByVideoNode(const int& nodeMajor, const int& nodeMinor) {
    for (MediaEntity* entity : entities) {
        // Only video-node entities match; a sub-device with the same numbers is never returned.
        if (entity->type == MediaEntity::Type::V4L2VideoDevice &&
            entity->major == static_cast<uint32_t>(nodeMajor) &&
            entity->minor == static_cast<uint32_t>(nodeMinor)) {
            return entity;
        }
    }
    return nullptr;
}

std::unordered_map<std::string, MediaEntity*> MediaDevice::getEntityByVideoNodes(
    const std::set<std::string>& paths) {
    std::map<std::string, std::pair<uint32_t, uint32_t>> numbersByPath;
    for (const auto& path : paths) {
        unsigned nodeMajor = 0;
        unsigned nodeMinor = 0;
        // A path that cannot be stat()ed or is not a character device is left out, with its
        // message already printed.
        if (get_char_device(path.c_str(), &nodeMajor, &nodeMinor) == 0) {
            numbersByPath[path] = {nodeMajor, nodeMinor};
        }
    }
    return getEntityByVideoNodeNumbers(numbersByPath);
}

std::unordered_map<std::string, MediaEntity*> MediaDevice::getEntityByVideoNodeNumbers(
    const std::map<std::string, std::pair<uint32_t, uint32_t>>& numbersByPath) {
    // Paths in order: of two with the same numbers, the later one keeps them.
    std::unordered_map<std::pair<uint32_t, uint32_t>, std::string, pair_hash> pathByNumbers;
    for (const auto& [path, numbers] : numbersByPath) {
        // Example: "/dev/cam" and "/dev/video0" both (81, 0): map order puts "/dev/cam" first, so
        // "/dev/video0" is stored last and is the one reported.
        pathByNumbers[numbers] = path;
    }
    std::unordered_map<std::string, MediaEntity*> result;
    for (MediaEntity* entity : entities) {
        if (entity->type != MediaEntity::Type::V4L2VideoDevice) {
            continue;
        }
        auto found = pathByNumbers.find({entity->major, entity->minor});
        if (found != pathByNumbers.end()) {
            // Several video entities with the same numbers all write to one path; the last in
            // topology order remains.
            result[found->second] = entity;
        }
    }
    return result;
}

MediaLink* MediaDevice::link(const MediaPad* source, const MediaPad* sink) {
    if (source == nullptr || sink == nullptr) {
        return nullptr;
    }
    // The source pad's list also holds links that end at it, but those have that pad as sink, so
    // matching the sink id finds only links from source to sink.
    for (MediaLink* candidate : source->links) {
        if (candidate->sink->id == sink->id) {
            return candidate;
        }
    }
    return nullptr;
}

MediaLink* MediaDevice::link(const MediaEntity* source, unsigned sourceIdx, const MediaEntity* sink,
                             unsigned sinkIdx) {
    if (source == nullptr || sink == nullptr) {
        return nullptr;
    }
    // A missing pad index gives a null pad, which the pad overload turns into null.
    return link(source->getPadByIndex(sourceIdx), sink->getPadByIndex(sinkIdx));
}

MediaLink* MediaDevice::link(const std::string& sourceName, unsigned sourceIdx,
                             const std::string& sinkName, unsigned sinkIdx) {
    // Names resolve to the first entity in topology order with that name.
    return link(getEntityByName(sourceName), sourceIdx, getEntityByName(sinkName), sinkIdx);
}

int MediaDevice::setupLink(const MediaLink* link, unsigned flags) {
    if (link == nullptr) {
        return -EINVAL;
    }
    media_link_desc desc{};
    desc.source.entity = link->source->entity->id;
    // Pad indices are cast to 16 bits for the descriptor, and each end's direction flag is set by
    // its role in the link, not from the pad's stored flags.
    desc.source.index = static_cast<uint16_t>(link->source->index);
    desc.source.flags = MEDIA_PAD_FL_SOURCE;
    desc.sink.entity = link->sink->entity->id;
    desc.sink.index = static_cast<uint16_t>(link->sink->index);
    desc.sink.flags = MEDIA_PAD_FL_SINK;
    desc.flags = flags;
    return MediaIoctl(fd.get(), MEDIA_IOC_SETUP_LINK, &desc).negativeErrno();
}

int MediaDevice::disableLinks() {
    for (MediaEntity* entity : entities) {
        for (MediaPad* pad : entity->pads) {
            // Every data link is in both of its pads' lists, so visiting only source pads handles
            // each link once.
            if ((pad->flags & MEDIA_PAD_FL_SOURCE) == 0) {
                continue;
            }
            for (MediaLink* padLink : pad->links) {
                // Immutable links are always enabled and cannot be changed, so trying them would
                // only fail.
                if ((padLink->flags & MEDIA_LNK_FL_IMMUTABLE) != 0) {
                    continue;
                }
                int result = padLink->setEnabled(false);
                if (result != 0) {
                    return result;
                }
            }
        }
    }
    return 0;
}

}  // namespace libcamera
