/*
 * Registers three GStreamer element types for tests: a push source that stands in for camera
 * elements under several factory names, a passthrough converter in place of nvvidconv, and a
 * pipeline whose state query answers at once and records each timeout. The source fills one
 * pattern block when caps are set; its create() waits for unlock when silent, for a released frame
 * or for the frame's clock time, then wraps pattern, payload or dmabuf memory in a buffer. Its
 * unlock and unlock_stop share one pthread lock and condition with those waits.
 * CameraSourceRedirect plugs into the capture library's source maker so a requested factory is
 * made as a test element, and records each request.
 */
#include "TestElements.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <gst/allocators/allocators.h>
#include <gst/app/gstappsink.h>
#include <gst/base/gstbasetransform.h>
#include <gst/base/gstpushsrc.h>
#include <gst/video/video.h>

#include "foundation/CapturePipeline.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Set only under the thread sanitizer, whose runtime provides the two ignore hooks declared here.
#define LENTARA_TEST_THREAD_SANITIZER 1
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif
#endif

// ---------------------------------------------------------------------------------------------
// The test source.

namespace {

// The test source stands in for a camera element of the system, whose writes into the frames and
// buffers it pushes the thread sanitizer does not see: GStreamer hands them to the consumer under
// its own locks, which the sanitizer cannot see either. While one of these lives, the source's
// writes of what it pushes are left out in the same way (locks and the source's own state stay
// checked outside it).
class FrameWritesUnseen {
public:
#ifdef LENTARA_TEST_THREAD_SANITIZER
    // Begin and end pair with the guard's lifetime, so the span left unchecked is exactly the
    // guard's scope on this thread.
    FrameWritesUnseen() {
        __tsan_ignore_thread_begin();
    }
    ~FrameWritesUnseen() {
        __tsan_ignore_thread_end();
    }
#else
    FrameWritesUnseen() {}
    ~FrameWritesUnseen() {}  // user-provided: the guard counts as used
#endif
    FrameWritesUnseen(const FrameWritesUnseen&) = delete;
    FrameWritesUnseen& operator=(const FrameWritesUnseen&) = delete;
};

// GstPushSrc comes first, as a GObject instance struct requires; G_DEFINE_TYPE zero-fills the rest
// before init runs.
struct LentaraTestSrc {
    GstPushSrc parent;

    // Properties.
    gchar* device;
    // Only stored and returned; defaults to kUnsetDeviceName.
    gint deviceName;
    // A SourceMode value as an int, limited to 0..4 by its property spec.
    gint mode;
    // -1 never stalls; n lets n frames out, then create() stays silent until unlocked.
    gint stallAfter;
    // When null, the pad template's caps are offered.
    gchar* offerCaps;
    gboolean failStart;
    // 0 means no limit on frames alive downstream.
    gint maxOutstanding;
    // A reference to the bytes that, unless a dmabuf mode applies, every frame carries.
    GBytes* payload;

    // Streaming state, set up by set_caps and start.
    gsize frameSize;
    // Nanoseconds per frame, from the negotiated framerate or 1/30 s without one.
    GstClockTime frameDuration;
    // Allocated and filled by set_caps, released by stop and finalize; frames hold their own
    // references.
    GstMemory* pattern;
    GstAllocator* dmabufAllocator;
    // Frames since start: gives each frame's timestamp and offset, the stall check and the dmabuf
    // fill byte.
    guint64 produced;

