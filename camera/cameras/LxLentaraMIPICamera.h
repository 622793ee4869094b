// The kit's modules on MIPI CSI-2. Raw I2C goes straight to the module on the host's adapter
// (I2C_RDWR through the MIPI control channel); the module keeps its bootdata header at register
// 0x4000 of its own I2C address, and frames can be handed out as dma-buf descriptors.
#pragma once

#include <cstdint>
#include <string>

#include "camera/cameras/LxLentaraCamera.h"
#include "camera/formats/MCUImageCodec.h"

class LxLentaraMIPICamera : public LxLentaraCamera {
public:
    // Register of the bootdata header in the module's memory map.
    static constexpr uint16_t kHeaderRegister = McuRegister::kBootdataHeader;
    // The largest write: a 4-byte register address and 255 data bytes.
    static constexpr size_t kMaxWriteMessage = 4 + 255;

    explicit LxLentaraMIPICamera(cameraInfo info);
    ~LxLentaraMIPICamera() override;

    // The streamer's dma-buf frame operations; without a streamer (camera not open)
    // LX_OTHER_ERROR and -1.
    int GetImageFd(int* fd, uint16_t timeout) override;
    int ReleaseImageFd(int fd) override;

    // One combined transfer each on the module's bus; register addresses of 1, 2 or 4 bytes (the
    // 4-byte form F0 00 hh ll reaches the ISP behind the module MCU). An invalid length is
    // reported on standard output; transfer failures are the control channel's result.
    int GenericI2CRead(uint8_t i2cAddr, uint8_t regAddrLen, uint16_t regAddr, uint16_t length,
                       uint8_t* buffer) override;
    int GenericI2CWrite(uint8_t i2cAddr, uint8_t regAddrLen, uint16_t regAddr, uint8_t length,
                        uint8_t* data) override;
    // The header at kHeaderRegister of the camera's I2C address.
    int GetHeaderVersion(uint8_t& version) override;
    int GetBootdataHeaderV2(std::unique_ptr<LxHeaderV2>& header) override;
    int GetBootdataHeaderV3(std::unique_ptr<LxHeaderV3>& header) override;

    // The product name of the module's version-3 header (up to its first zero byte, at most the
    // 64 bytes of the field). -1 when a read fails or the header is of version 2 or lower; 0 with
    // `name` unchanged for a version above 3, whose layout is not known.
    int GetHeaderProductName(std::string& name);

    // Writes the register address at offset 0 of a message: 1 byte the low byte, 2 bytes
    // big-endian, 4 bytes F0 00 then the address big-endian. Throws std::invalid_argument
    // ("Invalid register length") for any other length.
    static void SetRegisterAddress(uint8_t* buffer, uint8_t regAddrLen, uint16_t regAddr);

protected:
    // `size` header bytes at kHeaderRegister of the camera's I2C address.
    int ReadHeaderBytes(uint8_t* bytes, uint16_t size) override;
};
