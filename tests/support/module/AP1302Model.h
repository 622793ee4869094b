// The simulated AP1302 and the image sensor behind it: register spaces with the behaviour the
// host relies on, plugged into a CameraModule's roles so that every route (selector 5, the I2C
// tunnel, the MCU's pass-through, the MIPI bus) reaches them.
//
//   auto& isp = sim::PlugAP1302(module);              // Space::Ap1302
//   auto& sensor = sim::PlugImageSensor(module, 0x2557, 0x34C0);  // Space::Sensor
//   isp.SetSensorAddress(0x6C);
//   sensor.SetFuseWords({...});
//   isp.SetStandby(true);
//
// AP1302 registers with behaviour (16-bit, big-endian; every other address is plain storage):
//   0x0000  chip id (0x1302, carried over from the plain space)
//   0x0002  frame counter: its high byte
//   0x601A  power state: bit 9 set while the sensor is in standby (the device's state: writes do
//           not change it); writing 0x0380 wakes the sensor, which shows after the number of
//           reads SetWakeAfterReads gives
//   0x60A0-0x60AA  transfer source, destination and size (high word, low word each)
//   0x60AC  transfer control: writing 0x0301 (sensor write) or 0x6032 (sensor read) starts a
//           transfer; reads show the control word (low three bits set) while it runs, and the
//           word with those bits clear once it is done. The transfer is carried out at that
//           moment, so a host that does not wait finds 0x60A4 unchanged.
//   0x6126  reset requests: bit 8 clears the timestamp, bit 9 the frame counter; both bits
//           clear themselves
//   0x6128  timestamp, 8 bytes: signed 32-bit seconds, 32-bit fraction
//
// A sensor write: source low word = the value, destination = 0xF3ss:register (ss the sensor's
// bus address). A sensor read: source = 0x03ss:register, destination low word 0x60A4, where the
// word lands. A transfer to a bus address where no sensor answers, or to a sensor in standby,
// completes without effect (a read gives 0).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "CameraModule.h"
#include "RegisterSpace.h"

namespace sim {

namespace ap1302 {
constexpr uint16_t kChipId = 0x0000;
constexpr uint16_t kFrameCount = 0x0002;
constexpr uint16_t kPowerState = 0x601A;
constexpr uint16_t kStandbyBit = 0x0200;
constexpr uint16_t kWake = 0x0380;
constexpr uint16_t kTransferSourceHigh = 0x60A0;
constexpr uint16_t kTransferSourceLow = 0x60A2;
constexpr uint16_t kTransferDestinationHigh = 0x60A4;
constexpr uint16_t kTransferDestinationLow = 0x60A6;
constexpr uint16_t kTransferSizeHigh = 0x60A8;
constexpr uint16_t kTransferSizeLow = 0x60AA;
constexpr uint16_t kTransferControl = 0x60AC;
constexpr uint16_t kSensorWrite = 0x0301;
constexpr uint16_t kSensorRead = 0x6032;
constexpr uint16_t kResetRequests = 0x6126;
constexpr uint16_t kTimestamp = 0x6128;
}  // namespace ap1302

class AP1302Model : public RegisterFile {
public:
    // `module`: where the sensor space (Space::Sensor) is looked up at each transfer.
    explicit AP1302Model(CameraModule& module);

    int Read(uint32_t address, uint8_t* out, size_t length) override;
    int Write(uint32_t address, const uint8_t* data, size_t length) override;

    // The bus address (the `sensorId` of the host's calls) where the sensor answers; 0x20 at
    // first. 0 takes the sensor off the bus.
    void SetSensorAddress(uint8_t address);
    // Reads of 0x60AC that still show a started transfer as running (2 at first).
    void SetBusyReads(unsigned reads);
    // The status register keeps showing `status` whatever is written, as a hung block.
    void StickStatus(uint16_t status);
    void SetStandby(bool standby);
    bool Standby() const;
    // Reads of 0x601A after the wake write that still show standby (0 at first; a large number
    // keeps the sensor asleep).
    void SetWakeAfterReads(unsigned reads);
    // Transfers carried out, by kind.
    unsigned SensorWrites() const;
    unsigned SensorReads() const;

private:
    struct Pending {
        bool active = false;
        uint16_t control = 0;
        unsigned readsLeft = 0;
    };
    void OnWordWritten(uint16_t reg, uint16_t value);
    void OnStatusRead();
    void OnPowerStateRead();
    void CarryOut(uint16_t control);
    RegisterSpace* SensorAt(uint8_t address);

    CameraModule& m_module;
    uint8_t m_sensorAddress = 0x20;
    unsigned m_busyReads = 2;
    bool m_statusStuck = false;
    uint16_t m_stuckStatus = 0;
    Pending m_pending;
    bool m_waking = false;
    unsigned m_wakeReadsLeft = 0;
    unsigned m_wakeAfterReads = 0;
    unsigned m_sensorWrites = 0;
    unsigned m_sensorReads = 0;
};

// An image sensor with one-time-programmable fuse words: its chip id at 0x3000, and eight
// 16-bit fuse words that appear at its fuse base only once the host has set up an OTP read
// (0x304C = 0x0100, then 0x304A = 0x0210); before that the fuse registers read 0.
class ImageSensorModel : public RegisterFile {
public:
    ImageSensorModel(uint16_t chipId, uint16_t fuseBase);

    int Write(uint32_t address, const uint8_t* data, size_t length) override;

    // The words the next OTP read set-up brings out, fuse base first.
    void SetFuseWords(const std::array<uint16_t, 8>& words);
    bool OtpLoaded() const;

private:
    uint16_t m_fuseBase;
    std::array<uint16_t, 8> m_fuseWords{};
    bool m_otpLoaded = false;
};

// Replace the module's plain AP1302 registers and sensor by the models (the chip id of the plain
// AP1302 space is carried over, other presets are not).
AP1302Model& PlugAP1302(CameraModule& module);
ImageSensorModel& PlugImageSensor(CameraModule& module, uint16_t chipId, uint16_t fuseBase);

}  // namespace sim
