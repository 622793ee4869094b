// The legacy capture pipeline: the board's source (v4l2src, the Jetson camera source with its
// NVMM converters, the IPU6 camera source), the format's caps and the appsink, the converting
// variant, the TI sub-device format step, single frames pulled with the legacy result codes, the
// pipeline release and the capture format list.
#include <fcntl.h>
#include <linux/v4l2-subdev.h>
#include <linux/videodev2.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gst/app/gstappsink.h>

#include "foundation/CaptureFormats.h"
#include "foundation/CapturePipeline.h"
#include "foundation/GstHandles.h"
#include "foundation/IPUSensorMap.h"
#include "foundation/IoctlHelpers.h"
#include "foundation/LegacyFormat.h"
#include "foundation/LxSleep.h"
#include "foundation/MediaDevice.h"
#include "foundation/UniqueFD.h"
#include "legacy/LcMediaDevices.h"
#include "legacy/LentaraCam.h"
#include "legacy/LrLog.h"

namespace {

using namespace std::chrono_literals;

// Gives the device time to settle after its stream stopped, before it is opened again.
constexpr auto kPipelineReleasePause = 1500ms;
// The pipeline is set playing and not waited for; the first frames come after this.
constexpr auto kPipelineStartPause = 1s;
constexpr const char* kPipelineName = "camera-pipeline";
constexpr const char* kAppSinkName = "LentaraSDK-sink";
constexpr const char* kNvmmFeature = "memory:NVMM";
constexpr const char* kSensorPattern = "(zemi|zems|ov5640)";
constexpr guint kMaxBuffers = 6;

constexpr int kGrabTimeout = -1;
constexpr int kGrabFailed = -2;
constexpr int kGrabOther = -4;
constexpr int kGrabCorrupted = -5;

// The models whose graphs the TI sub-device step works on.
const char* const kSubdevFormatModels[] = {
    "FSL Capture Media Device",
    "NVIDIA Tegra Video Input Device",
    "TI-CSI2RX",
};

void SetCaps(GstElement* capsfilter, GstCaps* caps) {
    g_object_set(capsfilter, "caps", caps, nullptr);
}

// Adds every element of `chain` to `bin` first, then links them in order: an element linked
// before it is in the bin would not be part of the pipeline.
bool AddAndLink(GstElement* bin, const std::vector<GstElement*>& chain) {
    if (chain.empty()) {
        return false;
    }
    for (GstElement* element : chain) {
        if (element == nullptr) {
            return false;
        }
    }
    for (GstElement* element : chain) {
        gst_bin_add(GST_BIN(bin), element);  // the bin takes a reference of its own
    }
    for (size_t i = 1; i < chain.size(); ++i) {
        if (!gst_element_link(chain[i - 1], chain[i])) {
            return false;
        }
    }
    return true;
}

// A pipeline build starts here: an earlier pipeline left running would keep the node
// streaming and be lost.
GstElementHandle NewPipeline(LentaraCam& camera) {
    if (camera.pipeline != nullptr) {
        camera.GstClose();
    }
    gst_init(nullptr, nullptr);
    return capture::NewPipeline(kPipelineName);
}

// Sets a linked pipeline playing and gives its first frames time to come; the state change is
// not waited for. A link failure is reported under `site`.
int StartLinkedPipeline(GstElement* pipeline, bool linked, LxLogSite site = {}) {
    if (!linked) {
        LR_ERROR_AT(site, "Element link failed. Exiting.");
        return -1;
    }
    if (const char* refused = capture::CannotStreamHere()) {
        LR_ERROR_AT(site, "%s", refused);
        return -1;
    }
    const unsigned threadFailures = capture::ThreadFailures();
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE &&
        capture::StreamGotNoThread(pipeline, threadFailures)) {
        LR_ERROR_AT(site, "%s", capture::kNoThreadForStream);
        return -1;
    }
    LxSleepFor(kPipelineStartPause);
    return 0;
}

