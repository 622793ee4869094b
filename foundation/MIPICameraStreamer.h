// The capture streamer of MIPI CSI-2 cameras. It keeps the sensor's sub-device open besides the
// video node, lists formats from the sub-device's media-bus codes on TI and IPU6 boards, builds
// the capture pipeline of the board's platform and can hand a frame out as a dma-buf
// descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/CameraStreamer.h"
#include "foundation/GstHandles.h"
#include "foundation/LxLogger.h"
#include "foundation/UniqueFD.h"

class MIPICameraStreamer : public CameraStreamer {
public:
    // Opens the video node and the sensor sub-device; either may fail without being reported
    // (the format list reports it).
    explicit MIPICameraStreamer(cameraInfo info);
    ~MIPICameraStreamer() override;

    MIPICameraStreamer(const MIPICameraStreamer&) = delete;
    MIPICameraStreamer& operator=(const MIPICameraStreamer&) = delete;

    int GetImage(uint8_t* buffer, int* size, uint16_t timeout) override;
    int GetImageChecked(uint8_t* buffer, size_t capacity, int* size, uint16_t timeout) override;
    // Hands out a new descriptor of the frame's dma-buf memory; it keeps the frame alive on its
    // own, independently of the pipeline and the streamer. The caller gives it back with
    // ReleaseImageFd.
    int GetImageFd(int* fd, uint16_t timeout) override;
    int ReleaseImageFd(int fd) override;
    int GetFormatList(std::vector<LxFormat>& list) override;
    // Builds the pipeline of the board's platform and leaves it in the NULL state; a pipeline
    // that cannot be built is not kept, so StartStreaming then fails.
    int SetFormat(LxFormat format) override;
    int StartStreaming() override;
    int StopStreaming() override;

    int GetGenericFormatList(std::vector<LxFormat>& list);
    int GetV4L2SubdevFormatList(std::vector<LxFormat>& list);
    GstCapsHandle CreateCaps(const LxFormat& format) const;

    // The pipeline builders, by platform; each returns 0 with the pipeline built and linked.
    int TISetFormat(LxFormat format);
    int GenericSetFormat(LxFormat format);
    int JetsonSetFormat(LxFormat format);
    int IntelSetFormat(LxFormat format);

    // The IPU6 sensor map: sensor index by "<product name>-<I2C bus>", read from the sensor
    // configuration file once it could be read.
    int CreateIPUCameraMapFromXML();
    // The sensor index the IPU6 camera source addresses the camera by, or -1.
    int GetDeviceNameFromIPUCameraMap(const std::string& deviceName, int i2cBus);

    // Where the IPU6 sensor configuration file is read from; an empty path restores the
    // system's file.
    static void SetIPUSensorMapPathForTesting(const std::string& path);

private:
    // Source, capsfilter and appsink, for the boards whose source needs nothing in between. The
    // messages name the caller (the board's SetFormat).
    int BuildPlainPipeline(const char* factory, const char* sourceName, const LxFormat& format,
                           const std::function<void(GstElement*)>& configureSource,
                           LxLogSite site = {});
    int ReadIPUCameraMap();

    UniqueFD m_videoFd;
    UniqueFD m_subdevFd;
    GstElementHandle m_pipeline;
    GstElementHandle m_appsink;  // the appsink of m_pipeline; empty while m_pipeline is
    // One frame of the format set: no grab copies more, whatever the arriving buffer says.
    size_t m_frameBytes = 0;
    std::map<std::string, int> m_ipuCameraMap;
};