    // Unblocks create() when the pipeline flushes or stops. POSIX rather than GLib's own
    // (futex) locks, so that the thread sanitizer sees what they order.
    pthread_mutex_t lock;
    pthread_cond_t wake;
    // TRUE from unlock until unlock_stop; while set, every wait in create() returns
    // GST_FLOW_FLUSHING.
    gboolean unlocked;
    // The clock wait in progress, held so unlock can unschedule it; read and written under lock.
    GstClockID clockId;
    gint outstanding;  // frames made and not yet released downstream
};

struct LentaraTestSrcClass {
    GstPushSrcClass parent_class;
};

// GObject property ids start at 1, so PROP_0 is only a placeholder.
enum {
    PROP_0,
    PROP_DEVICE,
    PROP_DEVICE_NAME,
    PROP_MODE,
    PROP_IS_LIVE,
    PROP_STALL_AFTER,
    PROP_OFFER_CAPS,
    PROP_FAIL_START,
    PROP_MAX_OUTSTANDING,
    PROP_PAYLOAD,
};

// System-memory raw video, NVMM raw video and JPEG; get_caps offers these unless offer-caps is
// set.
GstStaticPadTemplate g_sourceTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-raw; video/x-raw(memory:NVMM); image/jpeg"));

GType lentara_test_src_get_type();
#define LENTARA_TEST_SRC(obj) \
    (G_TYPE_CHECK_INSTANCE_CAST((obj), lentara_test_src_get_type(), LentaraTestSrc))

// Defines lentara_test_src_get_type and lentara_test_src_parent_class, wiring class_init and init
// below.
G_DEFINE_TYPE(LentaraTestSrc, lentara_test_src, GST_TYPE_PUSH_SRC)

void lentara_test_src_set_property(GObject* object, guint id, const GValue* value,
                                   GParamSpec* spec) {
    // Strings and payload replace earlier values, freeing or unreffing the old one first; is-live
    // goes straight to the base source instead of a field.
    LentaraTestSrc* self = LENTARA_TEST_SRC(object);
    switch (id) {
        case PROP_DEVICE:
            g_free(self->device);
            self->device = g_value_dup_string(value);
            break;
        case PROP_DEVICE_NAME:
            self->deviceName = g_value_get_int(value);
            break;
        case PROP_MODE:
            self->mode = g_value_get_int(value);
            break;
        case PROP_IS_LIVE:
            gst_base_src_set_live(GST_BASE_SRC(self), g_value_get_boolean(value));
            break;
        case PROP_STALL_AFTER:
            self->stallAfter = g_value_get_int(value);
            break;
        case PROP_OFFER_CAPS:
            g_free(self->offerCaps);
            self->offerCaps = g_value_dup_string(value);
            break;
        case PROP_FAIL_START:
            self->failStart = g_value_get_boolean(value);
            break;
        case PROP_MAX_OUTSTANDING:
            self->maxOutstanding = g_value_get_int(value);
            break;
        case PROP_PAYLOAD:
            if (self->payload != nullptr) {
                g_bytes_unref(self->payload);
            }
            self->payload = static_cast<GBytes*>(g_value_dup_boxed(value));
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

void lentara_test_src_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    LentaraTestSrc* self = LENTARA_TEST_SRC(object);
    switch (id) {
        case PROP_DEVICE:
            g_value_set_string(value, self->device);
            break;
        case PROP_DEVICE_NAME:
            g_value_set_int(value, self->deviceName);
            break;
        case PROP_MODE:
            g_value_set_int(value, self->mode);
            break;
        case PROP_IS_LIVE:
            g_value_set_boolean(value, gst_base_src_is_live(GST_BASE_SRC(self)));
            break;
        case PROP_STALL_AFTER:
            g_value_set_int(value, self->stallAfter);
            break;
        case PROP_OFFER_CAPS:
            g_value_set_string(value, self->offerCaps);
            break;
        case PROP_FAIL_START:
            g_value_set_boolean(value, self->failStart);
            break;
        case PROP_MAX_OUTSTANDING:
            g_value_set_int(value, self->maxOutstanding);
            break;
        case PROP_PAYLOAD:
            g_value_set_boxed(value, self->payload);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

// offer-caps is parsed again on each query; with a filter, the intersection keeps the filter's
// order and the unfiltered caps are released.
GstCaps* lentara_test_src_get_caps(GstBaseSrc* src, GstCaps* filter) {
    LentaraTestSrc* self = LENTARA_TEST_SRC(src);
    GstCaps* caps = self->offerCaps != nullptr
                        ? gst_caps_from_string(self->offerCaps)
                        : gst_static_pad_template_get_caps(&g_sourceTemplate);
    if (filter != nullptr) {
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

// Reads only the first structure; a missing width, height or framerate leaves 0, 0 and 0/1.
gboolean lentara_test_src_set_caps(GstBaseSrc* src, GstCaps* caps) {
    LentaraTestSrc* self = LENTARA_TEST_SRC(src);
    GstStructure* structure = gst_caps_get_structure(caps, 0);
    gint width = 0;
    gint height = 0;
    gint fpsN = 0;
    gint fpsD = 1;
    gst_structure_get_int(structure, "width", &width);
    gst_structure_get_int(structure, "height", &height);
    gst_structure_get_fraction(structure, "framerate", &fpsN, &fpsD);
    if (gst_structure_has_name(structure, "video/x-raw")) {
        GstVideoInfo info;
        if (!gst_video_info_from_caps(&info, caps)) {
            return FALSE;
        }
        // Raw sizes come from GstVideoInfo: I420 at 640x480 is 460800 bytes.
        self->frameSize = info.size;
    } else {
        // A compressed frame: a tenth of the pixels is a plausible JPEG size.
        self->frameSize = std::max<gsize>(1024, static_cast<gsize>(width) * height / 10);
    }
    // 30/1 gives 33333333 ns and 30000/1001 gives 33366666 ns; a zero or missing numerator falls
    // back to 1/30 s. For JPEG above, 640x480 gives 30720 bytes while 64x48 (307) is raised to
    // 1024.
    self->frameDuration =
        fpsN > 0 ? gst_util_uint64_scale_int(GST_SECOND, fpsD, fpsN) : GST_SECOND / 30;

    // A renegotiation drops the old pattern; frames already pushed keep theirs alive through their
    // own references.
    if (self->pattern != nullptr) {
        gst_memory_unref(self->pattern);
    }
    self->pattern = gst_allocator_alloc(nullptr, self->frameSize, nullptr);
    const FrameWritesUnseen unseen;
    GstMapInfo map;
    gst_memory_map(self->pattern, &map, GST_MAP_WRITE);
    for (gsize i = 0; i < map.size; ++i) {
        map.data[i] = testgst::PatternByte(i);
    }
    gst_memory_unmap(self->pattern, &map);
    return TRUE;
}

// A refusing source posts an element error and returns FALSE, which fails the state change.
gboolean lentara_test_src_start(GstBaseSrc* src) {
    LentaraTestSrc* self = LENTARA_TEST_SRC(src);
    if (self->failStart) {
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("test source refuses to start"), (nullptr));
        return FALSE;
    }
    self->produced = 0;
    return TRUE;
}

// Only the pattern is released; produced restarts in start.
gboolean lentara_test_src_stop(GstBaseSrc* src) {
    LentaraTestSrc* self = LENTARA_TEST_SRC(src);
    if (self->pattern != nullptr) {
        gst_memory_unref(self->pattern);
        self->pattern = nullptr;
    }
    return TRUE;
}

// The base source calls this to break create() out of a wait on flush or stop: the flag, the
// unschedule and the broadcast all happen under the lock, so a waiter cannot check the flag and
// then miss the wake-up.
gboolean lentara_test_src_unlock(GstBaseSrc* src) {
    LentaraTestSrc* self = LENTARA_TEST_SRC(src);
    pthread_mutex_lock(&self->lock);
    self->unlocked = TRUE;
    if (self->clockId != nullptr) {
        gst_clock_id_unschedule(self->clockId);
    }
    pthread_cond_broadcast(&self->wake);
    pthread_mutex_unlock(&self->lock);
    return TRUE;
}

// Clears the flag so create() may wait and produce again after a flush.
gboolean lentara_test_src_unlock_stop(GstBaseSrc* src) {
    LentaraTestSrc* self = LENTARA_TEST_SRC(src);
    pthread_mutex_lock(&self->lock);
    self->unlocked = FALSE;
    pthread_mutex_unlock(&self->lock);
    return TRUE;
}

// Blocks until the frame's time on the pipeline clock (live sources deliver at the frame rate).
GstFlowReturn WaitForFrameTime(LentaraTestSrc* self, GstClockTime runningTime) {
    // Without a clock there is nothing to wait for. Frame 3 at 30 fps waits until base time plus
    // 100 ms.
    GstClock* clock = gst_element_get_clock(GST_ELEMENT(self));
    if (clock == nullptr) {
        return GST_FLOW_OK;
    }
    GstClockID id = gst_clock_new_single_shot_id(
        clock, gst_element_get_base_time(GST_ELEMENT(self)) + runningTime);
    gst_object_unref(clock);
    pthread_mutex_lock(&self->lock);
    // Checked under the lock before the id is published: an unlock before this point ends the wait
    // here, one after it unschedules the published id.
    if (self->unlocked) {
        pthread_mutex_unlock(&self->lock);
        gst_clock_id_unref(id);
        return GST_FLOW_FLUSHING;
    }
    self->clockId = id;
    pthread_mutex_unlock(&self->lock);
    GstClockReturn waited = gst_clock_id_wait(id, nullptr);
    pthread_mutex_lock(&self->lock);
    self->clockId = nullptr;
    pthread_mutex_unlock(&self->lock);
    gst_clock_id_unref(id);
    // An unscheduled wait means unlock came in, so the frame is dropped as flushing.
    return waited == GST_CLOCK_UNSCHEDULED ? GST_FLOW_FLUSHING : GST_FLOW_OK;
}

// Each frame is a new memfd of frameSize bytes, filled with (produced + 1) & 0xff: frame 0 holds
// 1s, frame 255 holds 0s; if mmap fails the file stays zero-filled. The dmabuf allocator takes
// ownership of the descriptor.
GstMemory* MakeDmaBufFrame(LentaraTestSrc* self) {
    if (self->dmabufAllocator == nullptr) {
        self->dmabufAllocator = gst_dmabuf_allocator_new();
    }
    int fd = memfd_create("lentaratestsrc", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(self->frameSize)) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return nullptr;
    }
    void* data = mmap(nullptr, self->frameSize, PROT_WRITE, MAP_SHARED, fd, 0);
    if (data != MAP_FAILED) {
        std::memset(data, static_cast<int>((self->produced + 1) & 0xff), self->frameSize);
        munmap(data, self->frameSize);
    }
    return gst_dmabuf_allocator_alloc(self->dmabufAllocator, fd, self->frameSize);
}

// Weak-ref notify run when a tracked buffer is finalized, on whatever thread drops its last
// reference; it wakes a create() waiting for room, then drops the source reference TrackFrame
// took.
void OnFrameReleased(gpointer data, GstMiniObject*) {
    LentaraTestSrc* self = static_cast<LentaraTestSrc*>(data);
    pthread_mutex_lock(&self->lock);
    --self->outstanding;
    pthread_cond_broadcast(&self->wake);
    pthread_mutex_unlock(&self->lock);
    gst_object_unref(self);
}

// Waits until fewer than max-outstanding frames are alive downstream; false when unlocked.
bool WaitForReleasedFrame(LentaraTestSrc* self) {
    pthread_mutex_lock(&self->lock);
    // Loops because a condition wait may wake without the count having dropped.
    while (self->outstanding >= self->maxOutstanding && !self->unlocked) {
        pthread_cond_wait(&self->wake, &self->lock);
    }
    const bool unlocked = self->unlocked;
    pthread_mutex_unlock(&self->lock);
    return !unlocked;
}

// Counts the frame as outstanding until its last reference goes; the frame keeps the source
// alive until then.
void TrackFrame(LentaraTestSrc* self, GstBuffer* buffer) {
    // The source reference keeps the lock and condition alive until the notify runs, even if the
    // element is otherwise released first.
    pthread_mutex_lock(&self->lock);
    ++self->outstanding;
    pthread_mutex_unlock(&self->lock);
    gst_object_ref(self);
    gst_mini_object_weak_ref(GST_MINI_OBJECT(buffer), OnFrameReleased, self);
}

// Checks in order: silence, room for another frame, then the frame's clock time; each wait ends in
// GST_FLOW_FLUSHING when unlocked. With stall-after 3, frames 0, 1 and 2 go out and the fourth
// call waits for unlock.
GstFlowReturn lentara_test_src_create(GstPushSrc* src, GstBuffer** out) {
    LentaraTestSrc* self = LENTARA_TEST_SRC(src);
    const bool silent =
        self->mode == static_cast<int>(testgst::SourceMode::Silent) ||
        (self->stallAfter >= 0 && self->produced >= static_cast<guint64>(self->stallAfter));
    if (silent) {
        pthread_mutex_lock(&self->lock);
        while (!self->unlocked) {
            pthread_cond_wait(&self->wake, &self->lock);
        }
        pthread_mutex_unlock(&self->lock);
        return GST_FLOW_FLUSHING;
    }
    // Skipped entirely when max-outstanding is 0.
    if (self->maxOutstanding > 0 && !WaitForReleasedFrame(self)) {
        return GST_FLOW_FLUSHING;
    }
    const GstClockTime runningTime = self->produced * self->frameDuration;
    // A non-live source produces as fast as downstream takes frames.
    if (gst_base_src_is_live(GST_BASE_SRC(src))) {
        GstFlowReturn waited = WaitForFrameTime(self, runningTime);
        if (waited != GST_FLOW_OK) {
            return waited;
        }
    }

    // Covers the writes into frame memory and buffer fields below.
    const FrameWritesUnseen unseen;
    GstBuffer* buffer = gst_buffer_new();
    // Memory is chosen by priority: StaleDmaBuf, then DmaBuf, then payload, then the shared
    // pattern. The stale mode wraps kStaleDescriptor with DONT_CLOSE, so freeing the frame never
    // closes that descriptor.
    if (self->mode == static_cast<int>(testgst::SourceMode::StaleDmaBuf)) {
        if (self->dmabufAllocator == nullptr) {
            self->dmabufAllocator = gst_dmabuf_allocator_new();
        }
        gst_buffer_append_memory(buffer, gst_dmabuf_allocator_alloc_with_flags(
                                             self->dmabufAllocator, testgst::kStaleDescriptor,
                                             self->frameSize, GST_FD_MEMORY_FLAG_DONT_CLOSE));
    } else if (self->mode == static_cast<int>(testgst::SourceMode::DmaBuf)) {
        GstMemory* memory = MakeDmaBufFrame(self);
        if (memory == nullptr) {
            gst_buffer_unref(buffer);
            GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("no memfd for a frame"), (nullptr));
            return GST_FLOW_ERROR;
        }
        gst_buffer_append_memory(buffer, memory);
    } else if (self->payload != nullptr) {
        // Whatever the caps say: a driver that hands out more than the format holds, a camera
        // whose JPEG frames declare another size.
        gst_buffer_append_memory(
            buffer,
            gst_memory_new_wrapped(GST_MEMORY_FLAG_READONLY,
                                   const_cast<gpointer>(g_bytes_get_data(self->payload, nullptr)),
                                   g_bytes_get_size(self->payload), 0,
                                   g_bytes_get_size(self->payload), g_bytes_ref(self->payload),
                                   reinterpret_cast<GDestroyNotify>(g_bytes_unref)));
    } else {
        // Frames share one read-only block: producing one costs no copy, so the frame path
        // downstream is what a benchmark measures.
        gst_buffer_append_memory(buffer, gst_memory_ref(self->pattern));
    }
    // Corrupted mode carries normal memory and sets only the buffer flag.
    if (self->mode == static_cast<int>(testgst::SourceMode::Corrupted)) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_CORRUPTED);
    }
    // Tracked only when a limit is set, after the memory is in place.
    if (self->maxOutstanding > 0) {
        TrackFrame(self, buffer);
    }
    GST_BUFFER_PTS(buffer) = runningTime;
    GST_BUFFER_DURATION(buffer) = self->frameDuration;
    GST_BUFFER_OFFSET(buffer) = self->produced;
    // produced is touched only by the streaming thread and start, outside the lock.
    ++self->produced;
    *out = buffer;
    return GST_FLOW_OK;
}

// Releases each owned field, then chains to the parent's finalize last.
void lentara_test_src_finalize(GObject* object) {
    LentaraTestSrc* self = LENTARA_TEST_SRC(object);
    g_free(self->device);
    g_free(self->offerCaps);
    if (self->payload != nullptr) {
        g_bytes_unref(self->payload);
    }
    if (self->pattern != nullptr) {
        gst_memory_unref(self->pattern);
    }
    if (self->dmabufAllocator != nullptr) {
        gst_object_unref(self->dmabufAllocator);
    }
    pthread_mutex_destroy(&self->lock);
    pthread_cond_destroy(&self->wake);
    G_OBJECT_CLASS(lentara_test_src_parent_class)->finalize(object);
}

// Installs property handlers, the properties, the pad template and the base source hooks that the
// functions above implement.
void lentara_test_src_class_init(LentaraTestSrcClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* baseClass = GST_BASE_SRC_CLASS(klass);
    GstPushSrcClass* pushClass = GST_PUSH_SRC_CLASS(klass);

    objectClass->set_property = lentara_test_src_set_property;
    objectClass->get_property = lentara_test_src_get_property;
    objectClass->finalize = lentara_test_src_finalize;
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        objectClass, PROP_DEVICE,
        g_param_spec_string("device", "Device", "Node path", nullptr, flags));
    g_object_class_install_property(
        objectClass, PROP_DEVICE_NAME,
        g_param_spec_int("device-name", "Device name", "Sensor index", G_MININT, G_MAXINT,
                         testgst::kUnsetDeviceName, flags));
    // 0..4 bounds the values a test may set; out-of-range values are refused by GObject.
    g_object_class_install_property(objectClass, PROP_MODE,
                                    g_param_spec_int("mode", "Mode", "SourceMode", 0, 4, 0, flags));
    // The default TRUE matches what init sets on the base source.
    g_object_class_install_property(
        objectClass, PROP_IS_LIVE,
        g_param_spec_boolean("is-live", "Live", "Deliver at the frame rate", TRUE, flags));
    g_object_class_install_property(
        objectClass, PROP_STALL_AFTER,
        g_param_spec_int("stall-after", "Stall after", "Frames before silence", -1, G_MAXINT, -1,
                         flags));
    g_object_class_install_property(
        objectClass, PROP_OFFER_CAPS,
        g_param_spec_string("offer-caps", "Offer caps", "Caps the pad offers", nullptr, flags));
    g_object_class_install_property(
        objectClass, PROP_FAIL_START,
        g_param_spec_boolean("fail-start", "Fail start", "Refuse to start", FALSE, flags));