uint16_t FrameRate(uint32_t numerator, uint32_t denominator) {
    return numerator == 0 ? 0 : static_cast<uint16_t>((denominator & 0xFFFF) / numerator);
}

LrFormat Entry(uint32_t width, uint32_t height, uint16_t fps, LX_IMAGE_FORMAT format) {
    LrFormat entry;
    entry.reserved = 0;
    entry.width = static_cast<uint16_t>(width);
    entry.height = static_cast<uint16_t>(height);
    entry.framerate = fps;
    entry.format = static_cast<uint32_t>(format);
    return entry;
}

// The legacy result codes and texts of the grab's state check.
const capture::GrabTable kGrabTable = {
    /* queryFailed */ {kGrabFailed, spdlog::level::err, "GST_STATE_CHANGE_FAILURE", true},
    /* changeAsync */ {kGrabTimeout, spdlog::level::err, "GST_STATE_CHANGE_ASYNC", true},
    // Every live source answers this way: not worth more than a debug line per frame.
    /* noPreroll */ {std::nullopt, spdlog::level::debug, "GST_STATE_CHANGE_NO_PREROLL", true},
    /* unexpectedAnswer */ {kGrabOther, spdlog::level::err, "Unexpected GSret value", true},
    /* voidPending */ {kGrabTimeout, spdlog::level::err, "Pipeline is GST_STATE_VOID_PENDING"},
    /* nullState */ {kGrabOther, spdlog::level::err, "Pipeline is GST_STATE_NULL"},
    /* ready */ {std::nullopt, spdlog::level::err, "Pipeline is GST_STATE_READY"},
    /* paused */ {kGrabFailed, spdlog::level::err, "Pipeline is GST_STATE_PAUSED"},
    /* unexpectedState */ {kGrabOther, spdlog::level::err, "Unexpected state value", true},
    /* noAppsink */ {kGrabOther, spdlog::level::err, "Pipeline sample is invaild"},
    /* pullTimedOut */ {kGrabTimeout, spdlog::level::err, "Pipeline sample is invaild"},
    /* endOfStream */ {kGrabOther, spdlog::level::err, "Pipeline sample is invaild"},
    /* noBuffer */ {kGrabOther, spdlog::level::err, "Pipeline GstBuffer is invaild"},
    /* corrupted */ {kGrabCorrupted, spdlog::level::err, "Buffer is corrupted"},
    /* success */ 0,
    /* inherited */
    {kGrabOther, spdlog::level::err,
     "Failed to grab a frame: the camera streams in the process this one was forked from"},
};

// One message of the grab's state check, under `site`.
void LogGrabStep(spdlog::level::level_enum level, const char* text, const char* detail,
                 const LxLogSite& site) {
#define LR_GRAB_STEP(method)                                 \
    do {                                                     \
        if (detail == nullptr) {                             \
            LR_LOG_AT(method, site, "%s", text);             \
        } else {                                             \
            LR_LOG_AT(method, site, "%s: %s", text, detail); \
        }                                                    \
    } while (0)
    switch (level) {
        case spdlog::level::trace:
            LR_GRAB_STEP(trace);
            break;
        case spdlog::level::debug:
            LR_GRAB_STEP(debug);
            break;
        case spdlog::level::info:
            LR_GRAB_STEP(info);
            break;
        case spdlog::level::warn:
            LR_GRAB_STEP(warn);
            break;
        case spdlog::level::off:
            break;
        default:
            LR_GRAB_STEP(error);
            break;
    }
#undef LR_GRAB_STEP
}

// What a frame grab found before it touches the frame: 0 with `sample` holding a sample with a
// buffer, or the grab's result code, logged under `site` (the grab that calls).
int PullSample(LentaraCam& camera, uint16_t timeout, bool corruptionTest, GstSampleHandle& sample,
               LxLogSite site = {}) {
    if (camera.pipeline == nullptr) {
        LR_ERROR_AT(site,
                    "Failed to query pipeline state: no pipeline, set a capture format first");
        return kGrabFailed;
    }
    const capture::GrabLog log{&LogGrabStep, site};
    return capture::CheckAndPullSample(camera.pipeline, camera.appsink, timeout, kGrabTable, log,
                                       corruptionTest, sample, &camera.state,
                                       &camera.pending_state);
}

