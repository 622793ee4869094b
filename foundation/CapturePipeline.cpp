#include "foundation/CapturePipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <unistd.h>

#include <gst/app/gstappsink.h>

#include "foundation/ForkHandler.h"
#include "foundation/LxLogger.h"
#include "foundation/LxSleep.h"

namespace capture {

namespace {

constexpr GstClockTime kStateTimeout = 3 * GST_SECOND;
// Cameras deliver their first frames late and sometimes damaged after the stream starts; the
// first grab waits this long past the state change.
constexpr std::chrono::milliseconds kSettleTime(300);

// The maker in use. Pipelines are built from several threads at once while a test may swap the
// maker: each one set stays allocated for the rest of the process (chained to the one it
// replaced, so they stay reachable), because a thread may still be inside a maker that another
// has just replaced. The slot is a plain atomic pointer: no lock a forked child could inherit
// held, and nothing for exit to destroy.
struct InstalledSourceMaker {
    CameraSourceMaker maker;
    const InstalledSourceMaker* replaced;
};

std::atomic<const InstalledSourceMaker*>& SourceMaker() {
    static std::atomic<const InstalledSourceMaker*> installed{nullptr};
    return installed;
}

// ---- streaming threads of our own --------------------------------------------------------
//
// GStreamer runs each element's streaming task on a thread of GLib's shared thread pool. A
// thread that finished a task stays idle in that pool for a while, counted as available; a
// process forked meanwhile inherits the count but not the thread, and a task handed to it never
// runs (the start times out, the stop waits for ever in gst_task_join). The tasks of our
// pipelines get a thread each instead, made when the task starts and joined when it ends.

struct TaskStart {
    GstTaskPoolFunction function;
    gpointer data;
};

gpointer RunTask(gpointer start) {
    const std::unique_ptr<TaskStart> task(static_cast<TaskStart*>(start));
    task->function(task->data);
    return nullptr;
}

void PrepareNothing(GstTaskPool*, GError**) {}
void CleanupNothing(GstTaskPool*) {}

// Set by the testing hook: every thread a task asks for fails to start.
std::atomic<bool> s_threadsFailForTesting{false};
// Counts the tasks that could not get a thread, so that a start that failed can say why.
std::atomic<unsigned> s_threadFailures{0};

// GStreamer marks a task running, and takes a reference to it for its thread, before it asks the
// pool for the thread; when the pool answers with an error it leaves both: the task's join (the
// pipeline's next stop) would wait for ever for a task function that never ran, and the task
// would never be freed. The push runs under the task's object lock with the task as `data`, and
// the mark is the task's public `running` field, in the GStreamer releases named here; the
// reference is given back only where that is known to be so.
void UnmarkTaskThatGotNoThread(gpointer data) {
    guint major = 0;
    guint minor = 0;
    guint micro = 0;
    guint nano = 0;
    gst_version(&major, &minor, &micro, &nano);
    if (major != 1 || minor < 20 || data == nullptr || !GST_IS_TASK(data)) {
        return;
    }
    GST_TASK(data)->running = FALSE;
    if (minor <= 26) {
        gst_object_unref(data);  // the pad still holds its own
    }
}

gpointer PushOnNewThread(GstTaskPool*, GstTaskPoolFunction function, gpointer data,
                         GError** error) {
    auto start = std::make_unique<TaskStart>(TaskStart{function, data});
    GThread* thread = nullptr;
    if (s_threadsFailForTesting.load(std::memory_order_relaxed)) {
        g_set_error_literal(error, G_THREAD_ERROR, G_THREAD_ERROR_AGAIN,
                            "Resource temporarily unavailable");
    } else {
        thread = g_thread_try_new("lentara-task", RunTask, start.get(), error);
    }
    if (thread != nullptr) {
        start.release();  // the thread frees it
    } else {
        s_threadFailures.fetch_add(1, std::memory_order_relaxed);
        UnmarkTaskThatGotNoThread(data);
    }
    return thread;
}

void JoinThread(GstTaskPool*, gpointer id) {
    if (id != nullptr) {
        g_thread_join(static_cast<GThread*>(id));
    }
}

void DisposeThread(GstTaskPool*, gpointer id) {
    if (id != nullptr) {
        g_thread_unref(static_cast<GThread*>(id));
    }
}

void InitThreadPerTaskPoolClass(gpointer klass, gpointer) {
    auto* pool = static_cast<GstTaskPoolClass*>(klass);
    pool->prepare = PrepareNothing;
    pool->cleanup = CleanupNothing;
    pool->push = PushOnNewThread;
    pool->join = JoinThread;
    pool->dispose_handle = DisposeThread;
}

// One pool for the process: it keeps no state of its own.
GstTaskPool* ThreadPerTaskPool() {
    static GstTaskPool* const pool = [] {
        // A process that holds two copies of the library (a test module linked statically
        // beside the shared one) registers the type once.
        constexpr const char* kTypeName = "LentaraThreadPerTaskPool";
        GType type = g_type_from_name(kTypeName);
        if (type == 0) {
            type = g_type_register_static_simple(
                GST_TYPE_TASK_POOL, kTypeName, sizeof(GstTaskPoolClass), InitThreadPerTaskPoolClass,
                sizeof(GstTaskPool), nullptr, GTypeFlags(0));
        }
        return static_cast<GstTaskPool*>(gst_object_ref_sink(g_object_new(type, nullptr)));
    }();
    return pool;
}

// Runs in the thread that creates a task, before the task starts.
GstBusSyncReply GiveTasksTheirOwnThreads(GstBus*, GstMessage* message, gpointer) {
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_STREAM_STATUS) {
        return GST_BUS_PASS;
    }
    GstStreamStatusType type = GST_STREAM_STATUS_TYPE_CREATE;
    GstElement* owner = nullptr;
    gst_message_parse_stream_status(message, &type, &owner);
    const GValue* object = gst_message_get_stream_status_object(message);
    if (type == GST_STREAM_STATUS_TYPE_CREATE && object != nullptr &&
        G_VALUE_HOLDS(object, GST_TYPE_TASK)) {
        gst_task_set_pool(GST_TASK(g_value_get_object(object)), ThreadPerTaskPool());
    }
    return GST_BUS_PASS;
}

// ---- a process made by fork ----------------------------------------------------------------
//
// GstElement's asynchronous calls (a pipeline finishing its change to PLAYING after the first
// frame) run on GLib's shared thread pool, which a forked child inherits without its threads.
// Before 2.75.3, GLib makes a thread of that pool in the thread that hands it work, so a child
// can stream once it stops counting the idle threads it inherited. From 2.75.3 on, those
// threads are made by one "pool-spawner" thread, which the child lacks: handing work to the
// pool then waits for good, so a child is refused before it starts a pipeline.

// The process in which the library first found GStreamer set up, as its fork depth plus one
// (0: not yet). A process deeper than that inherited GStreamer's and GLib's state through fork.
// Depths, not process ids: every grab asks, and a process id costs a system call each time.
std::atomic<unsigned> s_gstreamerDepth{0};
std::atomic<bool> s_newerGLibForTesting{false};

void NoteGStreamerProcess() {
    if (s_gstreamerDepth.load(std::memory_order_acquire) == 0 && gst_is_initialized()) {
        // Counted from here on: a fork after the note must reach the child's count.
        forkhandler::CountForks();
        unsigned none = 0;
        s_gstreamerDepth.compare_exchange_strong(none, forkhandler::ForkDepth() + 1,
                                                 std::memory_order_acq_rel);
    }
}

// A host that set GStreamer up before loading the library is noted at load.
struct GStreamerProcessAtLoad {
    GStreamerProcessAtLoad() { NoteGStreamerProcess(); }
} const kGStreamerProcessAtLoad;

bool InheritedGStreamer() {
    const unsigned owner = s_gstreamerDepth.load(std::memory_order_acquire);
    return owner != 0 && owner != forkhandler::ForkDepth() + 1;
}

bool SharedPoolThreadsMadeBySpawner() {
    return s_newerGLibForTesting.load(std::memory_order_relaxed) ||
           glib_check_version(2, 75, 3) == nullptr;
}

GQuark OwnerQuark() {
    return g_quark_from_static_string("lentara-owner-pid");
}

bool OwnedByThisProcess(GstElement* pipeline) {
    return GPOINTER_TO_INT(g_object_get_qdata(G_OBJECT(pipeline), OwnerQuark())) == getpid();
}

}  // namespace