    g_object_class_install_property(
        objectClass, PROP_MAX_OUTSTANDING,
        g_param_spec_int("max-outstanding", "Max outstanding",
                         "Frames alive downstream before the source waits (0: no limit)", 0,
                         G_MAXINT, 0, flags));
    g_object_class_install_property(
        objectClass, PROP_PAYLOAD,
        g_param_spec_boxed("payload", "Payload", "Bytes every frame carries instead of the pattern",
                           G_TYPE_BYTES, flags));

    gst_element_class_add_static_pad_template(elementClass, &g_sourceTemplate);
    gst_element_class_set_static_metadata(elementClass, "Lentara test source", "Source/Video",
                                          "Camera stand-in for tests", "LentaraSDK");
    baseClass->get_caps = lentara_test_src_get_caps;
    baseClass->set_caps = lentara_test_src_set_caps;
    baseClass->start = lentara_test_src_start;
    baseClass->stop = lentara_test_src_stop;
    baseClass->unlock = lentara_test_src_unlock;
    baseClass->unlock_stop = lentara_test_src_unlock_stop;
    pushClass->create = lentara_test_src_create;
}

// Fields not set here start zeroed: mode 0, no caps or payload, no outstanding frames. The source
// is live and times frames in nanoseconds.
void lentara_test_src_init(LentaraTestSrc* self) {
    self->deviceName = testgst::kUnsetDeviceName;
    self->stallAfter = -1;
    pthread_mutex_init(&self->lock, nullptr);
    pthread_cond_init(&self->wake, nullptr);
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}

