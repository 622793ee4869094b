// What the UVC and MIPI streamers share about their GStreamer pipelines: the camera source,
// the caps of a format, the appsink, start and stop, and pulling one frame from the appsink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <gst/gst.h>

#include "foundation/GstHandles.h"
#include "foundation/LxLogger.h"
#include <LentaraSDK/LentaraSDK.h>

namespace capture {

// Every pipeline makes the element it reads the camera from here and nowhere else, so that a
// test can put a source of its own in its place (an emulated node cannot stream). The maker
// returns a new reference (floating or full) or null; an empty maker means the real factories.
using CameraSourceMaker = std::function<GstElement*(const char* factory, const char* name)>;
void SetCameraSourceMakerForTesting(CameraSourceMaker maker);
GstElementHandle MakeCameraSource(const char* factory, const char* name);

// Caps of one capture format: image/jpeg for MJPG, raw video otherwise (UYVY for any code the
// table does not name).
GstCapsHandle CreateCaps(const LxFormat& format);
// The raw-video format name the caps of `format` use ("MJPG" for the compressed format).
const char* FormatName(LX_IMAGE_FORMAT format);
// The bytes one frame of `format` takes, as a caller allocates its buffer for the format it set:
// two a pixel (YUY2, UYVY and any code that builds UYVY caps; a JPEG frame of the size is never
// larger), three halves of one for NV12.
size_t FrameBytes(const LxFormat& format);
// Two bytes a pixel: the RGB16 frames of a converting pipeline.
size_t RGB16FrameBytes(uint16_t width, uint16_t height);

// A new, empty pipeline that every capture pipeline is built in. Each streaming task of its
// elements runs on a thread of its own, started for the task and joined when it ends, instead
// of a thread of GLib's shared pool: a child forked while other threads stream inherits that
// pool's count of idle threads, which do not exist in the child, and a task handed to one never
// runs. The pipeline remembers the process that made it (MadeByThisProcess).
GstElementHandle NewPipeline(const char* name);
// False for a pipeline inherited from the parent process: its streaming threads stayed there,
// so the child can neither stop nor free it (StopPipeline abandons it).
bool MadeByThisProcess(GstElement* pipeline);
// True for a pipeline inherited from the parent process; cheap where the process was not made
// by fork from one that streamed (a grab asks it every time).
bool InheritedFromParent(GstElement* pipeline);

// Null when this process may start a pipeline, or why it may not: a child of fork whose parent
// had set up GStreamer cannot get threads of GLib's shared pool from GLib 2.75.3 on (the text
// names exec as the way that works). On an older GLib it first makes the child's GLib stop
// counting the idle pool threads it inherited, which do not exist here.
const char* CannotStreamHere();

// What a start that could not get a thread for a streaming task says.
inline constexpr const char* kNoThreadForStream =
    "Failed to start streaming: no thread could be started for the stream (the process may make "
    "no more threads)";
// The number of streaming tasks so far that could not get a thread, for StreamGotNoThread.
unsigned ThreadFailures();
// After a start that failed: true when a streaming task got no thread since ThreadFailures()
// answered `before`. The pipeline is then set back to NULL, so that a later start begins afresh
// once threads can be made.
bool StreamGotNoThread(GstElement* pipeline, unsigned before);

// Testing hooks: every streaming thread fails to start as at the process's limit of threads
// (true) or starts again (false); GLib is taken as 2.75.3 or later whatever runs (true) or as
// it is (false).
void SetThreadsFailForTesting(bool fail);
void SetNewerGLibForTesting(bool newer);

// Lets go of an inherited pipeline (and its appsink) without touching it: a playing pipeline
// that is freed is stopped first. The references are kept for the rest of the process.
void AbandonPipeline(GstElementHandle pipeline, GstElementHandle appsink);

// The elements every capture pipeline has besides its source: the pipeline, a capsfilter named
// "capsfilter" and the appsink named "sink". The appsink keeps at most two frames and drops the
// oldest, so a slow reader always gets a recent frame and never stalls the camera.
struct PipelineParts {
    GstElementHandle pipeline;
    GstElementHandle capsfilter;
    GstElementHandle appsink;

