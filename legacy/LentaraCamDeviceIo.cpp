// The legacy object's channels to the camera: extension unit 3 of the USB bridge, the generic
// I2C tunnel (i2c-dev on MIPI, selector 6 on USB), plain i2c-dev transfers, single V4L2 controls
// on the sensor sub-device, and the AP1302's registers with the sensor behind them.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "camera/formats/AP1302TransferBlock.h"
#include "camera/formats/BridgeExtensionUnit.h"
#include "camera/formats/ByteOrder.h"
#include "foundation/I2cTransfer.h"
#include "foundation/LxSleep.h"
#include "foundation/SecretWipe.h"
#include "legacy/LentaraCam.h"
#include "legacy/LrLog.h"

namespace {

using namespace std::chrono_literals;

constexpr uint8_t kMaxSevenBitAddress = 0x7F;
// Highest 7-bit I2C address. The tunnel check and both AP1302 register functions refuse any slave
// above it before anything is sent.
constexpr size_t kI2cDevMessageSize = 256;  // address bytes and data of one i2c-dev write
constexpr size_t kMaxI2cDevAddressBytes = 4;
constexpr uint8_t kIspPageBytes[2] = {0xF0, 0x00};  // in front of a 4-byte register address
// An AP1302 packet on the ISP-register selector has five bytes: a direction byte (kApRead or
// kApWrite), the register big-endian in bytes 1 and 2, and the value big-endian in bytes 3 and 4.
// For a read, the device's reply puts the value in bytes 3 and 4.
constexpr size_t kApPacketSize = 5;
constexpr uint8_t kApRead = 1;
constexpr uint8_t kApWrite = 0;
// How many status reads TransferBlockIdle makes before giving up. The loop has no pause, so the
// reads follow each other as fast as the channel answers.
constexpr int kStatusPolls = 19;

// I2CHeaderReadname tries the 2-byte address write up to this many times, and separately the read
// up to this many times, with kPlainPause before every retry. A step that keeps failing therefore
// waits 4 × 10 ms = 40 ms.
constexpr int kPlainAttempts = 5;
constexpr auto kPlainPause = 10ms;
// Handed to I2C_TIMEOUT and I2C_RETRIES in OpenPlainI2cNode. i2c-dev counts the timeout in units
// of 10 ms, so 150 gives 1.5 s.
constexpr unsigned long kPlainTimeout = 150;
constexpr unsigned long kPlainRetries = 3;

// Bus 2 gives "/dev/i2c-2". Every i2c-dev path in this file opens its bus through this name.
std::string BusPath(int bus) {
    return "/dev/i2c-" + std::to_string(bus);
}

// Opened read-write and close-on-exec. Callers treat a false UniqueFD as a failed open and log it
// themselves.
UniqueFD OpenNode(const std::string& path) {
    return UniqueFD(::open(path.c_str(), O_RDWR | O_CLOEXEC));
}

// The register-address bytes sent in front of the data of an i2c-dev transfer; 0 for a width
// other than 1, 2 or 4.
size_t EncodeI2cDevRegister(uint8_t regWidth, uint16_t reg, uint8_t* bytes) {
    // With reg 0x1234: width 1 sends 0x34 (the high byte is dropped), width 2 sends 0x12 0x34, and
    // width 4 sends F0 00 12 34. Widths 1, 2 and 4 write at most four bytes, which is what
    // kMaxI2cDevAddressBytes allows for.
    switch (regWidth) {
        case 1:
            bytes[0] = static_cast<uint8_t>(reg);
            return 1;
        case 2:
            WriteBigEndian16(bytes, reg);
            return 2;
        case 4:
            bytes[0] = kIspPageBytes[0];
            bytes[1] = kIspPageBytes[1];
            WriteBigEndian16(bytes + 2, reg);
            return 4;
        default:
            return 0;
    }
}

}  // namespace

