/*
 * Builds raw I2C for MIPI modules as Linux I2C_RDWR message lists and hands them to the control
 * channel's extension-unit calls: GetExtensionUnit for reads and SetExtensionUnit for writes.
 * Register addresses are laid out by SetRegisterAddress, and the length is checked first so that
 * it never throws from here. The bootdata header is read through ReadHeaderBytes, which the base
 * ReadHeaderRecord calls. GetHeaderProductName reads the version byte before it picks a layout.
 * The dma-buf frame calls only forward to the streamer.
 */
#include "camera/cameras/LxLentaraMIPICamera.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "camera/formats/ByteOrder.h"
#include "camera/formats/LxBootdataHeader.h"
#include "foundation/SecretWipe.h"

namespace {

// LX_OTHER_ERROR as a plain int, the result GetImageFd gives when there is no streamer.
constexpr int kOtherError = static_cast<int>(LX_CAPTURE_RESULT::LX_OTHER_ERROR);
// The header register is 16-bit, so header reads always use a two-byte register address.
constexpr uint8_t kHeaderRegAddrLen = 2;
// The largest address length ValidRegAddrLen accepts, which sizes the read path's address buffer.
constexpr size_t kMaxRegAddrLen = 4;
// The first bytes of a 4-byte register address: the module MCU passes the two bytes that follow
// on to its ISP.
constexpr uint8_t kIspPassThrough = 0xF0;

// The same lengths SetRegisterAddress handles, so a length that passes this check never reaches
// its throw.
bool ValidRegAddrLen(uint8_t regAddrLen) {
    return regAddrLen == 1 || regAddrLen == 2 || regAddrLen == 4;
}

}  // namespace

LxLentaraMIPICamera::LxLentaraMIPICamera(cameraInfo info) : LxLentaraCamera(std::move(info)) {}

LxLentaraMIPICamera::~LxLentaraMIPICamera() = default;

int LxLentaraMIPICamera::GetImageFd(int* fd, uint16_t timeout) {
    if (!m_streamer) {
        return kOtherError;
    }
    return m_streamer->GetImageFd(fd, timeout);
}

int LxLentaraMIPICamera::ReleaseImageFd(int fd) {
    if (!m_streamer) {
        return -1;
    }
    return m_streamer->ReleaseImageFd(fd);
}

void LxLentaraMIPICamera::SetRegisterAddress(uint8_t* buffer, uint8_t regAddrLen,
                                             uint16_t regAddr) {
    switch (regAddrLen) {
        case 1:
            // Only the low byte is kept: 0x1234 becomes 34.
            buffer[0] = static_cast<uint8_t>(regAddr);
            return;
        case 2:
            WriteBigEndian16(buffer, regAddr);
            return;
        // 0x1234 becomes F0 00 12 34.
        case 4:
            buffer[0] = kIspPassThrough;
            buffer[1] = 0x00;
            WriteBigEndian16(buffer + 2, regAddr);
            return;
        default:
            throw std::invalid_argument("Invalid register length");
    }
}

int LxLentaraMIPICamera::GenericI2CRead(uint8_t i2cAddr, uint8_t regAddrLen, uint16_t regAddr,
                                        uint16_t length, uint8_t* buffer) {
    if (!ValidRegAddrLen(regAddrLen)) {
        std::fputs("ZEMS: Generic I2C Read Fail - Invalid regLen\n", stdout);
        return -1;
    }
    if (buffer == nullptr || !m_control) {
        return -1;
    }
    // Zero-filled; only the first regAddrLen bytes are sent.
    std::array<uint8_t, kMaxRegAddrLen> address{};
    SetRegisterAddress(address.data(), regAddrLen, regAddr);
    // An address write followed by a read into the caller's buffer, sent as one combined transfer.
    std::array<i2c_msg, 2> messages{};
    messages[0].addr = i2cAddr;
    messages[0].flags = 0;
    messages[0].len = regAddrLen;
    messages[0].buf = address.data();
    messages[1].addr = i2cAddr;
    messages[1].flags = I2C_M_RD;
    messages[1].len = length;
    messages[1].buf = buffer;
    i2c_rdwr_ioctl_data transfer{messages.data(), static_cast<__u32>(messages.size())};
    return m_control->GetExtensionUnit(&transfer);
}

int LxLentaraMIPICamera::GenericI2CWrite(uint8_t i2cAddr, uint8_t regAddrLen, uint16_t regAddr,
                                         uint8_t length, uint8_t* data) {
    if (!ValidRegAddrLen(regAddrLen)) {
        std::fputs("ZEMS: Generic I2C Write Fail - Invalid regLen\n", stdout);
        return -1;
    }
    if (data == nullptr || !m_control) {
        return -1;
    }
    // 4 + 255 = 259 bytes holds the longest address plus the largest uint8_t length, so the copy
    // below stays in bounds.
    std::array<uint8_t, kMaxWriteMessage> bytes{};
    const SecretWipeOnExit wipe(bytes);  // the data may be the loader password
    SetRegisterAddress(bytes.data(), regAddrLen, regAddr);
    // The data follows the address: with a 2-byte address it starts at offset 2.
    std::copy(data, data + length, bytes.begin() + regAddrLen);
    i2c_msg message{};
    message.addr = i2cAddr;
    message.flags = 0;
    // Address plus data: a 2-byte address with 3 data bytes gives a message of 5 bytes.
    message.len = static_cast<__u16>(regAddrLen + length);
    message.buf = bytes.data();
    i2c_rdwr_ioctl_data transfer{&message, 1};
    return m_control->SetExtensionUnit(&transfer);
}

int LxLentaraMIPICamera::ReadHeaderBytes(uint8_t* bytes, uint16_t size) {
    // The camera's own I2C address is used here, not m_headerI2cAddr.
    return GenericI2CRead(m_cameraInfo.i2cAddress, kHeaderRegAddrLen, kHeaderRegister, size, bytes);
}

int LxLentaraMIPICamera::GetHeaderVersion(uint8_t& version) {
    // The version is the first byte of the header.
    return ReadHeaderBytes(&version, 1);
}

int LxLentaraMIPICamera::GetBootdataHeaderV2(std::unique_ptr<LxHeaderV2>& header) {
    return ReadHeaderRecord(header);
}

int LxLentaraMIPICamera::GetBootdataHeaderV3(std::unique_ptr<LxHeaderV3>& header) {
    return ReadHeaderRecord(header);
}

int LxLentaraMIPICamera::GetHeaderProductName(std::string& name) {
    uint8_t version = 0;
    // The version decides which layout can be read; versions 0 to 2 have no product name.
    if (GetHeaderVersion(version) < 0 || version <= 2) {
        return -1;
    }
    if (version > 3) {
        return 0;  // a later layout: the name's place in it is not known
    }
    // Allocated first because ReadHeaderRecord fails on an empty pointer.
    auto header = std::make_unique<LxHeaderV3>();
    if (GetBootdataHeaderV3(header) < 0) {
        return -1;
    }
    name = HeaderProductName(*header);
    return 0;
}