// ---------------------------------------------------------------------------------------------
// The converter stand-in.

struct LentaraTestConv {
    // Passthrough transform with no other state.
    GstBaseTransform parent;
};

struct LentaraTestConvClass {
    GstBaseTransformClass parent_class;
};

GType lentara_test_conv_get_type();

G_DEFINE_TYPE(LentaraTestConv, lentara_test_conv, GST_TYPE_BASE_TRANSFORM)

GstStaticPadTemplate g_convSinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw; video/x-raw(memory:NVMM)"));
GstStaticPadTemplate g_convSourceTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw; video/x-raw(memory:NVMM)"));

// Each structure on the other side in both memories: the frames are passed on unchanged.
GstCaps* lentara_test_conv_transform_caps(GstBaseTransform*, GstPadDirection, GstCaps* caps,
                                          GstCaps* filter) {
    // Each structure is offered in system memory and in NVMM memory, in either direction:
    // "video/x-raw,width=640" gives both "video/x-raw,width=640" and
    // "video/x-raw(memory:NVMM),width=640". append_structure_full takes ownership of the copies
    // and features.
    GstCaps* result = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* structure = gst_caps_get_structure(caps, i);
        gst_caps_append_structure_full(result, gst_structure_copy(structure),
                                       gst_caps_features_new_empty());
        gst_caps_append_structure_full(result, gst_structure_copy(structure),
                                       gst_caps_features_new("memory:NVMM", nullptr));
    }
    if (filter != nullptr) {
        GstCaps* both = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = both;
    }
    return result;
}

