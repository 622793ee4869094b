/*
 * Captures frames from a UVC video node through a GStreamer pipeline of v4l2src, a capsfilter and
 * an appsink, built by the capture helpers. SetFormat must come first: it stops any previous
 * pipeline, records the frame size and builds the new one. StartStreaming, the grabs and
 * StopStreaming then act on that pipeline. The descriptor opened in the constructor serves only
 * the format list.
 */
#include "foundation/UVCCameraStreamerLinux.h"

#include <fcntl.h>

#include <cstdint>

#include "foundation/CaptureFormats.h"
#include "foundation/CapturePipeline.h"
#include "foundation/LxLogger.h"

UVCCameraStreamerLinux::UVCCameraStreamerLinux(cameraInfo info) : CameraStreamer(std::move(info)) {
    // m_cameraInfo belongs to the base class, which the CameraStreamer constructor has already
    // filled from the moved info.
    m_fd.reset(::open(m_cameraInfo.devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
}

UVCCameraStreamerLinux::~UVCCameraStreamerLinux() {
    // Stops only a pipeline that SetFormat built.
    if (m_pipeline) {
        StopStreaming();
    }
}

GstCapsHandle UVCCameraStreamerLinux::CreateCaps(const LxFormat& format) const {
    return capture::CreateCaps(format);
}

int UVCCameraStreamerLinux::GetFormatList(std::vector<LxFormat>& list) {
    return capture::ListVideoNodeFormats(m_fd.get(), m_cameraInfo.devicePath, list);
}

int UVCCameraStreamerLinux::SetFormat(LxFormat format) {
    if (m_pipeline) {
        StopStreaming();
    }
    // GStreamer is first started here, so a streamer whose format is never set never initialises
    // it.
    gst_init(nullptr, nullptr);
    // Recorded before the pipeline is built, so it holds the new size even when SetFormat then
    // fails.
    m_frameBytes = capture::FrameBytes(format);

    capture::PipelineParts parts = capture::MakePipelineParts("uvc-m_pipeline");
    GstElementHandle source = capture::MakeCameraSource("v4l2src", "uvc-source");
    if (!parts.complete() || !source) {
        LX_LOG_ERROR("Failed to create elements");
        return -1;
    }
    g_object_set(source.get(), "device", m_cameraInfo.devicePath.c_str(), nullptr);
    g_object_set(parts.capsfilter.get(), "caps", CreateCaps(format).get(), nullptr);

    // Listed from source to sink, the order in which frames flow.
    std::vector<GstElement*> chain = {source.get(), parts.capsfilter.get(), parts.appsink.get()};
    return capture::AssemblePipeline(std::move(parts), chain, m_pipeline, m_appsink);
}

int UVCCameraStreamerLinux::StartStreaming() {
    return capture::StartPipeline(m_pipeline.get());
}

int UVCCameraStreamerLinux::StopStreaming() {
    return capture::StopPipeline(m_pipeline, m_appsink);
}

int UVCCameraStreamerLinux::GetImage(uint8_t* buffer, int* size, uint16_t timeout) {
    // The caller's buffer holds one frame of the format it set, and no more.
    return capture::GrabFrame(m_pipeline.get(), m_appsink.get(), buffer, m_frameBytes, m_frameBytes,
                              size, timeout);
}

// The same grab as GetImage, but bounded by the caller's stated capacity as well as by one frame
// of the set format.
int UVCCameraStreamerLinux::GetImageChecked(uint8_t* buffer, size_t capacity, int* size,
                                            uint16_t timeout) {
    return capture::GrabFrame(m_pipeline.get(), m_appsink.get(), buffer, capacity, m_frameBytes,
                              size, timeout);
}
