// The base of every camera object: one camera description record tied to a capture streamer and
// a control channel, both made by Open and dropped by Close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CameraControl.h"
#include "foundation/CameraInfo.h"
#include "foundation/CameraStreamer.h"
#include <LentaraSDK/LentaraSDK.h>

class LxCamera {
public:
    explicit LxCamera(cameraInfo info);
    // Virtual so that a camera deleted through any base pointer destroys its whole family class,
    // whoever owns it.
    virtual ~LxCamera();
    LxCamera(const LxCamera&) = delete;
    LxCamera& operator=(const LxCamera&) = delete;

    // Makes the streamer and the control channel for the record's interface (MIPI or UVC),
    // replacing those of an earlier Open. The device nodes are opened by their constructors,
    // which report no failure, so Open always returns 0.
    virtual int Open();
    virtual int GetFormatList(std::vector<LxFormat>& list);
    // Copies a whole frame into `buffer`, which must hold it. Returns an LX_CAPTURE_RESULT value.
    virtual int GetImage(uint8_t* buffer, int* size, uint16_t timeout);
    virtual int GetImageFd(int* fd, uint16_t timeout);
    virtual int ReleaseImageFd(int fd);
    virtual int SetFormat(LxFormat format);
    virtual int StartStreaming();
    virtual int StopStreaming();
    // The frame grab for callers that know their buffer's size: a frame larger than `capacity`
    // is refused with LX_OTHER_ERROR and nothing is written.
    virtual int GetImageChecked(uint8_t* buffer, size_t capacity, int* size, uint16_t timeout);

    // Deletes the streamer and releases the control channel; 0, also on a closed camera.
    int Close();

    const cameraInfo& GetCameraInfo() const { return m_cameraInfo; }

protected:
    cameraInfo m_cameraInfo;
    std::unique_ptr<CameraStreamer> m_streamer;
    std::shared_ptr<CameraControl> m_control;
};
