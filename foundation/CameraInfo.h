// The camera description record: everything the library knows about one discovered camera.
// Discovery fills one per camera; every camera object, streamer and control channel keeps a copy.
#pragma once

#include <cstdint>
#include <string>

struct cameraInfo {
    int videoIndex = 0;           // N of /dev/videoN
    int interfaceType = 0;        // LX_CAMERA_INTERFACE_TYPE
    int productType = 0;          // LX_CAMERA_PRODUCT_TYPE
    std::string cardName;         // V4L2 card name of the device
    std::string devicePath;       // /dev/videoN
    std::string deviceName;       // the camera's name (card name, or a ZEMS module's product name)
    std::string serialNumber;     // USB serial number; empty for MIPI cameras
    std::string mediaDevicePath;  // /dev/mediaN of the capture media device (MIPI)
    int platformType = 0;         // PlatformType of the board (MIPI)
    uint8_t i2cBus = 0;           // I2C adapter number of the MIPI module
    std::string i2cDevicePath;    // "/dev/i2c-" + adapter number
    uint8_t i2cAddress = 0;       // I2C address of the MIPI module
    std::string subdevPath;       // sensor sub-device node
};