// Runs one UVC extension-unit query on the bridge's unit without logging. `data` must hold `size`
// bytes. For GET_CUR the driver fills it, and for SET_CUR it is sent as is.
IoctlResult LcExtensionUnitQuery(int fd, uint8_t selector, uint8_t query, uint16_t size,
                                 uint8_t* data) {
    uvc_xu_control_query xu{};
    xu.unit = bridgexu::kUnit;
    xu.selector = selector;
    xu.query = query;
    xu.size = size;
    xu.data = data;
    return VideoIoctl(fd, UVCIOC_CTRL_QUERY, &xu);
}

namespace {

// One query of unit 3 with the message of `site` when it fails ("Write extension fail" for
// SET_CUR, "Read extension fail" for GET_CUR); 0 or -1 with errno set.
int LoggedExtensionQuery(int fd, uint8_t selector, uint8_t query, uint16_t size, uint8_t* data,
                         LxLogSite site = {}) {
    IoctlResult result = LcExtensionUnitQuery(fd, selector, query, size, data);
    if (result.ok()) {
        return 0;
    }
    if (query == UVC_SET_CUR) {
        LR_ERROR_AT(site, "Write extension fail: %s", std::strerror(result.error));
    } else {
        LR_ERROR_AT(site, "Read extension fail: %s", std::strerror(result.error));
    }
    // Set after the message is logged, so errno holds the query's error when a caller reads it
    // afterwards.
    errno = result.error;
    return -1;
}

// Whether a tunnel transfer can be sent at all: width 1 or 2, header and data inside the block,
// a 7-bit slave (a wider one would be cut by the shift into byte 0 and reach another device),
// and a buffer behind any data.
bool TunnelTakes(bool smallBlock, uint8_t slave, uint8_t regWidth, uint16_t length,
                 const uint8_t* buffer) {
    return bridgexu::FitsTunnelBlock(regWidth, length, smallBlock) &&
           slave <= kMaxSevenBitAddress && (buffer != nullptr || length == 0);
}

}  // namespace

// Only the write takes a caller's log site. The read below logs under the default site.
int write_to_UVC_extension(int fd, uint8_t selector, uint16_t size, uint8_t* data, LxLogSite site) {
    return LoggedExtensionQuery(fd, selector, UVC_SET_CUR, size, data, site);
}

int read_from_UVC_extension(int fd, uint8_t selector, uint16_t size, uint8_t* data) {
    return LoggedExtensionQuery(fd, selector, UVC_GET_CUR, size, data);
}

int LentaraCam::GenI2CRead(uint8_t slave, uint8_t regWidth, uint16_t reg, uint16_t length,
                           uint8_t* buffer) {
    // On MIPI the tunnel is bypassed and the bus is reached through i2c-dev. LinuxI2CRead's result
    // is folded to 0 or -1.
    if (mipi_cam_flag == 1) {
        return LinuxI2CRead(slave, regWidth, reg, length, buffer) == 0 ? 0 : -1;
    }
    if (!TunnelTakes(xu_block_256, slave, regWidth, length, buffer)) {
        return -1;
    }
    // The stack block is always the large size, but only TunnelBlockSize bytes go to the device,
    // depending on which block size the bridge was found to take.
    const uint16_t size = bridgexu::TunnelBlockSize(xu_block_256);
    std::array<uint8_t, bridgexu::kLargeTunnelSize> block{};
    bridgexu::EncodeTunnelHeader(block.data(), slave, true, regWidth, reg, length);
    // A tunnel read takes two queries on the same block: SET_CUR posts the header, and GET_CUR
    // fetches the block back with the data after it. The && means a failed SET_CUR skips the
    // GET_CUR.
    const bool answered =
        LoggedExtensionQuery(fd.get(), bridgexu::kI2cTunnel, UVC_SET_CUR, size, block.data()) ==
            0 &&
        LoggedExtensionQuery(fd.get(), bridgexu::kI2cTunnel, UVC_GET_CUR, size, block.data()) == 0;
    if (!answered) {
        return -1;
    }
    // A zero length copies nothing, so a null buffer is allowed when no data is asked for.
    if (length > 0) {
        std::memcpy(buffer, block.data() + bridgexu::TunnelDataOffset(regWidth), length);
    }
    return 0;
}