void lentara_test_conv_class_init(LentaraTestConvClass* klass) {
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(elementClass, &g_convSinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &g_convSourceTemplate);
    gst_element_class_set_static_metadata(elementClass, "Lentara test converter",
                                          "Filter/Converter/Video", "Converter stand-in for tests",
                                          "LentaraSDK");
    GST_BASE_TRANSFORM_CLASS(klass)->transform_caps = lentara_test_conv_transform_caps;
}

// Passthrough: buffers go on unchanged, no transform is ever called.
void lentara_test_conv_init(LentaraTestConv* self) {
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
}

// ---------------------------------------------------------------------------------------------
// The state probe: a pipeline whose state query answers at once and keeps the timeout it was
// asked with.

struct LentaraStateProbe {
    GstPipeline parent;
    // Appended under the object lock by get_state and copied under it by StateQueryTimeouts.
    GArray* timeouts;  // of GstClockTime, one per query
};

struct LentaraStateProbeClass {
    GstPipelineClass parent_class;
};

GType lentara_state_probe_get_type();

G_DEFINE_TYPE(LentaraStateProbe, lentara_state_probe, GST_TYPE_PIPELINE)

GstStateChangeReturn lentara_state_probe_get_state(GstElement* element, GstState* state,
                                                   GstState* pending, GstClockTime timeout) {
    // Records the timeout, then reports the current state with PLAYING pending and ASYNC without
    // waiting, whatever the timeout asked for, so callers always see a change still in progress.
    auto* self = reinterpret_cast<LentaraStateProbe*>(element);
    GST_OBJECT_LOCK(element);
    g_array_append_val(self->timeouts, timeout);
    if (state != nullptr) {
        *state = GST_STATE(element);
    }
    if (pending != nullptr) {
        *pending = GST_STATE_PLAYING;
    }
    GST_OBJECT_UNLOCK(element);
    return GST_STATE_CHANGE_ASYNC;
}