// The legacy format list's side of the walk: `which` left at 0 as the list always asked it,
// every answer after a range asked for, the legacy frame rate, the UYVY flag and the legacy
// messages, all under `site` (the list's caller). A device that never ends an enumeration
// stops the walk at a bound; the list keeps what it listed, and the walk ends as a complete one.
class LegacyFormatList : public capture::FormatWalkPolicy {
public:
    LegacyFormatList(LentaraCam& camera, const std::string& device, bool sensor,
                     std::vector<LrFormat>& list, LxLogSite site = {})
        : capture::FormatWalkPolicy(0, false),
          m_camera(camera),
          m_device(device),
          m_sensor(sensor),
          m_list(list),
          m_site(site) {}

    // A node's format enumeration ends the list whatever stopped it; a sensor's only at its end.
    int FormatsEnded(int error) override {
        if (!m_sensor || error == EINVAL) {
            return 0;
        }
        LR_ERROR_AT(m_site, "Get VIDIOC_SUBDEV_ENUM_MBUS_CODE failed: %s", std::strerror(error));
        return -1;
    }

    int StoppedAtBound(const capture::FormatWalkLimit& limit) override {
        LR_WARN_AT(m_site,
                   "Failed to list every format of %s: it lists more than %u %s; the list "
                   "ends there",
                   m_device.c_str(), static_cast<unsigned>(limit.Bound()), limit.What());
        return 0;
    }

    void Format(uint32_t code, LX_IMAGE_FORMAT format) override {
        if (m_sensor) {
            LR_TRACE_AT(m_site, "mbus_code.code: %d", static_cast<int>(code));
        }
        if (format == LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_UYVY) {
            m_camera.uyvy_bus_code = true;
        }
    }

    void FrameSize(uint32_t width, uint32_t height) override {
        if (m_sensor) {
            LR_TRACE_AT(m_site, "width: %d height: %d", static_cast<int>(width),
                        static_cast<int>(height));
        }
    }

    void FrameInterval(uint32_t width, uint32_t height, const v4l2_fract& interval,
                       LX_IMAGE_FORMAT format) override {
        const uint16_t fps = FrameRate(interval.numerator, interval.denominator);
        if (m_sensor) {
            LR_INFO_AT(m_site, "framerate: %d", fps);
        }
        m_list.push_back(Entry(width, height, fps, format));
    }

private:
    LentaraCam& m_camera;
    const std::string& m_device;
    const bool m_sensor;
    std::vector<LrFormat>& m_list;
    const LxLogSite m_site;
};

}  // namespace

// ---- pipeline ------------------------------------------------------------------------------