int LentaraCam::GenI2CWrite(uint8_t slave, uint8_t regWidth, uint16_t reg, uint8_t length,
                            uint8_t* data) {
    if (mipi_cam_flag == 1) {
        return LinuxI2CWrite(slave, regWidth, reg, length, data) == 0 ? 0 : -1;
    }
    if (!TunnelTakes(xu_block_256, slave, regWidth, length, data)) {
        return -1;
    }
    // GenI2CWrite's length is a uint8_t, so a tunnel write carries at most 255 data bytes.
    const uint16_t size = bridgexu::TunnelBlockSize(xu_block_256);
    std::array<uint8_t, bridgexu::kLargeTunnelSize> block{};
    // The data may be the loader password: no copy of it stays on the stack.
    const SecretWipeOnExit wipe(block);
    bridgexu::EncodeTunnelHeader(block.data(), slave, false, regWidth, reg, length);
    if (length > 0) {
        std::memcpy(block.data() + bridgexu::TunnelDataOffset(regWidth), data, length);
    }
    // A write is a single SET_CUR. Nothing reads the block back to confirm it.
    return LoggedExtensionQuery(fd.get(), bridgexu::kI2cTunnel, UVC_SET_CUR, size, block.data());
}

int LentaraCam::CheckedGenI2CRead(uint8_t slave, uint8_t regWidth, uint32_t reg, uint16_t length,
                                  uint8_t* buffer) {
    // Refused rather than narrowed: 0x10000 would otherwise become register 0x0000.
    if (reg > UINT16_MAX) {
        LR_ERROR("Failed to read from the i2c bus: register 0x%X is wider than 16 bits", reg);
        return -1;
    }
    return GenI2CRead(slave, regWidth, static_cast<uint16_t>(reg), length, buffer);
}

int LentaraCam::CheckedGenI2CWrite(uint8_t slave, uint8_t regWidth, uint32_t reg, uint16_t length,
                                   uint8_t* data) {
    if (reg > UINT16_MAX) {
        LR_ERROR("Failed to write to the i2c bus: register 0x%X is wider than 16 bits", reg);
        return -1;
    }
    // GenI2CWrite's length is one byte wide. A length of 256 would wrap to 0 and send an empty
    // write, so it is refused here.
    if (length > UINT8_MAX) {
        LR_ERROR("Failed to write to the i2c bus: %u bytes are more than one write carries",
                 static_cast<unsigned>(length));
        return -1;
    }
    return GenI2CWrite(slave, regWidth, static_cast<uint16_t>(reg), static_cast<uint8_t>(length),
                       data);
}

namespace {

// One combined transfer on /dev/i2c-<bus>, with the messages of `site` for the step that fails.
// The descriptor is closed on every path.
int I2cDevTransfer(int bus, i2c_msg* messages, uint32_t count, LxLogSite site = {}) {
    // The bus node is opened for each transfer and closed when `node` goes out of scope.
    UniqueFD node = OpenNode(BusPath(bus));
    if (!node) {
        LR_ERROR_AT(site, "Failed to open the bus.");
        return -1;
    }
    i2c_rdwr_ioctl_data transfer{messages, count};
    I2cTransferOutcome outcome = I2cTransferWithRetries(node.get(), &transfer);
    // The step that failed selects the message. All four failure cases fall through to set errno
    // from the outcome and return -1.
    switch (outcome.failed) {
        case I2cTransferStep::None:
            return 0;
        case I2cTransferStep::Retries:
            LR_ERROR_AT(site, "Failed to set retry times.");
            break;
        case I2cTransferStep::Timeout:
            LR_ERROR_AT(site, "Failed to set timeout.");
            break;
        case I2cTransferStep::Short:
            LR_ERROR_AT(site, "Failed to write to the i2c bus: %d of %u messages transferred",
                        outcome.transferred, count);
            break;
        case I2cTransferStep::Transfer:
            LR_ERROR_AT(site, "Failed to write to the i2c bus: %s", std::strerror(outcome.error));
            break;
    }
    errno = outcome.error;
    return -1;
}

}  // namespace