void lentara_state_probe_finalize(GObject* object) {
    g_array_unref(reinterpret_cast<LentaraStateProbe*>(object)->timeouts);
    G_OBJECT_CLASS(lentara_state_probe_parent_class)->finalize(object);
}

void lentara_state_probe_class_init(LentaraStateProbeClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = lentara_state_probe_finalize;
    GST_ELEMENT_CLASS(klass)->get_state = lentara_state_probe_get_state;
}

void lentara_state_probe_init(LentaraStateProbe* self) {
    // Not zero-terminated and not cleared; elements are GstClockTime.
    self->timeouts = g_array_new(FALSE, FALSE, sizeof(GstClockTime));
}

struct TestElement {
    const char* name;
    GType (*type)();
};

// One source type under three camera factory names, so a pipeline asking for any of them gets the
// test source.
const TestElement kTestElements[] = {
    {"lentaratestsrc", lentara_test_src_get_type},
    {"nvv4l2camerasrc", lentara_test_src_get_type},
    {"icamerasrc", lentara_test_src_get_type},
    {"nvvidconv", lentara_test_conv_get_type},
};

}  // namespace

namespace testgst {

// The GBytes takes over the g_malloc'd block.
GBytes* PatternBytes(size_t size) {
    auto* data = static_cast<uint8_t*>(g_malloc(size));
    for (size_t i = 0; i < size; ++i) {
        data[i] = PatternByte(i);
    }
    return g_bytes_new_take(data, size);
}

// Runs a one-frame videotestsrc, jpegenc, appsink pipeline and copies the sample's bytes; null
// when parsing, the sink lookup, the state change, or the 5 s pull fails. Once parsed, the
// pipeline goes back to NULL on every path.
GBytes* EncodeJpeg(int width, int height) {
    RegisterTestElements();
    const std::string description =
        "videotestsrc num-buffers=1 ! video/x-raw,format=I420,width=" + std::to_string(width) +
        ",height=" + std::to_string(height) + " ! jpegenc ! appsink name=jpeg sync=false";
    GstElementHandle pipeline =
        GstElementHandle::AdoptFloating(gst_parse_launch(description.c_str(), nullptr));
    if (!pipeline) {
        return nullptr;
    }
    GstElement* sink = ElementByName(pipeline.get(), "jpeg");
    GBytes* image = nullptr;
    if (sink != nullptr &&
        gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        GstSampleHandle sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND));
        GstBuffer* buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr;
        GstMapInfo map;
        if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            image = g_bytes_new(map.data, map.size);
            gst_buffer_unmap(buffer, &map);
        }
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return image;
}