int LentaraCam::SetCaptureFormat(LrFormat format) {
    if (platform_type == PLATFORM_TI) {
        const int result = SetV4L2SubdeviceFormat(format);
        if (result < 0) {
            LR_ERROR("Set Format by using V4L2 ioctl failed!");
            return result;
        }
    }
    GstElementHandle bin = NewPipeline(*this);
    GstElementHandle src(CreateSourceElement(format));
    // The Jetson source path leaves its converters here; they are this build's until added.
    GstElementHandle toNvmm(std::exchange(nvvidconv_nvmm, nullptr));
    GstElementHandle toCpu(std::exchange(nvvidconv_cpu, nullptr));
    GstElementHandle sink = MakeElement("appsink", kAppSinkName);
    if (!bin || !src || !sink) {
        LR_ERROR("One or more elements could not be created. Exiting.");
        pipeline = bin.release();
        return -1;
    }
    LR_INFO("Using source name: [%s]", GST_OBJECT_NAME(src.get()));
    SetElementProperties(src.get(), sink.get());
    const size_t frameBytes = capture::FrameBytes(LxFormatFromLegacy(format));
    GstCapsHandle caps(CreateCaps(format));

    bool linked = false;
    if (toNvmm && toCpu) {
        GstElementHandle capsfilter = MakeElement("capsfilter", "capsfilter");
        GstElementHandle nvmmFilter = MakeElement("capsfilter", "capsfilter_nvmm");
        GstElementHandle cpuFilter = MakeElement("capsfilter", "capsfilter_cpu");
        GstCapsHandle systemMemory(gst_caps_new_empty_simple("video/x-raw"));
        GstCapsHandle nvmmMemory(gst_caps_new_empty_simple("video/x-raw"));
        std::vector<GstElement*> chain;
        if (capsfilter && nvmmFilter && cpuFilter) {
            if (std::strcmp(GST_OBJECT_NAME(src.get()), "nvv4l2camerasrc") == 0) {
                // The Jetson source delivers straight into NVMM buffers.
                gst_caps_set_features(caps.get(), 0, gst_caps_features_new(kNvmmFeature, nullptr));
                SetCaps(capsfilter.get(), caps.get());
                SetCaps(cpuFilter.get(), systemMemory.get());
                chain = {src.get(), capsfilter.get(), toCpu.get(), cpuFilter.get(), sink.get()};
            } else {
                // v4l2src frames are taken through NVMM memory and back to system memory.
                SetCaps(capsfilter.get(), caps.get());
                gst_caps_set_features(nvmmMemory.get(), 0,
                                      gst_caps_features_new(kNvmmFeature, nullptr));
                SetCaps(nvmmFilter.get(), nvmmMemory.get());
                SetCaps(cpuFilter.get(), systemMemory.get());
                chain = {src.get(),   capsfilter.get(), toNvmm.get(), nvmmFilter.get(),
                         toCpu.get(), cpuFilter.get(),  sink.get()};
                nvvidconv_nvmm = toNvmm.get();
            }
            nvvidconv_cpu = toCpu.get();
        }
        linked = AddAndLink(bin.get(), chain);
    } else {
        gst_bin_add_many(GST_BIN(bin.get()), src.get(), sink.get(), nullptr);
        linked = gst_element_link_filtered(src.get(), sink.get(), caps.get());
    }
    // The bin holds what was added; the handles let go of this build's own references.
    pipeline = bin.release();
    source = src.get();
    appsink = sink.get();
    appsink_frame_bytes = frameBytes;
    return StartLinkedPipeline(pipeline, linked);
}

int LentaraCam::SetCaptureFormatVideoConvert(LrFormat format) {
    GstElementHandle bin = NewPipeline(*this);
    GstElementHandle src = capture::MakeCameraSource("v4l2src", "v4l2src");
    GstElementHandle converter = mipi_cam_flag == 1
                                     ? MakeElement("imxvideoconvert_pxp", "pxp")
                                     : MakeElement("videoconvert", "videoconvert_sw");
    GstElementHandle decoder = MakeElement("jpegdec", "jpegdec");
    GstElementHandle capsfilter = MakeElement("capsfilter", "capsfilter");
    GstElementHandle sink = MakeElement("appsink", kAppSinkName);
    if (!bin || !converter || !sink || !src) {
        LR_ERROR("One or more elements could not be created. Exiting.");
        pipeline = bin.release();
        return -1;
    }
    SetElementProperties(src.get(), sink.get());
    GstCapsHandle caps(CreateCaps(format));
    // The size too: a decoder puts out the size its JPEG declares, not the size asked for.
    GstCapsHandle rgb(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB16", "width",
                                          G_TYPE_INT, static_cast<int>(format.width), "height",
                                          G_TYPE_INT, static_cast<int>(format.height), nullptr));
    if (capsfilter) {
        SetCaps(capsfilter.get(), caps.get());
    }
    g_object_set(sink.get(), "caps", rgb.get(), nullptr);
    std::vector<GstElement*> chain = {src.get(), capsfilter.get()};
    if (format.format == LR_IMAGE_FORMAT_MJPG) {
        chain.push_back(decoder.get());
    }
    chain.push_back(converter.get());
    chain.push_back(sink.get());
    const bool linked = AddAndLink(bin.get(), chain);
    pipeline = bin.release();
    if (linked) {
        source = src.get();
        video_converter = converter.get();
        appsink = sink.get();
        appsink_frame_bytes = capture::RGB16FrameBytes(format.width, format.height);
    }
    return StartLinkedPipeline(pipeline, linked);
}