const char* CannotStreamHere() {
    if (!InheritedGStreamer()) {
        return nullptr;
    }
    if (SharedPoolThreadsMadeBySpawner()) {
        return "Failed to start streaming: this process was made by fork from one that had set up "
               "GStreamer, whose GLib cannot start threads here; start it with exec (in Python, "
               "multiprocessing's 'spawn' or 'forkserver')";
    }
    // Idle threads the child inherited are counted as available: with none kept idle, GLib
    // makes a new thread for each call. Runs in the child only, before each of its starts (it is
    // cheap and GLib's own locks are not taken in the fork).
    if (g_thread_pool_get_num_unused_threads() > 0) {
        g_thread_pool_set_max_unused_threads(0);
    }
    return nullptr;
}

unsigned ThreadFailures() {
    return s_threadFailures.load(std::memory_order_relaxed);
}

void SetThreadsFailForTesting(bool fail) {
    s_threadsFailForTesting.store(fail, std::memory_order_relaxed);
}

void SetNewerGLibForTesting(bool newer) {
    s_newerGLibForTesting.store(newer, std::memory_order_relaxed);
}

GstElementHandle NewPipeline(const char* name) {
    NoteGStreamerProcess();
    GstElementHandle pipeline = GstElementHandle::AdoptFloating(gst_pipeline_new(name));
    if (pipeline) {
        g_object_set_qdata(G_OBJECT(pipeline.get()), OwnerQuark(), GINT_TO_POINTER(getpid()));
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline.get()));
        gst_bus_set_sync_handler(bus, GiveTasksTheirOwnThreads, nullptr, nullptr);
        gst_object_unref(bus);
    }
    return pipeline;
}