// gst_init and registration happen once per process; rank NONE keeps the elements out of automatic
// selection, so only requests by name make them.
void RegisterTestElements() {
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        for (const TestElement& element : kTestElements) {
            gst_element_register(nullptr, element.name, GST_RANK_NONE, element.type());
        }
    });
}

// Removing the feature makes factory lookups fail; re-adding registers only names from
// kTestElements, so other factories removed here stay gone. The lookup's reference is dropped at
// the end either way.
void SetElementAvailable(const char* factory, bool available) {
    RegisterTestElements();
    GstRegistry* registry = gst_registry_get();
    GstPluginFeature* feature = gst_registry_lookup_feature(registry, factory);
    if (!available) {
        if (feature != nullptr) {
            gst_registry_remove_feature(registry, feature);
        }
    } else if (feature == nullptr) {
        for (const TestElement& element : kTestElements) {
            if (std::strcmp(element.name, factory) == 0) {
                gst_element_register(nullptr, element.name, GST_RANK_NONE, element.type());
            }
        }
    }
    if (feature != nullptr) {
        gst_object_unref(feature);
    }
}

// v4l2src is redirected from the start; the maker captures this, so the object must outlive every
// source request until the destructor clears it.
CameraSourceRedirect::CameraSourceRedirect() {
    RegisterTestElements();
    m_redirects.emplace_back("v4l2src", "lentaratestsrc");
    capture::SetCameraSourceMakerForTesting(
        [this](const char* factory, const char* name) { return Make(factory, name); });
}

CameraSourceRedirect::~CameraSourceRedirect() {
    capture::SetCameraSourceMakerForTesting(nullptr);
}

// Keeps one entry per factory; an empty replacement makes Make return null for that factory.
void CameraSourceRedirect::Redirect(const std::string& factory, const std::string& replacement) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_redirects.erase(std::remove_if(m_redirects.begin(), m_redirects.end(),
                                     [&](const auto& entry) { return entry.first == factory; }),
                      m_redirects.end());
    m_redirects.emplace_back(factory, replacement);
}

// Applied only to sources that have a "mode" property; ConfigureEverySource applies to all.
void CameraSourceRedirect::Configure(std::function<void(GstElement*)> configure) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_configure = std::move(configure);
}

void CameraSourceRedirect::ConfigureEverySource(std::function<void(GstElement*)> configure) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_configureEvery = std::move(configure);
}

void CameraSourceRedirect::SetMode(SourceMode mode) {
    Configure([mode](GstElement* source) {
        g_object_set(source, "mode", static_cast<int>(mode), nullptr);
    });
}

