// Sensor access through a module's AP1302. The host never talks to the image sensor directly:
// the AP1302's transfer block (registers 0x60A0-0x60AC) copies one 16-bit word between the
// AP1302 and the sensor's own two-wire bus. The accessor also finds the sensor's unique (fuse)
// ID, in the module's version-3 bootdata header or in the sensor's one-time-programmable words.
//
// It uses only its camera's own operations (AP1302_I2C_Read, AP1302I2CWrite, GetHeaderVersion,
// GetBootdataHeaderV3, GetUSBFirmwareVersion), so it works unchanged on every module family that
// implements them. Calls block the calling thread; the transfer block is one hardware resource,
// so calls on one camera must not overlap.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class LxLentaraCamera;

class LxAP1302 {
public:
    // `camera` owns the accessor and outlives it (not owned here).
    explicit LxAP1302(LxLentaraCamera* camera);
    virtual ~LxAP1302();
    LxAP1302(const LxAP1302&) = delete;
    LxAP1302& operator=(const LxAP1302&) = delete;

    // A sensor register of the sensor at bus address `sensorId`. 0, or -1 when the block does
    // not become idle, the AP1302 does not answer or a transfer register cannot be written;
    // `value` is written only on success.
    int AP1302SensorRegisterWrite(uint16_t sensorId, uint16_t reg, uint16_t value);
    int AP1302SensorRegisterRead(uint16_t sensorId, uint16_t reg, uint16_t& value);

    // The sensor's unique ID as 32 uppercase hexadecimal digits: from a version-3 header whose
    // fixed checksum is set, else read from the sensor (which takes at least a second: the
    // sensor is woken and its OTP read set up, each followed by a settle time). -1 with `id`
    // unchanged on failure.
    int GetSensorUniqueID(std::string& id);

private:
    // Which debug line each status read of a poll logs.
    enum class PollLog { None, BusCheck, StatusCheck };
    // Polls the status register up to `reads` times; true once a read succeeds and shows the
    // block idle.
    bool WaitForIdle(int reads, PollLog log);
    // Writes the transfer registers in order; false at the first write that fails.
    bool IssueTransfer(const char* operation, const std::array<uint16_t, 7>& words);
    bool IspAnswers(const char* operation);
    // The fuse ID of a version-3 header with its fixed checksum set.
    bool HeaderFuseId(std::string& id);
    // Wakes a sensor in standby; a sensor that stays asleep is logged, not fatal.
    void WakeSensor();
    const std::string& Name() const;

    LxLentaraCamera* m_camera;
};
