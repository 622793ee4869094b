// The capture pipelines of the MIPI boards: a plain v4l2src pipeline on TI and other boards,
// the Jetson camera source and converters on Jetson boards, and the IPU6 camera source, which
// addresses a camera by its index in the IPU6 sensor configuration file.
#include "foundation/MIPICameraStreamer.h"

#include <exception>
#include <string>

#include "foundation/CapturePipeline.h"
#include "foundation/IPUSensorMap.h"
#include "foundation/LxLogger.h"
#include "foundation/PlatformType.h"

namespace {

constexpr const char* kPipelineName = "mipi-m_pipeline";
// The Jetson converters hand frames between system memory and the board's NVMM buffers.
constexpr const char* kNvmmFeature = "memory:NVMM";

GstCapsHandle RawCaps(LX_IMAGE_FORMAT format, bool nvmm) {
    GstCapsHandle caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                                           capture::FormatName(format), nullptr));
    if (nvmm) {
        gst_caps_set_features(caps.get(), 0, gst_caps_features_new(kNvmmFeature, nullptr));
    }
    return caps;
}

void SetCaps(GstElement* capsfilter, const GstCapsHandle& caps) {
    g_object_set(capsfilter, "caps", caps.get(), nullptr);
}

void LogCaps(const GstCapsHandle& caps, LxLogSite site = {}) {
    gchar* text = gst_caps_to_string(caps.get());
    LxLogAt(spdlog::level::trace, site, "GstCaps: {}", text);
    g_free(text);
}

std::function<void(GstElement*)> DeviceSetter(const std::string& devicePath) {
    return [devicePath](GstElement* source) {
        g_object_set(source, "device", devicePath.c_str(), nullptr);
    };
}

}  // namespace

void MIPICameraStreamer::SetIPUSensorMapPathForTesting(const std::string& path) {
    ipu::SetSensorFilePathForTesting(path);
}

int MIPICameraStreamer::SetFormat(LxFormat format) {
    if (m_pipeline) {
        StopStreaming();
    }
    gst_init(nullptr, nullptr);
    m_frameBytes = capture::FrameBytes(format);
    switch (m_cameraInfo.platformType) {
        case PLATFORM_TI:
            return TISetFormat(format);
        case PLATFORM_JETSON:
            return JetsonSetFormat(format);
        case PLATFORM_IPU6:
            return IntelSetFormat(format);
        default:
            return GenericSetFormat(format);
    }
}

int MIPICameraStreamer::BuildPlainPipeline(const char* factory, const char* sourceName,
                                           const LxFormat& format,
                                           const std::function<void(GstElement*)>& configureSource,
                                           LxLogSite site) {
    capture::PipelineParts parts = capture::MakePipelineParts(kPipelineName);
    GstElementHandle source = capture::MakeCameraSource(factory, sourceName);
    if (!parts.complete() || !source) {
        LxLogAt(spdlog::level::err, site, "Failed to create elements");
        return -1;
    }
    configureSource(source.get());
    GstCapsHandle caps = CreateCaps(format);
    LogCaps(caps, site);
    SetCaps(parts.capsfilter.get(), caps);
    std::vector<GstElement*> chain = {source.get(), parts.capsfilter.get(), parts.appsink.get()};
    return capture::AssemblePipeline(std::move(parts), chain, m_pipeline, m_appsink, site);
}

// The sensor sub-device's format is left alone on these boards: the video node's driver
// negotiates it.
int MIPICameraStreamer::TISetFormat(LxFormat format) {
    return BuildPlainPipeline("v4l2src", "mipi-source", format,
                              DeviceSetter(m_cameraInfo.devicePath));
}

int MIPICameraStreamer::GenericSetFormat(LxFormat format) {
    return BuildPlainPipeline("v4l2src", "mipi-source", format,
                              DeviceSetter(m_cameraInfo.devicePath));
}

int MIPICameraStreamer::IntelSetFormat(LxFormat format) {
    return BuildPlainPipeline("icamerasrc", "mipi-icamerasrc", format, [this](GstElement* src) {
        // Set even when the camera is not in the map (-1): the source then reports it.
        const int index =
            GetDeviceNameFromIPUCameraMap(m_cameraInfo.deviceName, m_cameraInfo.i2cBus);
        g_object_set(src, "device-name", index, nullptr);
    });
}