std::vector<std::string> CameraSourceRedirect::requested() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_requested;
}

// The last source made; the handle in m_sources keeps it alive.
GstElement* CameraSourceRedirect::source() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_sources.empty() ? nullptr : m_sources.back().get();
}

// Records the request before anything else, so it shows even when nothing is made; the last
// matching redirect wins. The callbacks are copied out and called without the lock, so they may
// call Redirect or Configure.
GstElement* CameraSourceRedirect::Make(const char* factory, const char* name) {
    std::string actual = factory;
    std::function<void(GstElement*)> configure;
    std::function<void(GstElement*)> configureEvery;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_requested.emplace_back(factory);
        for (const auto& [from, to] : m_redirects) {
            if (from == factory) {
                actual = to;
            }
        }
        configure = m_configure;
        configureEvery = m_configureEvery;
    }
    if (actual.empty()) {
        return nullptr;
    }
    GstElementHandle source = MakeElement(actual.c_str(), name);
    if (!source) {
        return nullptr;
    }
    if (configure && g_object_class_find_property(G_OBJECT_GET_CLASS(source.get()), "mode")) {
        configure(source.get());
    }
    if (configureEvery) {
        configureEvery(source.get());
    }
    // The handle kept in m_sources and the caller each own one reference.
    GstElement* made = GST_ELEMENT(gst_object_ref(source.get()));  // the library's reference
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_sources.push_back(std::move(source));
    return made;
}

// The direct parent of the last source, which may be a bin inside the pipeline rather than the top
// level.
GstElement* CameraSourceRedirect::pipeline() const {
    GstElement* last = source();
    if (last == nullptr) {
        return nullptr;
    }
    GstObject* parent = gst_object_get_parent(GST_OBJECT(last));
    if (parent == nullptr) {
        return nullptr;
    }
    gst_object_unref(parent);  // the source keeps its parent alive while it is in it
    return GST_ELEMENT(parent);
}

// ref_sink turns the floating reference into one the caller owns.
GstElement* NewStateProbe() {
    return GST_ELEMENT(g_object_ref_sink(g_object_new(lentara_state_probe_get_type(), nullptr)));
}

// Copied under the object lock that get_state appends under.
std::vector<GstClockTime> StateQueryTimeouts(GstElement* probe) {
    auto* self = reinterpret_cast<LentaraStateProbe*>(probe);
    GST_OBJECT_LOCK(probe);
    std::vector<GstClockTime> timeouts(self->timeouts->len);
    for (guint i = 0; i < self->timeouts->len; ++i) {
        timeouts[i] = g_array_index(self->timeouts, GstClockTime, i);
    }
    GST_OBJECT_UNLOCK(probe);
    return timeouts;
}

// A borrowed pointer, valid while the bin holds the element.
GstElement* ElementByName(GstElement* bin, const char* name) {
    GstElement* element = gst_bin_get_by_name(GST_BIN(bin), name);
    if (element != nullptr) {
        gst_object_unref(element);  // the bin keeps it
    }
    return element;
}

// Follows each element's static "src" pad to its peer's element: source, capsfilter, appsink gives
// their three names. It stops at an element without such a pad or with an unlinked one.
std::vector<std::string> ChainFrom(GstElement* source) {
    std::vector<std::string> names;
    GstElement* element = source;
    while (element != nullptr) {
        gchar* name = gst_element_get_name(element);
        names.emplace_back(name);
        g_free(name);
        GstPad* pad = gst_element_get_static_pad(element, "src");
        if (pad == nullptr) {
            break;
        }
        GstPad* peer = gst_pad_get_peer(pad);
        gst_object_unref(pad);
        if (peer == nullptr) {
            break;
        }
        GstElement* next = gst_pad_get_parent_element(peer);
        gst_object_unref(peer);
        if (next != nullptr) {
            gst_object_unref(next);  // its bin keeps it
        }
        element = next;
    }
    return names;
}

// Empty for an element made without a factory, such as one from g_object_new.
std::string FactoryName(GstElement* element) {
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory != nullptr ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : "";
}

std::string PropertyText(GstElement* element, const char* property) {
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), property);
    if (spec == nullptr) {
        return "<none>";
    }
    GValue value = G_VALUE_INIT;
    g_value_init(&value, spec->value_type);
    g_object_get_property(G_OBJECT(element), property, &value);
    std::string text;
    if (G_VALUE_HOLDS_STRING(&value)) {
        const gchar* held = g_value_get_string(&value);
        text = held != nullptr ? held : "<null>";
    } else {
        gchar* contents = gst_value_serialize(&value);
        text = contents != nullptr ? contents : "<null>";
        g_free(contents);
    }
    g_value_unset(&value);
    return text;
}

}  // namespace testgst