int LentaraCam::LinuxI2CRead(uint8_t slave, uint8_t regWidth, uint16_t reg, uint16_t length,
                             uint8_t* buffer) {
    // An i2c_idx of -1 means no bus has been found for this camera.
    if (i2c_idx == -1 || (buffer == nullptr && length > 0)) {
        return -1;
    }
    uint8_t address[kMaxI2cDevAddressBytes] = {};
    size_t addressLength = EncodeI2cDevRegister(regWidth, reg, address);
    if (addressLength == 0) {
        LR_ERROR("Invalid reglen.");
        return -1;
    }
    // The register address and the read go out as one I2C_RDWR transfer of two messages, the
    // second flagged I2C_M_RD, so no separate address write is left on its own.
    i2c_msg messages[2] = {
        {slave, 0, static_cast<uint16_t>(addressLength), address},
        {slave, I2C_M_RD, length, buffer},
    };
    return I2cDevTransfer(i2c_idx, messages, 2);
}

int LentaraCam::LinuxI2CWrite(uint8_t slave, uint8_t regWidth, uint16_t reg, uint16_t length,
                              uint8_t* data) {
    if (i2c_idx == -1 || (data == nullptr && length > 0)) {
        return -1;
    }
    // Address and data travel in one message of this size; a longer write is refused whole.
    uint8_t message[kI2cDevMessageSize] = {};
    // The wipe also runs on the early returns below, since it is built before any of them.
    const SecretWipeOnExit wipe(message, sizeof(message));  // the data may be the loader password
    size_t addressLength = EncodeI2cDevRegister(regWidth, reg, message);
    if (addressLength == 0) {
        LR_ERROR("Failed to write register address");
        return -1;
    }
    // For example, a 255-byte write fits with width 1 (256 bytes in all), but is refused with
    // width 2 (257) or width 4 (259).
    if (addressLength + length > sizeof(message)) {
        LR_ERROR("Failed to write to the i2c bus: %zu bytes do not fit one %zu-byte message",
                 addressLength + length, sizeof(message));
        return -1;
    }
    if (length > 0) {
        std::memcpy(message + addressLength, data, length);
    }
    // Address bytes and data share one buffer, so the device receives them in a single write
    // message.
    i2c_msg one{slave, 0, static_cast<uint16_t>(addressLength + length), message};
    return I2cDevTransfer(i2c_idx, &one, 1);
}

int LentaraCam::UVC_AP1302_I2C_Read(uint16_t reg, uint16_t& value) {
    LR_TRACE("i2c_subaddr: %s", i2c_subaddr.c_str());
    int slave = 0;
    // The slave is parsed from hex text on every call, so "3c" gives 0x3C. It is parsed before the
    // path is chosen, so an unparsable address also fails the extension-unit path, which does not
    // use it.
    try {
        slave = std::stoi(i2c_subaddr, nullptr, 16);
    } catch (const std::exception& error) {
        LR_ERROR("%s", error.what());
        return -1;
    }
    // MIPI and zems modules are reached directly: register width 2, two data bytes, big-endian.
    if (mipi_cam_flag == 1 || zems_flag) {
        uint8_t bytes[2] = {};
        if (slave < 0 || slave > kMaxSevenBitAddress ||
            GenI2CRead(static_cast<uint8_t>(slave), 2, reg, 2, bytes) != 0) {
            LR_ERROR("Failed to read from the i2c bus: %s", std::strerror(errno));
            return -1;
        }
        value = ReadBigEndian16(bytes);
        return 0;
    }
    // Register 0x3000 gives the packet {1, 0x30, 0x00, 0, 0}. SET_CUR posts it and GET_CUR reads
    // it back. If bytes 3 and 4 come back as 0x12 0x34, the value is 0x1234.
    uint8_t packet[kApPacketSize] = {kApRead, 0, 0, 0, 0};
    WriteBigEndian16(packet + 1, reg);
    // Either step's failure is reported under the extension-unit function's own name.
    if (write_to_UVC_extension(fd.get(), bridgexu::kIspRegister, kApPacketSize, packet,
                               "write_to_UVC_extension") != 0 ||
        read_from_UVC_extension(fd.get(), bridgexu::kIspRegister, kApPacketSize, packet) != 0) {
        return -1;
    }
    value = ReadBigEndian16(packet + 3);
    return 0;
}