GstElement* LentaraCam::CreateSourceElement(LrFormat format) {
    if (platform_type == PLATFORM_JETSON && mipi_cam_flag == 1 &&
        format.format != LR_IMAGE_FORMAT_MJPG) {
        return CreateJetsonSource(format);
    }
    if (platform_type == PLATFORM_IPU6 && mipi_cam_flag == 1) {
        return CreateIntelSource();
    }
    return capture::MakeCameraSource("v4l2src", "v4l2src").release();
}

GstElement* LentaraCam::CreateJetsonSource(LrFormat format) {
    GstElementHandle toNvmm = MakeElement("nvvidconv", "nvvidconv_nvmm");
    GstElementHandle toCpu = MakeElement("nvvidconv", "nvvidconv_cpu");
    if (!toNvmm || !toCpu) {
        LR_ERROR("Failed to create nvvidconv elements for Jetson");
        return capture::MakeCameraSource("v4l2src", "v4l2src").release();
    }
    nvvidconv_nvmm = toNvmm.release();
    nvvidconv_cpu = toCpu.release();
    // The Jetson camera source only takes widths that are a multiple of 64.
    if ((format.width & 63) == 0) {
        GstElementHandle camera = capture::MakeCameraSource("nvv4l2camerasrc", "nvv4l2camerasrc");
        if (camera) {
            LR_INFO("Using nvv4l2camerasrc for Jetson");
            return camera.release();
        }
    }
    LR_INFO("Using v4l2src for Jetson");
    return capture::MakeCameraSource("v4l2src", "v4l2src").release();
}

GstElement* LentaraCam::CreateIntelSource() {
    GstElementHandle camera = capture::MakeCameraSource("icamerasrc", "icamerasrc");
    if (!camera) {
        LR_ERROR("Failed to create icamerasrc for Intel platform.");
        return nullptr;
    }
    const int index = GetDeviceNameFromIPUCameraMap(device_name, i2c_idx);
    if (index == -1) {
        LR_ERROR("Failed to find device-name for Intel platform.");
        return nullptr;
    }
    g_object_set(camera.get(), "device-name", index, nullptr);
    LR_INFO("Successfully created icamerasrc for Intel platform.");
    return camera.release();
}

void LentaraCam::SetElementProperties(GstElement* sourceElement, GstElement* sink) {
    if (std::strcmp(GST_OBJECT_NAME(sourceElement), "icamerasrc") != 0) {
        const std::string node = "/dev/video" + std::to_string(selected_dev_idx);
        g_object_set(sourceElement, "device", node.c_str(), nullptr);
    }
    g_object_set(sink, "max-buffers", kMaxBuffers, "drop", TRUE, "emit-signals", TRUE, "sync",
                 FALSE, nullptr);
}

GstCaps* LentaraCam::CreateCaps(LrFormat format) {
    if (format.format != LR_IMAGE_FORMAT_MJPG) {
        GetFormatString(format.format);  // warns about a code it does not know
    }
    return capture::CreateCaps(LxFormatFromLegacy(format)).release();
}

const char* LentaraCam::GetFormatString(uint32_t format) {
    if (!IsKnownLegacyFormat(format)) {
        LR_WARN("Unknown format, defaulting to UYVY");
    }
    LrFormat legacy;
    legacy.format = format;
    return capture::FormatName(LxFormatFromLegacy(legacy).format);
}

