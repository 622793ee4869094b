// The capacity-checked forms of the calls that fill or read a caller's buffer, for callers that
// know the size of every buffer they pass (the language bindings among them).
#include <LentaraSDK/LentaraSDK.h>

#include <utility>

#include "camera/api/LxCallFamily.h"
#include "camera/cameras/LxCamera.h"
#include "foundation/LxLogger.h"

int LxGetImageChecked(std::shared_ptr<LxCamera> camera, uint8_t* buffer, size_t capacity, int* size,
                      uint16_t timeout) {
    // Refusals name the public call the binding stands for.
    return callfamily::Direct(
        "LxGetImage", camera,
        [&](LxCamera& c) { return c.GetImageChecked(buffer, capacity, size, timeout); },
        static_cast<int>(LX_CAPTURE_RESULT::LX_OTHER_ERROR));
}

namespace {

// The check both generic I2C forms make first, logged with the name of the public call.
bool FitsBuffer(const char* function, const char* direction, uint16_t length, size_t capacity) {
    if (length <= capacity) {
        return true;
    }
    LxLogAt(spdlog::level::err, LxLogSite(function, __LINE__),
            "Failed to {} I2C data: length {} exceeds the buffer of {} bytes", direction, length,
            capacity);
    return false;
}

}  // namespace

int LxGenericI2CReadChecked(std::shared_ptr<LxCamera> camera, uint8_t i2cAddr, uint8_t regAddrLen,
                            uint16_t regAddr, uint16_t length, uint8_t* buffer, size_t capacity) {
    return callfamily::Guard("LxGenericI2CRead", -1, [&] {
        if (!FitsBuffer("LxGenericI2CRead", "read", length, capacity)) {
            return -1;
        }
        return LxGenericI2CRead(std::move(camera), i2cAddr, regAddrLen, regAddr, length, buffer);
    });
}

int LxGenericI2CWriteChecked(std::shared_ptr<LxCamera> camera, uint8_t i2cAddr, uint8_t regAddrLen,
                             uint16_t regAddr, uint16_t length, uint8_t* data, size_t capacity) {
    return callfamily::Guard("LxGenericI2CWrite", -1, [&] {
        if (!FitsBuffer("LxGenericI2CWrite", "write", length, capacity)) {
            return -1;
        }
        return LxGenericI2CWrite(std::move(camera), i2cAddr, regAddrLen, regAddr, length, data);
    });
}
