// The seams between the emulated board and the models that answer for a device behind a node:
// the simulated camera module plugs in here, so every family, firmware and profile test reaches
// it through the library's real ioctls.
//
// Hooks run on umockdev's ioctl worker thread; a model that a test also touches from its own
// thread must lock its state.
#pragma once

#include <cstdint>
#include <vector>

#include <linux/videodev2.h>

namespace board {

// Answers the UVC extension-unit queries (UVCIOC_CTRL_QUERY) of one video node.
class ExtensionUnitModel {
public:
    virtual ~ExtensionUnitModel() = default;
    // `data` holds `size` bytes: read for UVC_SET_CUR, to be filled for UVC_GET_CUR and the other
    // GET queries. Returns 0, or an errno value that the ioctl then fails with.
    virtual int HandleQuery(uint8_t unit, uint8_t selector, uint8_t query, uint16_t size,
                            uint8_t* data) = 0;
};

// Answers the I2C_RDWR transfers of one I2C adapter (all addresses on that bus).
class I2cBusModel {
public:
    struct Message {
        uint16_t address = 0;
        uint16_t flags = 0;         // I2C_M_RD for reads
        std::vector<uint8_t> data;  // written bytes; for reads, sized to the length and filled
        // An adapter that stops early clears this from the first message it did not move:
        // I2C_RDWR then answers the number of messages before it.
        bool transferred = true;
    };
    virtual ~I2cBusModel() = default;
    // One combined transfer, messages in order. Returns 0, or an errno value (for example
    // ENXIO for an address nobody answers, EIO for a failed transfer).
    virtual int Transfer(std::vector<Message>& messages) = 0;
};

// Answers the V4L2 controls (VIDIOC_G_CTRL, VIDIOC_S_CTRL, VIDIOC_QUERYCTRL) of a node when a
// model rather than the board's plain control table owns them.
class ControlModel {
public:
    virtual ~ControlModel() = default;
    // Each returns 0, or an errno value (EINVAL for an unknown control).
    virtual int GetControl(uint32_t id, int32_t& value) = 0;
    virtual int SetControl(uint32_t id, int32_t value) = 0;
    virtual int QueryControl(v4l2_queryctrl& query) = 0;
};

}  // namespace board