int LentaraCam::UVC_AP1302_I2C_Write(uint16_t reg, uint16_t value) {
    LR_TRACE("i2c_subaddr: %s", i2c_subaddr.c_str());
    int slave = 0;
    try {
        slave = std::stoi(i2c_subaddr, nullptr, 16);
    } catch (const std::exception& error) {
        LR_ERROR("%s", error.what());
        return -1;
    }
    if (mipi_cam_flag == 1 || zems_flag) {
        uint8_t bytes[2] = {};
        WriteBigEndian16(bytes, value);
        if (slave < 0 || slave > kMaxSevenBitAddress ||
            GenI2CWrite(static_cast<uint8_t>(slave), 2, reg, 2, bytes) != 0) {
            LR_ERROR("Failed to write to the i2c bus: %s", std::strerror(errno));
            return -1;
        }
        return 0;
    }
    // Register 0x3000 with value 0xABCD gives {0, 0x30, 0x00, 0xAB, 0xCD}, sent by one SET_CUR
    // with no read-back.
    uint8_t packet[kApPacketSize] = {kApWrite, 0, 0, 0, 0};
    WriteBigEndian16(packet + 1, reg);
    WriteBigEndian16(packet + 3, value);
    IoctlResult result =
        LcExtensionUnitQuery(fd.get(), bridgexu::kIspRegister, UVC_SET_CUR, kApPacketSize, packet);
    if (!result.ok()) {
        LR_ERROR("Write extension fail: %s", std::strerror(result.error));
        errno = result.error;
        return -1;
    }
    return 0;
}

int LentaraCam::V4L2_Read(v4l2_control& control) {
    // The sensor sub-device is opened for each call. VIDIOC_G_CTRL fills control.value for
    // control.id, which is why `control` is taken by reference.
    UniqueFD node = OpenNode(subdev);
    if (!node) {
        LR_TRACE("%s open failed", subdev.c_str());
        return -1;
    }
    if (!SubdevIoctl(node.get(), VIDIOC_G_CTRL, &control).ok()) {
        LR_TRACE("%s ioctl failed", subdev.c_str());
        return -1;
    }
    return 0;
}

// Taken by value: the caller's control is not changed by S_CTRL.
int LentaraCam::V4L2_Write(v4l2_control control) {
    UniqueFD node = OpenNode(subdev);
    if (!node) {
        LR_TRACE("%s open failed", subdev.c_str());
        return -1;
    }
    if (!SubdevIoctl(node.get(), VIDIOC_S_CTRL, &control).ok()) {
        LR_TRACE("%s ioctl failed", subdev.c_str());
        return -1;
    }
    return 0;
}