    bool complete() const { return pipeline && capsfilter && appsink; }
};
PipelineParts MakePipelineParts(const char* pipelineName);

// Adds `chain` (source first, appsink last) to `parts.pipeline` and links it in that order. On
// success `pipeline` and `appsink` take the pipeline and its appsink and the result is 0; on a
// link failure the message names the caller (`site`), the result is -1 and nothing is handed out.
int AssemblePipeline(PipelineParts parts, const std::vector<GstElement*>& chain,
                     GstElementHandle& pipeline, GstElementHandle& appsink, LxLogSite site = {});

// Sets the pipeline PLAYING, waits for the state change and lets the camera settle. The messages
// name the caller, the public operation.
int StartPipeline(GstElement* pipeline, LxLogSite site = {});
// Sets the pipeline to NULL and drops both handles, whatever the state change answered. A
// pipeline inherited from the parent process is left as it is (stopping it would wait for
// threads that are not in this process, and stop the parent's device) and the handles let go
// of it without a state change.
int StopPipeline(GstElementHandle& pipeline, GstElementHandle& appsink, LxLogSite site = {});

// One step of a grab's state check that may end the grab: what the caller answers (`result`;
// none to go on) and the message it logs at `level` (off: none). A step logged with its detail
// writes "<text>: <detail>".
struct GrabStep {
    std::optional<int> result;
    spdlog::level::level_enum level = spdlog::level::off;
    const char* text = "";
    bool withDetail = false;
};

// A step after which the grab cannot go on (no appsink, no sample, no buffer).
struct GrabFailure {
    int result = 0;
    spdlog::level::level_enum level = spdlog::level::off;
    const char* text = "";
};

// Each interface's codes and texts for the steps of the grab's state check, in the order they
// are taken: the answer of the state query, the state the pipeline is in, the pull and the frame.
struct GrabTable {
    GrabStep queryFailed;       // detail: errno's text after the query
    GrabStep changeAsync;       // detail: errno's text after the query
    GrabStep noPreroll;         // detail: errno's text after the query
    GrabStep unexpectedAnswer;  // detail: the answer's value
    GrabStep voidPending;
    GrabStep nullState;
    GrabStep ready;
    GrabStep paused;
    GrabStep unexpectedState;  // detail: the state's value
    GrabFailure noAppsink;
    GrabFailure pullTimedOut;
    GrabFailure endOfStream;
    GrabFailure noBuffer;
    GrabStep corrupted;
    int success = 0;
    // A camera whose stream the parent process owns: answered before the pipeline is touched.
    GrabFailure inherited;
};

// Writes one message of the check under `site`, the grab that calls; `detail` is null when the
// step has none. A plain function and the site, not a std::function: a grab makes one every time.
struct GrabLog {
    void (*write)(spdlog::level::level_enum level, const char* text, const char* detail,
                  const LxLogSite& site);
    LxLogSite site;

    void operator()(spdlog::level::level_enum level, const char* text, const char* detail) const {
        write(level, text, detail, site);
    }
};

// The grab's state check both interfaces share: queries the pipeline state (into `state` and
// `pending`, either may be null), pulls one sample within `timeoutMs` and looks at its buffer,
// answering and logging each step as `table` says. On `table.success` `sample` holds a sample
// whose buffer is present (and, when `testCorrupted`, not flagged corrupted).
int CheckAndPullSample(GstElement* pipeline, GstElement* appsink, uint16_t timeoutMs,
                       const GrabTable& table, const GrabLog& log, bool testCorrupted,
                       GstSampleHandle& sample, GstState* state = nullptr,
                       GstState* pending = nullptr);

// Checks the pipeline state and pulls one sample within `timeoutMs`. On LX_SUCCESS `sample`
// holds a sample whose buffer is present and not flagged corrupted; otherwise the result is the
// LX_CAPTURE_RESULT that reports why, already logged.
int PullFrame(GstElement* pipeline, GstElement* appsink, uint16_t timeoutMs,
              GstSampleHandle& sample, LxLogSite site = {});

// How the copy of one pulled frame into a caller's buffer ended.
enum class FrameCopy {
    Copied,     // `*size` holds the frame's byte count
    NotMapped,  // the frame's memory could not be read
    TooLarge,   // the frame does not fit: nothing was written
};
// Copies the frame of `sample` (whose buffer is present) into `buffer` when it fits in `capacity`
// bytes and in the int `*size` receives (a null buffer holds nothing). `frameBytes` receives the
// frame's size in every case but NotMapped, for the caller's message.
FrameCopy CopyFrame(GstSample* sample, uint8_t* buffer, size_t capacity, int* size,
                    size_t& frameBytes);

// One frame copied into `buffer` when it is no larger than `formatBytes`, the frame of the
// format set (FrameBytes), and fits in `capacity` bytes (the int byte count `*size` receives
// bounds it too; a null buffer holds nothing). What the arriving buffer or its caps say does
// not widen the bound: a larger frame is refused with LX_OTHER_ERROR and nothing is written.
// `pipeline` may be null (no format set yet).
int GrabFrame(GstElement* pipeline, GstElement* appsink, uint8_t* buffer, size_t capacity,
              size_t formatBytes, int* size, uint16_t timeoutMs, LxLogSite site = {});

}  // namespace capture
