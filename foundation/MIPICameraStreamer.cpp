/*
 * Implements MIPI streaming on top of the capture:: helpers. The constructor opens the video node
 * and the sensor sub-device. The format list comes from one of them, chosen by platform. SetFormat
 * builds m_pipeline and m_appsink and records the frame size. The grab calls need that pipeline
 * and copy at most m_frameBytes. GetImageFd instead duplicates the frame's dma-buf descriptor,
 * which the caller closes with ReleaseImageFd.
 */
#include "foundation/MIPICameraStreamer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <gst/allocators/allocators.h>

#include "foundation/CaptureFormats.h"
#include "foundation/CapturePipeline.h"
#include "foundation/LxLogger.h"
#include "foundation/PlatformType.h"

MIPICameraStreamer::MIPICameraStreamer(cameraInfo info) : CameraStreamer(std::move(info)) {
    m_videoFd.reset(::open(m_cameraInfo.devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    m_subdevFd.reset(::open(m_cameraInfo.subdevPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
}

MIPICameraStreamer::~MIPICameraStreamer() {
    // Stops a built pipeline before its handles are destroyed with the streamer.
    if (m_pipeline) {
        StopStreaming();
    }
}

GstCapsHandle MIPICameraStreamer::CreateCaps(const LxFormat& format) const {
    return capture::CreateCaps(format);
}

int MIPICameraStreamer::GetFormatList(std::vector<LxFormat>& list) {
    // TI and IPU6 list the sub-device's media-bus codes. Every other platform, Jetson included,
    // lists the video node's formats.
    switch (m_cameraInfo.platformType) {
        case PLATFORM_TI:
        case PLATFORM_IPU6:
            return GetV4L2SubdevFormatList(list);
        default:
            return GetGenericFormatList(list);
    }
}

int MIPICameraStreamer::GetGenericFormatList(std::vector<LxFormat>& list) {
    return capture::ListVideoNodeFormats(m_videoFd.get(), m_cameraInfo.devicePath, list);
}

int MIPICameraStreamer::GetV4L2SubdevFormatList(std::vector<LxFormat>& list) {
    return capture::ListSubdevFormats(m_subdevFd.get(), m_cameraInfo.subdevPath, list);
}

int MIPICameraStreamer::StartStreaming() {
    return capture::StartPipeline(m_pipeline.get());
}

int MIPICameraStreamer::StopStreaming() {
    return capture::StopPipeline(m_pipeline, m_appsink);
}

int MIPICameraStreamer::GetImage(uint8_t* buffer, int* size, uint16_t timeout) {
    // The caller's buffer holds one frame of the format it set, and no more.
    return capture::GrabFrame(m_pipeline.get(), m_appsink.get(), buffer, m_frameBytes, m_frameBytes,
                              size, timeout);
}

int MIPICameraStreamer::GetImageChecked(uint8_t* buffer, size_t capacity, int* size,
                                        uint16_t timeout) {
    // Unlike GetImage, the buffer limit here is the caller's capacity, while the frame limit is
    // still m_frameBytes.
    return capture::GrabFrame(m_pipeline.get(), m_appsink.get(), buffer, capacity, m_frameBytes,
                              size, timeout);
}

int MIPICameraStreamer::GetImageFd(int* fd, uint16_t timeout) {
    // This holds before any SetFormat, and after a SetFormat whose pipeline could not be built.
    if (!m_pipeline) {
        LX_LOG_ERROR("Pipeline not initialized");
        return static_cast<int>(LX_CAPTURE_RESULT::LX_OTHER_ERROR);
    }
    GstSampleHandle sample;
    const int pulled = capture::PullFrame(m_pipeline.get(), m_appsink.get(), timeout, sample);
    // Any code other than success from the pull, such as a timeout, is returned unchanged.
    if (pulled != static_cast<int>(LX_CAPTURE_RESULT::LX_SUCCESS)) {
        return pulled;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    // Only the first memory block is examined. A buffer with no blocks is treated as not dma-buf.
    GstMemory* memory =
        gst_buffer_n_memory(buffer) > 0 ? gst_buffer_peek_memory(buffer, 0) : nullptr;
    if (memory == nullptr || !gst_is_dmabuf_memory(memory)) {
        LX_LOG_WARN("Buffer is not dmabuf");
        return static_cast<int>(LX_CAPTURE_RESULT::LX_BUFFER_CORRUPTED);
    }
    // This descriptor belongs to the memory inside `sample`, which is released when this function
    // returns. That is why a duplicate is handed out.
    const int dmaFd = gst_dmabuf_memory_get_fd(memory);
    if (dmaFd < 0) {
        LX_LOG_ERROR("Invalid DMA buffer fd");
        return static_cast<int>(LX_CAPTURE_RESULT::LX_OTHER_ERROR);
    }
    // Never descriptor 0 (a process may run with its standard input closed):
    // ReleaseImageFd refuses 0, so such a descriptor could never be given back.
    const int copy = ::fcntl(dmaFd, F_DUPFD, 1);
    // F_DUPFD takes the lowest free number of 1 or more, and fails for example when the process's
    // descriptor limit is reached.
    if (copy < 0) {
        LX_LOG_ERROR("Failed to duplicate DMA buffer fd {}: {}", dmaFd, std::strerror(errno));
        return static_cast<int>(LX_CAPTURE_RESULT::LX_OTHER_ERROR);
    }
    *fd = copy;
    return static_cast<int>(LX_CAPTURE_RESULT::LX_SUCCESS);
}

int MIPICameraStreamer::ReleaseImageFd(int fd) {
    // Negative values and 0 are refused without closing anything.
    if (fd <= 0) {
        LX_LOG_ERROR("Invalid dmaBufferFd ");
        return -1;
    }
    // Not retried on EINTR: Linux has released the descriptor by then.
    if (::close(fd) != 0) {
        LX_LOG_ERROR("Can't close dmaBufferFd ");
        return -1;
    }
    return 0;
}