namespace {

// Reads the transfer status until a read succeeds with the busy bits clear. A failed read says
// nothing about the block, so it never counts as idle.
bool TransferBlockIdle(LentaraCam& camera) {
    // Each poll counts only when the read succeeds and every busy bit is clear. After kStatusPolls
    // polls without that, the block is reported as not idle.
    for (int i = 0; i < kStatusPolls; ++i) {
        uint16_t status = 0;
        if (camera.UVC_AP1302_I2C_Read(ap1302::kTransferStatus, status) == 0 &&
            (status & ap1302::kBusyBits) == 0) {
            return true;
        }
    }
    return false;
}

// Writes the transfer registers in order; a transfer started over a half-written set-up would
// reach the wrong register or carry the wrong word, so the first failed write ends it.
bool IssueTransfer(LentaraCam& camera, const ap1302::TransferWords& words, LxLogSite site = {}) {
    // The registers are written in the order of kTransferRegisters, one word each.
    for (size_t i = 0; i < ap1302::kTransferWords; ++i) {
        if (camera.UVC_AP1302_I2C_Write(ap1302::kTransferRegisters[i], words[i]) != 0) {
            LR_ERROR_AT(site, "Failed to write transfer register 0x%04X",
                        ap1302::kTransferRegisters[i]);
            return false;
        }
    }
    return true;
}

}  // namespace

int LentaraCam::AdvWriteSensorRegister(uint16_t sensorId, uint16_t reg, uint16_t value) {
    // The block must be idle before the set-up is written, so that a transfer still running is not
    // disturbed.
    if (!TransferBlockIdle(*this)) {
        LR_ERROR("I2C BUS 1 Check Fail!");
        return -1;
    }
    if (!IssueTransfer(*this, ap1302::SensorWriteWords(sensorId, reg, value))) {
        return -1;
    }
    // The chip-id read only confirms that the ISP still answers after the transfer is issued. The
    // id is logged and otherwise unused.
    uint16_t ispId = 0;
    if (UVC_AP1302_I2C_Read(ap1302::kChipIdRegister, ispId) != 0) {
        LR_ERROR("Check ISP ID Fail!");
        return -1;
    }
    LR_DEBUG("ISP IS WORKING! ISP_ID:0x%04X", ispId);
    // The write counts as done only once the transfer block is idle again. The sensor register
    // itself is never read back.
    if (!TransferBlockIdle(*this)) {
        LR_ERROR("Check Status Fail!");
        return -1;
    }
    LR_DEBUG("AdvWriteSensorRegister Success. Sensor Reg=0x%04x, Data=0x%04x", reg, value);
    return 0;
}

int LentaraCam::AdvReadSensorRegister(uint16_t sensorId, uint16_t reg, uint16_t& value) {
    LR_DEBUG("sen_sid: %d, sen_addrReg: %d", sensorId, reg);
    if (!TransferBlockIdle(*this)) {
        LR_ERROR("I2C BUS 1 Check Fail!");
        return -1;
    }
    if (!IssueTransfer(*this, ap1302::SensorReadWords(sensorId, reg))) {
        return -1;
    }
    // The result register is read only after the block goes idle. Until then it may hold a value
    // from before this transfer.
    if (!TransferBlockIdle(*this)) {
        LR_ERROR("Check Status Fail!");
        return -1;
    }
    return UVC_AP1302_I2C_Read(ap1302::kTransferResult, value) == 0 ? 0 : -1;
}

int LentaraCam::I2CHeaderReadname(int bus, uint8_t slave, uint8_t regWidth, uint16_t reg,
                                  uint16_t size, uint8_t* buffer) {
    if (bus == -1 || (buffer == nullptr && size > 0)) {
        return -1;
    }
    UniqueFD node = OpenNode(BusPath(bus));
    if (!node) {
        LR_ERROR("Failed to open the bus.");
        return -1;
    }
    // I2C_SLAVE takes the address as an integer passed in the pointer argument.
    if (!RetryIoctl(node.get(), I2C_SLAVE, reinterpret_cast<void*>(uintptr_t{slave})).ok()) {
        return -1;
    }
    uint8_t address[2] = {};
    // Unlike LinuxI2CRead, the address write and the read below are two separate transfers. A
    // width-1 address is tried once, and a width-2 address up to kPlainAttempts times.
    if (regWidth == 1) {
        address[0] = static_cast<uint8_t>(reg);
        if (::write(node.get(), address, 1) != 1) {
            return -1;
        }
    } else if (regWidth == 2) {
        WriteBigEndian16(address, reg);
        bool sent = false;
        for (int attempt = 0; attempt < kPlainAttempts && !sent; ++attempt) {
            if (attempt > 0) {
                LxSleepFor(kPlainPause);
            }
            sent = ::write(node.get(), address, 2) == 2;
        }
        if (!sent) {
            return -1;
        }
    } else {
        LR_ERROR("Failed to Write the register address.");
        return -1;
    }
    // A short read counts as a failure. Each retry reads again without resending the register
    // address.
    for (int attempt = 0; attempt < kPlainAttempts; ++attempt) {
        if (attempt > 0) {
            LxSleepFor(kPlainPause);
        }
        if (::read(node.get(), buffer, size) == static_cast<ssize_t>(size)) {
            return 0;
        }
    }
    return -1;
}

