// The AP1302's sensor transfer block and the registers around it: how one 16-bit word travels
// between the AP1302 and the image sensor's own bus (registers 0x60A0-0x60AC), and where the
// sensors keep their chip id and one-time-programmable fuse words. Pure layout, no I/O; shared
// by the current interface's AP1302 accessor and the legacy interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ap1302 {

constexpr uint16_t kChipIdRegister = 0x0000;
constexpr uint16_t kPowerState = 0x601A;
constexpr uint16_t kStandbyBit = 0x0200;  // of the power state: the sensor is in standby
constexpr uint16_t kWakeCommand = 0x0380;
constexpr uint16_t kTransferStatus = 0x60AC;
constexpr uint16_t kTransferResult = 0x60A4;  // where a word read from the sensor lands
constexpr uint16_t kBusyBits = 0x0007;        // of the status: all clear when the block is idle

// The transfer registers in the order a transfer is set up: size (high, low), source (high,
// low), destination (high, low), and last the control word that starts it.
constexpr size_t kTransferWords = 7;
constexpr std::array<uint16_t, kTransferWords> kTransferRegisters = {0x60A8, 0x60AA, 0x60A0, 0x60A2,
                                                                     0x60A4, 0x60A6, 0x60AC};
using TransferWords = std::array<uint16_t, kTransferWords>;

constexpr uint16_t kTransferSize = 2;
constexpr uint16_t kStartSensorWrite = 0x0301;
constexpr uint16_t kStartSensorRead = 0x6032;
constexpr uint16_t kWriteDestinationTag = 0xF300;  // OR the sensor's bus address
constexpr uint16_t kReadSourceTag = 0x0300;        // OR the sensor's bus address

// The words of kTransferRegisters that write `value` to sensor register `reg` (the word travels
// as the transfer's source).
constexpr TransferWords SensorWriteWords(uint16_t sensorId, uint16_t reg, uint16_t value) {
    return {0,   kTransferSize,    0, value, static_cast<uint16_t>(sensorId | kWriteDestinationTag),
            reg, kStartSensorWrite};
}

// The words that copy sensor register `reg` into kTransferResult.
constexpr TransferWords SensorReadWords(uint16_t sensorId, uint16_t reg) {
    return {0,
            kTransferSize,
            static_cast<uint16_t>(sensorId | kReadSourceTag),
            reg,
            0,
            kTransferResult,
            kStartSensorRead};
}

// Bus addresses where the kit's sensors answer, in the order they are tried.
constexpr std::array<uint16_t, 3> kSensorAddresses = {0x20, 0x6C, 0x6E};
constexpr uint16_t kSensorChipIdRegister = 0x3000;
// Setting up an OTP read brings the fuse words out.
constexpr uint16_t kOtpControl = 0x304C;
constexpr uint16_t kOtpControlValue = 0x0100;
constexpr uint16_t kOtpTrigger = 0x304A;
constexpr uint16_t kOtpTriggerValue = 0x0210;
constexpr int kFuseWords = 8;

// Sensors whose fuse words sit at 0x34C0; every other one keeps them at 0x3800.
constexpr uint16_t kLowFuseBase = 0x34C0;
constexpr uint16_t kDefaultFuseBase = 0x3800;
constexpr uint16_t FuseBase(uint16_t chipId) {
    return (chipId == 0x0F56 || chipId == 0x2557) ? kLowFuseBase : kDefaultFuseBase;
}

}  // namespace ap1302