int MIPICameraStreamer::JetsonSetFormat(LxFormat format) {
    // Compressed frames can be neither carried in NVMM raw-video buffers nor converted: MJPG
    // takes v4l2src straight to the appsink.
    const bool compressed = format.format == LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_MJPG;
    capture::PipelineParts parts = capture::MakePipelineParts(kPipelineName);
    GstElementHandle source;
    bool nvSource = false;
    // The Jetson camera source only takes widths that are a multiple of 64.
    if (!compressed && (format.width & 63) == 0) {
        source = capture::MakeCameraSource("nvv4l2camerasrc", "nvv4l2camerasrc");
        nvSource = static_cast<bool>(source);
    }
    if (!source) {
        source = capture::MakeCameraSource("v4l2src", "v4l2src");
    }
    if (!parts.complete() || !source) {
        LX_LOG_ERROR("Failed to create elements");
        return -1;
    }
    g_object_set(source.get(), "device", m_cameraInfo.devicePath.c_str(), nullptr);
    GstCapsHandle caps = CreateCaps(format);
    const bool convert = !compressed && static_cast<bool>(MakeElement("nvvidconv", "nvvidconv"));

    std::vector<GstElement*> chain = {source.get(), parts.capsfilter.get()};
    GstElementHandle toNvmm;
    GstElementHandle nvmmFilter;
    GstElementHandle toCpu;
    GstElementHandle cpuFilter;
    if (convert) {
        toCpu = MakeElement("nvvidconv", "nvvidconv_cpu");
        cpuFilter = MakeElement("capsfilter", "capsfilter_cpu");
        if (!nvSource) {
            toNvmm = MakeElement("nvvidconv", "nvvidconv_nvmm");
            nvmmFilter = MakeElement("capsfilter", "capsfilter_nvmm");
        }
        if (!toCpu || !cpuFilter || (!nvSource && (!toNvmm || !nvmmFilter))) {
            LX_LOG_ERROR("Failed to create elements");
            return -1;
        }
        if (nvSource) {
            // The Jetson source delivers straight into NVMM buffers.
            gst_caps_set_features(caps.get(), 0, gst_caps_features_new(kNvmmFeature, nullptr));
            SetCaps(parts.capsfilter.get(), caps);
        } else {
            // v4l2src frames are taken through NVMM memory and back to system memory.
            SetCaps(parts.capsfilter.get(), caps);
            SetCaps(nvmmFilter.get(), RawCaps(format.format, true));
            chain.push_back(toNvmm.get());
            chain.push_back(nvmmFilter.get());
        }
        SetCaps(cpuFilter.get(), RawCaps(format.format, false));
        chain.push_back(toCpu.get());
        chain.push_back(cpuFilter.get());
    } else {
        SetCaps(parts.capsfilter.get(), caps);
    }
    chain.push_back(parts.appsink.get());
    return capture::AssemblePipeline(std::move(parts), chain, m_pipeline, m_appsink);
}

int MIPICameraStreamer::CreateIPUCameraMapFromXML() {
    if (!m_ipuCameraMap.empty()) {
        return 0;
    }
    try {
        return ReadIPUCameraMap();
    } catch (const std::exception& e) {
        m_ipuCameraMap.clear();
        LX_LOG_ERROR("Failed to read zems.xml: {}", e.what());
        return -1;
    }
}

int MIPICameraStreamer::ReadIPUCameraMap() {
    const char* const caller = "CreateIPUCameraMapFromXML";
    const ipu::SensorFile file = ipu::ReadSensorFile();
    if (!file.loaded) {
        LxLogAt(spdlog::level::err, LxLogSite(caller, __LINE__), "Failed to load zems.xml");
        return -1;
    }
    // A node without a bus cannot be keyed and is left out rather than failing the whole map.
    for (const std::string& node : file.unkeyedNodes) {
        LxLogAt(spdlog::level::warn, LxLogSite(caller, __LINE__),
                "Failed to read the I2C bus of videonode {}", node);
    }
    for (const ipu::SensorNode& node : file.nodes) {
        // Only the kit modules' Sensors are cameras of this interface.
        if (!node.product.empty()) {
            m_ipuCameraMap[ipu::SensorKey(node.product, node.bus)] = node.sensorIndex;
        }
    }
    if (m_ipuCameraMap.empty()) {
        LxLogAt(spdlog::level::err, LxLogSite(caller, __LINE__), "No sensors found in XML");
        return -1;
    }
    return 0;
}

int MIPICameraStreamer::GetDeviceNameFromIPUCameraMap(const std::string& deviceName, int i2cBus) {
    if (m_ipuCameraMap.empty() && CreateIPUCameraMapFromXML() < 0) {
        return -1;
    }
    auto found = m_ipuCameraMap.find(ipu::SensorKey(deviceName, i2cBus));
    if (found == m_ipuCameraMap.end()) {
        LX_LOG_ERROR("No matching sensor found in XML for devName: {} and i2cIdx: {}", deviceName,
                     i2cBus);
        return -1;
    }
    return found->second;
}
