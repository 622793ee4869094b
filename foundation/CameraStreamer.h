// The capture interface a camera uses: list formats, build a pipeline for one format, start and
// stop it, grab frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/CameraInfo.h"
#include <LentaraSDK/LentaraSDK.h>

class CameraStreamer {
public:
    explicit CameraStreamer(cameraInfo info) : m_cameraInfo(std::move(info)) {}
    virtual ~CameraStreamer() = default;

    // Copies one whole frame into `buffer` (which must hold it) and its byte count into `*size`.
    // Returns an LX_CAPTURE_RESULT value.
    virtual int GetImage(uint8_t* buffer, int* size, uint16_t timeout) = 0;
    // The same grab for callers that know their buffer's size: a frame larger than `capacity`
    // is refused (nothing written, LX_OTHER_ERROR). Every internal caller uses this form.
    virtual int GetImageChecked(uint8_t* buffer, size_t capacity, int* size, uint16_t timeout) = 0;
    virtual int GetImageFd(int* fd, uint16_t timeout) {
        (void)fd;
        (void)timeout;
        return static_cast<int>(LX_CAPTURE_RESULT::LX_OTHER_ERROR);
    }
    virtual int ReleaseImageFd(int fd) {
        (void)fd;
        return -1;
    }
    virtual int GetFormatList(std::vector<LxFormat>& list) = 0;
    virtual int SetFormat(LxFormat format) = 0;
    virtual int StartStreaming() = 0;
    virtual int StopStreaming() = 0;

protected:
    cameraInfo m_cameraInfo;
};
