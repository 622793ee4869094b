// The capture streamer of USB Video Class cameras: v4l2src, capsfilter and appsink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/CameraStreamer.h"
#include "foundation/GstHandles.h"
#include "foundation/UniqueFD.h"

class UVCCameraStreamerLinux : public CameraStreamer {
public:
    // Opens the video node for the format list; a node that cannot be opened makes the list
    // fail later, not the construction.
    explicit UVCCameraStreamerLinux(cameraInfo info);
    ~UVCCameraStreamerLinux() override;

    UVCCameraStreamerLinux(const UVCCameraStreamerLinux&) = delete;
    UVCCameraStreamerLinux& operator=(const UVCCameraStreamerLinux&) = delete;

    int GetImage(uint8_t* buffer, int* size, uint16_t timeout) override;
    int GetImageChecked(uint8_t* buffer, size_t capacity, int* size, uint16_t timeout) override;
    int GetFormatList(std::vector<LxFormat>& list) override;
    // Builds the pipeline for `format` and leaves it in the NULL state; a pipeline that cannot
    // be built is not kept, so StartStreaming then fails.
    int SetFormat(LxFormat format) override;
    int StartStreaming() override;
    int StopStreaming() override;

    GstCapsHandle CreateCaps(const LxFormat& format) const;

private:
    UniqueFD m_fd;
    GstElementHandle m_pipeline;
    GstElementHandle m_appsink;  // the appsink of m_pipeline; empty while m_pipeline is
    // One frame of the format set: no grab copies more, whatever the arriving buffer says.
    size_t m_frameBytes = 0;
};