int LentaraCam::SetV4L2SubdeviceFormat(LrFormat format) {
    // The graphs are examined in a callback: its messages carry this operation's name.
    const char* const operation = "SetV4L2SubdeviceFormat";
    ForEachMediaDevice([&](libcamera::MediaDevice& media) {
        bool known = false;
        for (const char* model : kSubdevFormatModels) {
            known = known || media.model == model;
        }
        if (!known) {
            LR_DEBUG_AT(operation, "Media device model name not match: %s", media.model.c_str());
            return false;
        }
        unsigned major = 0;
        unsigned minor = 0;
        if (libcamera::get_char_device(device_path.c_str(), &major, &minor) != 0) {
            return false;
        }
        libcamera::MediaEntity* entity =
            media.getEntityByVideoNode(static_cast<int>(major), static_cast<int>(minor));
        if (entity == nullptr) {
            return false;
        }
        LR_INFO_AT(operation, "Find video entity: %s", entity->name.c_str());
        if (media.getSensorEntityByRoute(kSensorPattern, entity,
                                         libcamera::MediaDevice::ENTITY_OP_SET_FORMAT,
                                         &format) < 0) {
            LR_ERROR_AT(operation, "Failed to set format for entity: %s", entity->name.c_str());
        }
        return false;
    });
    return 0;
}

// ---- IPU6 sensor map -----------------------------------------------------------------------

int LentaraCam::CreateIPUCameraMapFromXML() {
    if (!ipu_camera_map.empty()) {
        return 0;
    }
    const ipu::SensorFile file = ipu::ReadSensorFile();
    if (!file.loaded) {
        LR_ERROR("Failed to load zems.xml");
        return -1;
    }
    // A Sensor whose name names no kit product is still keyed, by the bus alone.
    for (const ipu::SensorNode& node : file.nodes) {
        ipu_camera_map[ipu::SensorKey(node.product, node.bus)] = node.sensorIndex;
    }
    if (ipu_camera_map.empty()) {
        LR_ERROR("No sensors found in XML");
        return -1;
    }
    return 0;
}

int LentaraCam::GetDeviceNameFromIPUCameraMap(const std::string& name, int bus) {
    if (ipu_camera_map.empty()) {
        LR_ERROR("No matching sensors found in XML for dev_name: %s", name.c_str());
        if (CreateIPUCameraMapFromXML() < 0) {
            return -1;
        }
    }
    auto found = ipu_camera_map.find(ipu::SensorKey(name, bus));
    if (found == ipu_camera_map.end()) {
        LR_ERROR("No matching sensor found in XML for dev_name: %s and i2c_idx: %d", name.c_str(),
                 bus);
        return -1;
    }
    return found->second;
}

// ---- frames --------------------------------------------------------------------------------

int LentaraCam::GetRawImageCapture(uint8_t* buffer, int* size, uint16_t timeout) {
    try {
        GstSampleHandle sample;
        const int pulled = PullSample(*this, timeout, true, sample);
        if (pulled != 0) {
            return pulled;
        }
        // The interface passes no capacity: the caller's buffer holds a frame of the format
        // that was set, and a larger frame must not be written past it.
        const size_t capacity = appsink_frame_bytes;
        size_t frameBytes = 0;
        int copied = 0;
        switch (capture::CopyFrame(sample.get(), buffer, capacity, &copied, frameBytes)) {
            case capture::FrameCopy::NotMapped:
                LR_ERROR("Failed to map buffer");
                return kGrabOther;
            case capture::FrameCopy::TooLarge:
                LR_ERROR(
                    "Failed to copy frame: %zu bytes do not fit the %zu bytes of the "
                    "format set",
                    frameBytes, capacity);
                return kGrabOther;
            case capture::FrameCopy::Copied:
                break;
        }
        if (size != nullptr) {
            *size = copied;
        }
        return 0;
    } catch (const std::exception& e) {
        LR_ERROR("GetageCapture Fail!. %s", e.what());
        Close();
    }
    return -1;
}