namespace {

// /dev/i2c-<bus> set up for plain read()/write() with one slave: the slave chosen, then the
// plain transfers' timeout and retries; each failed step is logged for `site`, and gives an
// invalid descriptor. The bus-open message names the path for writes only.
UniqueFD OpenPlainI2cNode(int bus, int slave, bool pathInOpenMessage, LxLogSite site = {}) {
    // The steps run in order: open, select the slave, set the timeout, set the retries. The first
    // failure returns an empty descriptor.
    const std::string path = BusPath(bus);
    UniqueFD node = OpenNode(path);
    if (!node) {
        if (pathInOpenMessage) {
            LR_ERROR_AT(site, "Failed to open the bus %s.", path.c_str());
        } else {
            LR_ERROR_AT(site, "Failed to open the bus.");
        }
        return {};
    }
    if (!RetryIoctl(node.get(), I2C_SLAVE, reinterpret_cast<void*>(uintptr_t(slave))).ok()) {
        LR_ERROR_AT(site, "Failed to acquire bus access and/or talk to slave.");
        return {};
    }
    if (!I2cIoctl(node.get(), I2C_TIMEOUT, kPlainTimeout).ok()) {
        LR_ERROR_AT(site, "Failed to set timeout.");
        return {};
    }
    if (!I2cIoctl(node.get(), I2C_RETRIES, kPlainRetries).ok()) {
        LR_ERROR_AT(site, "Failed to set retry times.");
        return {};
    }
    return node;
}

}  // namespace

int LentaraCam::I2CRead(int bus, int slave, uint8_t* buffer, int length) {
    // The bounds keep the casts to uint16_t below from wrapping.
    if (bus == -1 || length < 0 || length > UINT16_MAX || slave < 0 || slave > UINT16_MAX ||
        (buffer == nullptr && length > 0)) {
        return -1;
    }
    UniqueFD node = OpenPlainI2cNode(bus, slave, false);
    if (!node) {
        return -1;
    }
    // The plain set-up is done, but the read itself goes through I2C_RDWR as one read message. Its
    // failure is printed to stdout, not logged.
    i2c_msg message{static_cast<uint16_t>(slave), I2C_M_RD, static_cast<uint16_t>(length), buffer};
    i2c_rdwr_ioctl_data transfer{&message, 1};
    IoctlResult result = I2cIoctl(node.get(), I2C_RDWR, &transfer);
    if (!result.ok()) {
        std::printf("Failed to read data: %s\n", std::strerror(result.error));
        return -1;
    }
    return 0;
}

int LentaraCam::I2CWrite(int bus, int slave, uint8_t* data, int length) {
    if (bus == -1 || length < 0 || slave < 0 || (data == nullptr && length > 0)) {
        return -1;
    }
    UniqueFD node = OpenPlainI2cNode(bus, slave, true);
    if (!node) {
        return -1;
    }
    // A failed or short write returns 1, while the earlier failures return -1. Callers that test
    // for nonzero catch both.
    if (::write(node.get(), data, static_cast<size_t>(length)) != length) {
        std::fprintf(stderr, "Failed to write data\n");
        return 1;
    }
    return 0;
}
