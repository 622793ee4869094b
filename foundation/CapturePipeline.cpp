#include "foundation/CapturePipeline.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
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

int PullFrame(GstElement* pipeline, GstElement* appsink, uint16_t timeoutMs,
              GstSampleHandle& sample, LxLogSite site) {
    constexpr int kTimeout = static_cast<int>(LX_CAPTURE_RESULT::LX_TIMEOUT);
    constexpr int kOccupied = static_cast<int>(LX_CAPTURE_RESULT::LX_CAM_OCCUPIED);
    constexpr int kOther = static_cast<int>(LX_CAPTURE_RESULT::LX_OTHER_ERROR);
    constexpr int kCorrupted = static_cast<int>(LX_CAPTURE_RESULT::LX_BUFFER_CORRUPTED);

    GstState state = GST_STATE_VOID_PENDING;
    switch (gst_element_get_state(pipeline, &state, nullptr, kStateTimeout)) {
        case GST_STATE_CHANGE_FAILURE:
            LxLogAt(spdlog::level::err, site, "Failed to get pipeline state");
            return kOther;
        case GST_STATE_CHANGE_ASYNC:
            LxLogAt(spdlog::level::warn, site, "Pipeline state change is asynchronous");
            return kTimeout;
        case GST_STATE_CHANGE_NO_PREROLL:
            LxLogAt(spdlog::level::info, site, "Pipeline in live mode (no preroll)");
            break;
        default:
            break;
    }
    switch (state) {
        case GST_STATE_VOID_PENDING:
            LxLogAt(spdlog::level::err, site, "Pipeline is GST_STATE_VOID_PENDING");
            return kTimeout;
        case GST_STATE_NULL:
            LxLogAt(spdlog::level::err, site, "Pipeline is GST_STATE_NULL");
            return kOther;
        case GST_STATE_READY:
            // Still pulls: the pull then ends by the timeout.
            LxLogAt(spdlog::level::err, site, "Pipeline is GST_STATE_READY");
            break;
        case GST_STATE_PAUSED:
            LxLogAt(spdlog::level::err, site, "Pipeline is GST_STATE_PAUSED");
            return kOccupied;
        case GST_STATE_PLAYING:
            break;
        default:
            LxLogAt(spdlog::level::err, site, "Unexpected state value: {}",
                    static_cast<int>(state));
            return kOther;
    }

    // In 64 bits: a 16-bit millisecond count times 10^6 does not fit 32 bits.
    const GstClockTime timeout = static_cast<GstClockTime>(timeoutMs) * GST_MSECOND;
    sample.reset(gst_app_sink_try_pull_sample(GST_APP_SINK(appsink), timeout));
    if (!sample || !GST_IS_SAMPLE(sample.get())) {
        LxLogAt(spdlog::level::err, site, "Failed to pull sample");
        return kTimeout;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    if (buffer == nullptr) {
        LxLogAt(spdlog::level::err, site, "Failed to get buffer");
        return kOther;
    }
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_CORRUPTED)) {
        LxLogAt(spdlog::level::err, site, "Buffer has error flag");
        return kCorrupted;
    }
    return static_cast<int>(LX_CAPTURE_RESULT::LX_SUCCESS);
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
