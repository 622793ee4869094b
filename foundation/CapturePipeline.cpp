#include "foundation/CapturePipeline.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include <gst/app/gstappsink.h>

#include "foundation/LxLogger.h"
#include "foundation/LxSleep.h"

namespace capture {

namespace {

constexpr GstClockTime kStateTimeout = 3 * GST_SECOND;
// Cameras deliver their first frames late and sometimes damaged after the stream starts; the
// first grab waits this long past the state change.
constexpr std::chrono::milliseconds kSettleTime(300);

CameraSourceMaker& SourceMaker() {
    static CameraSourceMaker maker;
    return maker;
}

}  // namespace

void SetCameraSourceMakerForTesting(CameraSourceMaker maker) {
    SourceMaker() = std::move(maker);
}

GstElementHandle MakeCameraSource(const char* factory, const char* name) {
    const CameraSourceMaker& maker = SourceMaker();
    if (maker) {
        GstElement* made = maker(factory, name);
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
    parts.pipeline = GstElementHandle::AdoptFloating(gst_pipeline_new(pipelineName));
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
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        LxLogger::m_logger->error("Failed to set pipeline to PLAYING state after format switch.");
        return -1;
    }
    if (gst_element_get_state(pipeline, nullptr, nullptr, kStateTimeout) !=
        GST_STATE_CHANGE_SUCCESS) {
        LxLogAt(spdlog::level::err, site, "Failed to start streaming");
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
};

}  // namespace

int CheckAndPullSample(GstElement* pipeline, GstElement* appsink, uint16_t timeoutMs,
                       const GrabTable& table, const GrabLog& log, bool testCorrupted,
                       GstSampleHandle& sample, GstState* state, GstState* pending) {
    GstState current = GST_STATE_VOID_PENDING;
    if (state == nullptr) {
        state = &current;
    }
    const GstStateChangeReturn answer =
        gst_element_get_state(pipeline, state, pending, kStateTimeout);
    const int queryErrno = errno;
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
    sample.reset(gst_app_sink_try_pull_sample(GST_APP_SINK(appsink), timeout));
    if (!sample || !GST_IS_SAMPLE(sample.get())) {
        return Report(
            gst_app_sink_is_eos(GST_APP_SINK(appsink)) ? table.endOfStream : table.pullTimedOut,
            log);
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
    const GrabLog log = [&site](spdlog::level::level_enum level, const char* text,
                                const char* detail) {
        if (detail == nullptr) {
            LxLogAt(level, site, "{}", text);
        } else {
            LxLogAt(level, site, "{}: {}", text, detail);
        }
    };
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