void AbandonPipeline(GstElementHandle pipeline, GstElementHandle appsink) {
    // Kept reachable for the rest of the process, never freed.
    static std::mutex lock;
    static std::vector<GstElement*> abandoned;
    const std::lock_guard<std::mutex> guard(lock);
    for (GstElementHandle* handle : {&pipeline, &appsink}) {
        if (*handle) {
            abandoned.push_back(handle->release());
        }
    }
}

bool MadeByThisProcess(GstElement* pipeline) {
    return OwnedByThisProcess(pipeline);
}

bool StreamGotNoThread(GstElement* pipeline, unsigned before) {
    if (ThreadFailures() == before) {
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    return true;
}

bool InheritedFromParent(GstElement* pipeline) {
    // Only a process made by fork can hold a pipeline of another: elsewhere no lookup is made.
    return InheritedGStreamer() && !OwnedByThisProcess(pipeline);
}

void SetCameraSourceMakerForTesting(CameraSourceMaker maker) {
    auto* installing = new InstalledSourceMaker{std::move(maker), nullptr};
    const InstalledSourceMaker* current = SourceMaker().load(std::memory_order_acquire);
    do {
        installing->replaced = current;
    } while (!SourceMaker().compare_exchange_weak(current, installing, std::memory_order_acq_rel,
                                                  std::memory_order_acquire));
}

GstElementHandle MakeCameraSource(const char* factory, const char* name) {
    const InstalledSourceMaker* installed = SourceMaker().load(std::memory_order_acquire);
    if (installed != nullptr && installed->maker) {
        GstElement* made = installed->maker(factory, name);
        if (made != nullptr && g_object_is_floating(made)) {
            gst_object_ref_sink(made);
        }
        return GstElementHandle(made);
    }
    return MakeElement(factory, name);
}

const char* FormatName(LX_IMAGE_FORMAT format) {
    switch (format) {
        case LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_MJPG:
            return "MJPG";
        case LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_NV12:
            return "NV12";
        case LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2:
            return "YUY2";
        default:
            return "UYVY";
    }
}

size_t FrameBytes(const LxFormat& format) {
    const size_t pixels = static_cast<size_t>(format.width) * format.height;
    if (format.format == LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_NV12) {
        return pixels * 3 / 2;
    }
    return pixels * 2;
}

size_t RGB16FrameBytes(uint16_t width, uint16_t height) {
    return static_cast<size_t>(width) * height * 2;
}

GstCapsHandle CreateCaps(const LxFormat& format) {
    const int width = format.width;
    const int height = format.height;
    const int fps = format.framerate;
    if (format.format == LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_MJPG) {
        return GstCapsHandle(gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, width, "height",
                                                 G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION,
                                                 fps, 1, nullptr));
    }
    return GstCapsHandle(gst_caps_new_simple(
        "video/x-raw", "format", G_TYPE_STRING, FormatName(format.format), "width", G_TYPE_INT,
        width, "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, fps, 1, nullptr));
}

PipelineParts MakePipelineParts(const char* pipelineName) {
    PipelineParts parts;
    parts.pipeline = NewPipeline(pipelineName);
    parts.capsfilter = MakeElement("capsfilter", "capsfilter");
    parts.appsink = MakeElement("appsink", "sink");
    if (parts.appsink) {
        g_object_set(parts.appsink.get(), "max-buffers", 2u, "drop", TRUE, "emit-signals", TRUE,
                     "sync", FALSE, nullptr);
    }
    return parts;
}

int AssemblePipeline(PipelineParts parts, const std::vector<GstElement*>& chain,
                     GstElementHandle& pipeline, GstElementHandle& appsink, LxLogSite site) {
    GstBin* bin = GST_BIN(parts.pipeline.get());
    for (GstElement* element : chain) {
        gst_bin_add(bin, element);  // takes a reference of its own; ours go with `parts`
    }
    for (size_t i = 1; i < chain.size(); ++i) {
        if (!gst_element_link(chain[i - 1], chain[i])) {
            LxLogAt(spdlog::level::err, site, "Failed to link elements");
            return -1;
        }
    }
    pipeline = std::move(parts.pipeline);
    appsink = std::move(parts.appsink);
    return 0;
}

int StartPipeline(GstElement* pipeline, LxLogSite site) {
    if (pipeline == nullptr) {
        LxLogAt(spdlog::level::err, site,
                "Pipeline not initialized, please call LxSetFormat first");
        return -1;
    }
    if (const char* refused = CannotStreamHere()) {
        LxLogAt(spdlog::level::err, site, "{}", refused);
        return -1;
    }
    const unsigned threadFailures = ThreadFailures();
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        if (StreamGotNoThread(pipeline, threadFailures)) {
            LxLogAt(spdlog::level::err, site, "{}", kNoThreadForStream);
            return -1;
        }
        LxLogger::m_logger->error("Failed to set pipeline to PLAYING state after format switch.");
        return -1;
    }
    if (gst_element_get_state(pipeline, nullptr, nullptr, kStateTimeout) !=
        GST_STATE_CHANGE_SUCCESS) {
        LxLogAt(spdlog::level::err, site, "{}",
                StreamGotNoThread(pipeline, threadFailures) ? kNoThreadForStream
                                                            : "Failed to start streaming");
        return -1;
    }
    LxSleepFor(kSettleTime);
    return 0;
}

int StopPipeline(GstElementHandle& pipeline, GstElementHandle& appsink, LxLogSite site) {
    if (!pipeline) {
        LxLogAt(spdlog::level::warn, site, "Pipeline not initialized (already stopped)");
        return -1;
    }
    if (!MadeByThisProcess(pipeline.get())) {
        AbandonPipeline(std::move(pipeline), std::move(appsink));
        return 0;
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    GstStateChangeReturn ret =
        gst_element_get_state(pipeline.get(), nullptr, nullptr, kStateTimeout);
    appsink.reset();
    pipeline.reset();
    if (ret != GST_STATE_CHANGE_SUCCESS) {
        LxLogAt(spdlog::level::err, site, "Failed to stop streaming");
        return -1;
    }
    return 0;
}

namespace {

enum class GrabDetail { None, Errno, Value };

// Logs `step` as the table says and tells whether it ends the grab.
std::optional<int> Report(const GrabStep& step, const GrabLog& log,
                          GrabDetail detail = GrabDetail::None, int value = 0) {
    if (step.level != spdlog::level::off) {
        if (!step.withDetail || detail == GrabDetail::None) {
            log(step.level, step.text, nullptr);
        } else if (detail == GrabDetail::Errno) {
            log(step.level, step.text, std::strerror(value));
        } else {
            log(step.level, step.text, std::to_string(value).c_str());
        }
    }
    return step.result;
}

void WriteGrabStep(spdlog::level::level_enum level, const char* text, const char* detail,
                   const LxLogSite& site) {
    if (detail == nullptr) {
        LxLogAt(level, site, "{}", text);
    } else {
        LxLogAt(level, site, "{}: {}", text, detail);
    }
}

int Report(const GrabFailure& failure, const GrabLog& log) {
    if (failure.level != spdlog::level::off) {
        log(failure.level, failure.text, nullptr);
    }
    return failure.result;
}

// The current interface's codes and texts.
constexpr int kTimeout = static_cast<int>(LX_CAPTURE_RESULT::LX_TIMEOUT);
constexpr int kOccupied = static_cast<int>(LX_CAPTURE_RESULT::LX_CAM_OCCUPIED);
constexpr int kOther = static_cast<int>(LX_CAPTURE_RESULT::LX_OTHER_ERROR);
constexpr int kCorrupted = static_cast<int>(LX_CAPTURE_RESULT::LX_BUFFER_CORRUPTED);
constexpr auto kError = spdlog::level::err;

const GrabTable kLxGrabTable = {
    /* queryFailed */ {kOther, kError, "Failed to get pipeline state"},
    /* changeAsync */ {kTimeout, spdlog::level::warn, "Pipeline state change is asynchronous"},
    /* noPreroll */ {std::nullopt, spdlog::level::info, "Pipeline in live mode (no preroll)"},
    /* unexpectedAnswer */ {},
    /* voidPending */ {kTimeout, kError, "Pipeline is GST_STATE_VOID_PENDING"},
    /* nullState */ {kOther, kError, "Pipeline is GST_STATE_NULL"},
    /* ready */ {std::nullopt, kError, "Pipeline is GST_STATE_READY"},
    /* paused */ {kOccupied, kError, "Pipeline is GST_STATE_PAUSED"},
    /* unexpectedState */ {kOther, kError, "Unexpected state value", true},
    // Pulling from no appsink fails like a pull that got nothing.
    /* noAppsink */ {kTimeout, kError, "Failed to pull sample"},
    /* pullTimedOut */ {kTimeout, kError, "Failed to pull sample"},
    /* endOfStream */ {kTimeout, kError, "Failed to pull sample"},
    /* noBuffer */ {kOther, kError, "Failed to get buffer"},
    /* corrupted */ {kCorrupted, kError, "Buffer has error flag"},
    /* success */ static_cast<int>(LX_CAPTURE_RESULT::LX_SUCCESS),
    /* inherited */
    {kOther, kError,
     "Failed to grab a frame: the camera streams in the process this one was forked from"},
};

// Whether the pipeline's last state change succeeded and left it PLAYING with nothing pending,
// read from the fields gst_element_get_state reads, under the same object lock. For an element
// whose last change did not return ASYNC, gst_element_get_state answers at once with that
// return, the current state and the pending one: here SUCCESS, PLAYING, VOID_PENDING, the one
// answer that lets a grab go on without a word. Every other case takes the full query, and so
// does a pipeline of a class of its own, whose query may answer otherwise.
bool SettledInPlaying(GstElement* pipeline) {
    static const GType kPipelineType = GST_TYPE_PIPELINE;
    if (G_OBJECT_TYPE(pipeline) != kPipelineType) {
        return false;
    }
    GST_OBJECT_LOCK(pipeline);
    const bool settled = GST_STATE_RETURN(pipeline) == GST_STATE_CHANGE_SUCCESS &&
                         GST_STATE(pipeline) == GST_STATE_PLAYING &&
                         GST_STATE_PENDING(pipeline) == GST_STATE_VOID_PENDING;
    GST_OBJECT_UNLOCK(pipeline);
    return settled;
}

}  // namespace

int CheckAndPullSample(GstElement* pipeline, GstElement* appsink, uint16_t timeoutMs,
                       const GrabTable& table, const GrabLog& log, bool testCorrupted,
                       GstSampleHandle& sample, GstState* state, GstState* pending) {
    if (InheritedFromParent(pipeline)) {
        return Report(table.inherited, log);
    }
    GstState current = GST_STATE_VOID_PENDING;
    if (state == nullptr) {
        state = &current;
    }
    GstStateChangeReturn answer = GST_STATE_CHANGE_SUCCESS;
    int queryErrno = 0;
    if (pipeline != nullptr && SettledInPlaying(pipeline)) {
        *state = GST_STATE_PLAYING;
        if (pending != nullptr) {
            *pending = GST_STATE_VOID_PENDING;
        }
    } else {
        answer = gst_element_get_state(pipeline, state, pending, kStateTimeout);
        queryErrno = errno;
    }
    std::optional<int> ended;
    switch (answer) {
        case GST_STATE_CHANGE_FAILURE:
            ended = Report(table.queryFailed, log, GrabDetail::Errno, queryErrno);
            break;
        case GST_STATE_CHANGE_ASYNC:
            ended = Report(table.changeAsync, log, GrabDetail::Errno, queryErrno);
            break;
        case GST_STATE_CHANGE_NO_PREROLL:
            ended = Report(table.noPreroll, log, GrabDetail::Errno, queryErrno);
            break;
        case GST_STATE_CHANGE_SUCCESS:
            break;
        default:
            ended =
                Report(table.unexpectedAnswer, log, GrabDetail::Value, static_cast<int>(answer));
            break;
    }
    if (ended) {
        return *ended;
    }
    switch (*state) {
        case GST_STATE_VOID_PENDING:
            ended = Report(table.voidPending, log);
            break;
        case GST_STATE_NULL:
            ended = Report(table.nullState, log);
            break;
        case GST_STATE_READY:
            // Still pulls: the pull then ends by the timeout.
            ended = Report(table.ready, log);
            break;
        case GST_STATE_PAUSED:
            ended = Report(table.paused, log);
            break;
        case GST_STATE_PLAYING:
            break;
        default:
            ended = Report(table.unexpectedState, log, GrabDetail::Value, static_cast<int>(*state));
            break;
    }
    if (ended) {
        return *ended;
    }

    if (appsink == nullptr) {
        return Report(table.noAppsink, log);
    }
    // In 64 bits: a 16-bit millisecond count times 10^6 does not fit 32 bits.
    const GstClockTime timeout = static_cast<GstClockTime>(timeoutMs) * GST_MSECOND;
    // Every capture pipeline's sink is an appsink (both interfaces make it so): the cast needs no
    // run-time check on every frame.
    GstAppSink* const sink = reinterpret_cast<GstAppSink*>(appsink);
    sample.reset(gst_app_sink_try_pull_sample(sink, timeout));
    if (!sample || !GST_IS_SAMPLE(sample.get())) {
        return Report(gst_app_sink_is_eos(sink) ? table.endOfStream : table.pullTimedOut, log);
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    if (buffer == nullptr) {
        return Report(table.noBuffer, log);
    }
    if (testCorrupted && GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_CORRUPTED)) {
        if (std::optional<int> result = Report(table.corrupted, log)) {
            return *result;
        }
    }
    return table.success;
}

int PullFrame(GstElement* pipeline, GstElement* appsink, uint16_t timeoutMs,
              GstSampleHandle& sample, LxLogSite site) {
    const GrabLog log{&WriteGrabStep, site};
    return CheckAndPullSample(pipeline, appsink, timeoutMs, kLxGrabTable, log, true, sample);
}

FrameCopy CopyFrame(GstSample* sample, uint8_t* buffer, size_t capacity, int* size,
                    size_t& frameBytes) {
    GstBufferReadMap map(gst_sample_get_buffer(sample));
    if (!map.mapped()) {
        return FrameCopy::NotMapped;
    }
    frameBytes = map.size();
    if (buffer == nullptr) {
        capacity = 0;
    }
    const size_t limit = std::min(capacity, static_cast<size_t>(INT_MAX));
    if (map.size() > limit) {
        return FrameCopy::TooLarge;
    }
    if (map.size() > 0) {
        std::memcpy(buffer, map.data(), map.size());
    }
    *size = static_cast<int>(map.size());
    return FrameCopy::Copied;
}

int GrabFrame(GstElement* pipeline, GstElement* appsink, uint8_t* buffer, size_t capacity,
              size_t formatBytes, int* size, uint16_t timeoutMs, LxLogSite site) {
    if (pipeline == nullptr) {
        LxLogAt(spdlog::level::err, site,
                "Pipeline not initialized, please call LxSetFormat first");
        return static_cast<int>(LX_CAPTURE_RESULT::LX_OTHER_ERROR);
    }
    GstSampleHandle sample;
    const int pulled = PullFrame(pipeline, appsink, timeoutMs, sample, site);
    if (pulled != static_cast<int>(LX_CAPTURE_RESULT::LX_SUCCESS)) {
        return pulled;
    }
    size_t frameBytes = 0;
    switch (CopyFrame(sample.get(), buffer, std::min(capacity, formatBytes), size, frameBytes)) {
        case FrameCopy::NotMapped:
            LxLogAt(spdlog::level::err, site, "Failed to map buffer");
            return static_cast<int>(LX_CAPTURE_RESULT::LX_OTHER_ERROR);
        case FrameCopy::TooLarge:
            if (frameBytes > formatBytes) {
                LxLogAt(spdlog::level::err, site,
                        "Failed to copy frame: {} bytes do not fit the {} bytes of the format set",
                        frameBytes, formatBytes);
            } else {
                LxLogAt(spdlog::level::err, site,
                        "Failed to copy frame: {} bytes do not fit the buffer of {} bytes",
                        frameBytes, buffer != nullptr ? capacity : 0);
            }
            return static_cast<int>(LX_CAPTURE_RESULT::LX_OTHER_ERROR);
        case FrameCopy::Copied:
            break;
    }
    return static_cast<int>(LX_CAPTURE_RESULT::LX_SUCCESS);
}

}  // namespace capture
