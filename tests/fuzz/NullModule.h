// A module record whose every node is /dev/null: the nodes open, and every ioctl on them is
// answered by the fake device from the fuzzer's bytes.
#pragma once

#include <string>

#include <LentaraSDK/LentaraSDK.h>
#include "foundation/CameraInfo.h"

namespace fuzz {

inline cameraInfo NullNodeModule(bool mipi, LX_CAMERA_PRODUCT_TYPE product,
                                 const std::string& name) {
    cameraInfo record;
    record.interfaceType = static_cast<int>(mipi ? LX_CAMERA_INTERFACE_TYPE::INTERFACE_MIPI_CSI2
                                                 : LX_CAMERA_INTERFACE_TYPE::INTERFACE_USB);
    record.productType = static_cast<int>(product);
    record.devicePath = "/dev/null";
    record.subdevPath = "/dev/null";
    record.i2cDevicePath = "/dev/null";
    record.mediaDevicePath = "/dev/null";
    record.i2cBus = 2;
    record.i2cAddress = 0x48;
    record.cardName = record.deviceName = name;
    return record;
}

}  // namespace fuzz