int LentaraCam::GetGstBufferImageCapture(GstBuffer*& buffer, GstVideoInfo& info, uint16_t timeout) {
    try {
        GstSampleHandle sample;
        const int pulled = PullSample(*this, timeout, false, sample);
        if (pulled != 0) {
            return pulled;
        }
        GstCaps* caps = gst_sample_get_caps(sample.get());
        gst_video_info_init(&info);
        if (caps != nullptr) {
            gst_video_info_from_caps(&info, caps);
        }
        // The caller's own reference: the frame outlives the sample released here.
        buffer = gst_buffer_ref(gst_sample_get_buffer(sample.get()));
        return 0;
    } catch (const std::exception& e) {
        LR_ERROR("GetageCapture Fail!. %s", e.what());
        Close();
    }
    return -1;
}

int LentaraCam::GstClose() {
    if (pipeline == nullptr) {
        return 0;
    }
    // A pipeline inherited from the parent process streams there: it is kept as it is, never
    // stopped, and there is nothing to wait for.
    const bool inherited = !capture::MadeByThisProcess(pipeline);
    try {
        if (inherited) {
            capture::AbandonPipeline(GstElementHandle(pipeline), GstElementHandle());
        } else {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            if (gst_element_get_state(pipeline, &state, &pending_state, GST_CLOCK_TIME_NONE) ==
                GST_STATE_CHANGE_FAILURE) {
                LR_ERROR("Failed to set pipeline to GST_STATE_NULL");
            }
            gst_object_unref(pipeline);
        }
        pipeline = nullptr;
        source = nullptr;
        appsink = nullptr;
        appsink_frame_bytes = 0;
        nvvidconv_nvmm = nullptr;
        nvvidconv_cpu = nullptr;
        video_converter = nullptr;
        if (!inherited) {
            LxSleepFor(kPipelineReleasePause);
        }
        return 0;
    } catch (const std::exception&) {
        LR_ERROR("Error closing pipeline.");
    }
    return -1;
}

// ---- formats -------------------------------------------------------------------------------

int LentaraCam::GetCaptureFormatList(std::vector<LrFormat>& list) {
    list.clear();
    try {
        if (mipi_cam_flag == 1 &&
            (platform_type == PLATFORM_TI || platform_type == PLATFORM_IPU6)) {
            UniqueFD node(::open(subdev.c_str(), O_RDWR | O_CLOEXEC));
            if (!node) {
                LR_ERROR("Unable to open %s for capture device", subdev.c_str());
                return -1;
            }
            LegacyFormatList policy(*this, subdev, true, list);
            return capture::WalkSubdevFormats(node.get(), policy);
        }

        const std::string path = "/dev/video" + std::to_string(selected_dev_idx);
        UniqueFD node(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (!node) {
            LR_ERROR("Unable to open %s for capture device", path.c_str());
            return -1;
        }
        v4l2_capability capability{};
        if (!VideoIoctl(node.get(), VIDIOC_QUERYCAP, &capability).ok()) {
            return 0;
        }
        LR_DEBUG("Capabilities: %d", static_cast<int>(capability.capabilities));
        const uint32_t type = (capability.capabilities & V4L2_CAP_VIDEO_CAPTURE_MPLANE) != 0
                                  ? V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE
                              : (capability.capabilities & V4L2_CAP_VIDEO_CAPTURE) != 0
                                  ? V4L2_BUF_TYPE_VIDEO_CAPTURE
                                  : 0;
        LegacyFormatList policy(*this, path, false, list);
        return capture::WalkVideoNodeFormats(node.get(), type, policy);
    } catch (const std::exception& e) {
        LR_ERROR("GetCaptureFormatList Fail!. %s", e.what());
    }
    return -1;
}
