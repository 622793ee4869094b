/*
 * Drives an AP1302's transfer block to read and write registers of the image sensor behind it, and
 * builds that sensor's unique ID. Each sensor access waits for the block's status register to show
 * idle, then writes the transfer registers from a word set built by SensorWriteWords or
 * SensorReadWords, then waits for idle again; a read then fetches the result register.
 * GetSensorUniqueID tries the camera's version-3 bootdata header first. Only then does it go to
 * the hardware: it waits for the AP1302, wakes the sensor, finds it by chip id, sets up its OTP
 * read and reads the fuse words. All bus traffic goes through the owning camera's AP1302 register
 * operations.
 */
#include "camera/cameras/LxAP1302.h"

#include <chrono>
#include <iterator>
#include <memory>

#include <fmt/format.h>

#include "camera/formats/AP1302TransferBlock.h"
#include "camera/formats/LxBootdataHeader.h"
#include "camera/cameras/LxLentaraCamera.h"
#include "foundation/LxLogger.h"
#include "foundation/LxSleep.h"

namespace {

using namespace std::chrono_literals;

using namespace ap1302;

// Status reads per idle wait, for a write and for a read. WaitForIdle issues them back to back
// with no pause, so these bound a count of reads, not a time.
constexpr int kWriteStatusReads = 20;
constexpr int kReadStatusReads = 21;
// Up to 50 chip-id reads with a 10 ms pause between them and none before the first: at most 49
// pauses, 490 ms of waiting.
constexpr int kIspCheckAttempts = 50;
constexpr auto kIspCheckPause = 10ms;
// Up to 10 power-state reads after the wake command, 5 ms apart: at most 9 pauses, 45 ms.
constexpr int kWakeReads = 10;
constexpr auto kWakePause = 5ms;
// Waited after the wake and again after the OTP set-up, so the hardware path of GetSensorUniqueID
// sleeps at least 1000 ms.
constexpr auto kSensorSettleTime = 500ms;

constexpr uint16_t kErasedChecksum = 0xFFFF;

// Log prefixes naming the public operation a line came from; the helpers take one of them as
// `operation`.
const char* const kWriteOperation = "AP1302SensorRegisterWrite";
const char* const kReadOperation = "AP1302SensorRegisterRead";
const char* const kUniqueIdOperation = "GetSensorUniqueID";

}  // namespace

// Only keeps the pointer; no bus access happens until a public call.
LxAP1302::LxAP1302(LxLentaraCamera* camera) : m_camera(camera) {}

LxAP1302::~LxAP1302() = default;

// A reference into the camera's own info record, so it stays valid as long as the camera does.
const std::string& LxAP1302::Name() const {
    return m_camera->GetCameraInfo().deviceName;
}

bool LxAP1302::WaitForIdle(int reads, PollLog log) {
    // Busy until a read says otherwise: a transport that never answers is never idle.
    uint16_t status = kBusyBits;
    // Each pass reads once, and a failed read keeps the last status seen. With `reads` = 20 and
    // every read failing, the loop ends after 20 reads with false.
    for (int i = 0; i < reads; ++i) {
        uint16_t value = 0;
        if (m_camera->AP1302_I2C_Read(kTransferStatus, value) == 0) {
            status = value;
        }
        if (log == PollLog::BusCheck) {
            LxLogger::m_logger->debug("{}: {} I2C BUS 1 Check Addr:0x{:x}, Data:0x{:x}", Name(),
                                      kReadOperation, kTransferStatus, status);
        } else if (log == PollLog::StatusCheck) {
            LxLogger::m_logger->debug("{}: {} Check Status Addr:0x{:x}, Data:0x{:x}", Name(),
                                      kReadOperation, kTransferStatus, status);
        }
        // Idle means none of kBusyBits is set; other bits of the status word are ignored.
        if ((status & kBusyBits) == 0) {
            return true;
        }
    }
    return false;
}

bool LxAP1302::IssueTransfer(const char* operation, const ap1302::TransferWords& words) {
    // A transfer started over a half-written set-up would reach the wrong register or carry the
    // wrong word, so the first failed write ends it before the control word goes out.
    for (size_t i = 0; i < std::size(kTransferRegisters); ++i) {
        // Registers are written in the order of kTransferRegisters, word i going to register i.
        if (m_camera->AP1302I2CWrite(kTransferRegisters[i], words[i]) != 0) {
            LxLogger::m_logger->error("{}: {} Failed to write transfer register 0x{:x}", Name(),
                                      operation, kTransferRegisters[i]);
            return false;
        }
    }
    return true;
}

bool LxAP1302::IspAnswers(const char* operation) {
    uint16_t ispId = 0;
    // Only whether the chip-id read succeeds matters; the id read back is logged but never
    // compared.
    if (m_camera->AP1302_I2C_Read(kChipIdRegister, ispId) != 0) {
        LxLogger::m_logger->error("{}: {} Check ISP ID Fail!", Name(), operation);
        return false;
    }
    LxLogger::m_logger->debug("{}: {} ISP IS WORKING! ISP_ID:0x{:x}", Name(), operation, ispId);
    return true;
}

int LxAP1302::AP1302SensorRegisterWrite(uint16_t sensorId, uint16_t reg, uint16_t value) {
    // The block must be idle before its registers are rewritten.
    if (!WaitForIdle(kWriteStatusReads, PollLog::None)) {
        LxLogger::m_logger->error("{}: {} I2C BUS 1 Check Fail!", Name(), kWriteOperation);
        return -1;
    }
    // The word to write travels as the transfer's source.
    const TransferWords words = SensorWriteWords(sensorId, reg, value);
    if (!IssueTransfer(kWriteOperation, words)) {
        return -1;
    }
    // Waiting again means a 0 return reports a transfer the block has finished, not just one it
    // has started.
    if (!WaitForIdle(kWriteStatusReads, PollLog::None)) {
        LxLogger::m_logger->error("{}: {} Check Status Fail!", Name(), kWriteOperation);
        return -1;
    }
    LxLogger::m_logger->debug(
        "{}: {} AdvWriteSensorRegister Success. Sensor Reg=0x{:x}, Data=0x{:x}", Name(),
        kWriteOperation, reg, value);
    return 0;
}

int LxAP1302::AP1302SensorRegisterRead(uint16_t sensorId, uint16_t reg, uint16_t& value) {
    LxLogger::m_logger->debug("{}: {} Sen_SID:0x{:x}, Sen_AddrReg:0x{:x}", Name(), kReadOperation,
                              sensorId, reg);
    // A read checks that the AP1302 answers before the idle poll and again after issuing the
    // transfer; a write does neither.
    if (!IspAnswers(kReadOperation)) {
        return -1;
    }
    if (!WaitForIdle(kReadStatusReads, PollLog::BusCheck)) {
        LxLogger::m_logger->error("{}: {} I2C BUS 1 Check Fail!", Name(), kReadOperation);
        return -1;
    }
    const TransferWords words = SensorReadWords(sensorId, reg);
    if (!IssueTransfer(kReadOperation, words) || !IspAnswers(kReadOperation)) {
        return -1;
    }
    if (!WaitForIdle(kReadStatusReads, PollLog::StatusCheck)) {
        LxLogger::m_logger->error("{}: {} Check Status Fail!", Name(), kReadOperation);
        return -1;
    }
    uint16_t word = 0;
    // The result register is read only once the block is idle again. On any failure `value` keeps
    // what the caller passed.
    if (m_camera->AP1302_I2C_Read(kTransferResult, word) != 0) {
        LxLogger::m_logger->error("{}: {} Failed to read the transferred word", Name(),
                                  kReadOperation);
        return -1;
    }
    value = word;
    return 0;
}

bool LxAP1302::HeaderFuseId(std::string& id) {
    uint8_t version = 0;
    // A failed version read and any version other than 3 both send the caller on to the hardware
    // path.
    if (m_camera->GetHeaderVersion(version) != 0 || version != 3) {
        return false;
    }
    LxLogger::m_logger->debug("{}: {} Check Header V3 SUCCESS!", Name(), kUniqueIdOperation);
    auto header = std::make_unique<LxHeaderV3>();
    // A header that reads back but whose fixed checksum equals kErasedChecksum is treated as
    // holding no ID.
    if (m_camera->GetBootdataHeaderV3(header) == 0 && header->fixChecksum != kErasedChecksum) {
        std::string text;
        // Each byte becomes two uppercase hex digits in array order: bytes 0x0A then 0xFF give
        // "0AFF".
        for (uint8_t byte : header->sensorFuseId) {
            fmt::format_to(std::back_inserter(text), "{:02X}", byte);
        }
        LxLogger::m_logger->debug("{}: {} Get Header V3 Fuse ID: {}", Name(), kUniqueIdOperation,
                                  text);
        id = text;
        return true;
    }
    // Reached both when the header read fails and when the checksum is erased; the logged checksum
    // is whatever the record holds at that point.
    LxLogger::m_logger->warn("{}: {} Check Header V3 Fix Checksum Fail: 0x{:x}", Name(),
                             kUniqueIdOperation, header->fixChecksum.value());
    return false;
}

void LxAP1302::WakeSensor() {
    uint16_t power = 0;
    // Nothing is written when the power state cannot be read or the standby bit is already clear.
    if (m_camera->AP1302_I2C_Read(kPowerState, power) != 0 || (power & kStandbyBit) == 0) {
        return;
    }
    // The write's result is not checked; the poll below is what shows whether the sensor woke.
    m_camera->AP1302I2CWrite(kPowerState, kWakeCommand);
    for (int i = 0; i < kWakeReads; ++i) {
        if (i > 0) {
            LxSleepFor(kWakePause);
        }
        uint16_t state = 0;
        if (m_camera->AP1302_I2C_Read(kPowerState, state) == 0 && (state & kStandbyBit) == 0) {
            LxLogger::m_logger->info("{}: {} Wake Sensor Up Success!", Name(), kUniqueIdOperation);
            return;
        }
    }
    // The sensor may still answer; the chip-id search below decides.
    LxLogger::m_logger->error("{}: {} Wake Sensor Up Fail!", Name(), kUniqueIdOperation);
}

int LxAP1302::GetSensorUniqueID(std::string& id) {
    // A header ID ends the call before any bus access or sleep.
    if (HeaderFuseId(id)) {
        return 0;
    }
    LxLogger::m_logger->debug("{}: {} Continue to read UID from sensor...", Name(),
                              kUniqueIdOperation);

    uint16_t ispId = 0;
    bool ispAnswered = false;
    // The loop stops at the first successful read. The id value is not checked, only that the
    // AP1302 answered.
    for (int i = 0; i < kIspCheckAttempts && !ispAnswered; ++i) {
        if (i > 0) {
            LxSleepFor(kIspCheckPause);
        }
        ispAnswered = m_camera->AP1302_I2C_Read(kChipIdRegister, ispId) == 0;
    }
    if (!ispAnswered) {
        LxLogger::m_logger->error("{}: {} Check ISP ID Fail!", Name(), kUniqueIdOperation);
        return -1;
    }
    LxLogger::m_logger->debug("{}: {} Check ISP ID Success! ISP ID: 0x{:x}", Name(),
                              kUniqueIdOperation, ispId);

    std::string usbVersion;
    m_camera->GetUSBFirmwareVersion(usbVersion);  // for the log only; empty without a bridge
    LxLogger::m_logger->debug("{}: {} Get USB FW Ver: {}", Name(), kUniqueIdOperation, usbVersion);

    WakeSensor();
    LxSleepFor(kSensorSettleTime);

    uint16_t sensorId = 0;
    uint16_t chipId = 0;
    // Addresses are tried in the order of kSensorAddresses, and the first one that reads a nonzero
    // chip id is used.
    for (uint16_t address : kSensorAddresses) {
        uint16_t value = 0;
        // A bus address where nobody answers reads back 0.
        if (AP1302SensorRegisterRead(address, kSensorChipIdRegister, value) == 0 && value != 0) {
            sensorId = address;
            chipId = value;
            break;
        }
    }
    if (sensorId == 0) {
        LxLogger::m_logger->error("{}: {} Check Sensor SID Fail!", Name(), kUniqueIdOperation);
        return -1;
    }
    // The fuse words' base register depends on the chip id found, so sensors with different chip
    // ids have their IDs read from different addresses.
    const uint16_t fuseBase = FuseBase(chipId);

    // Without the OTP read set up the fuse registers hold no ID, so a failed set-up fails the
    // read instead of reporting whatever they hold.
    if (AP1302SensorRegisterWrite(sensorId, kOtpControl, kOtpControlValue) != 0 ||
        AP1302SensorRegisterWrite(sensorId, kOtpTrigger, kOtpTriggerValue) != 0) {
        LxLogger::m_logger->error("{}: {} Failed to set up the OTP read", Name(),
                                  kUniqueIdOperation);
        return -1;
    }
    LxSleepFor(kSensorSettleTime);

    uint16_t words[kFuseWords] = {};
    // Fuse registers are 16 bits wide and two addresses apart, so word i is read at fuseBase +
    // 2*i; with a base B, word 3 comes from B + 6.
    for (int i = 0; i < kFuseWords; ++i) {
        if (AP1302SensorRegisterRead(sensorId, static_cast<uint16_t>(fuseBase + 2 * i), words[i]) !=
            0) {
            LxLogger::m_logger->error("{}: {} Read FuseID[{}] Fail", Name(), kUniqueIdOperation, i);
            return -1;
        }
    }
    // The word at the highest address comes first.
    std::string text;
    // Each word gives four uppercase hex digits. With only words[0] = 0x1234 and words[1] =
    // 0xABCD, the text would be "ABCD1234".
    for (int i = kFuseWords - 1; i >= 0; --i) {
        fmt::format_to(std::back_inserter(text), "{:04X}", words[i]);
    }
    LxLogger::m_logger->debug("{}: {} GetUniqueSensorID Success! Sensor UID = {}", Name(),
                              kUniqueIdOperation, text);
    // `id` is written only here and in HeaderFuseId, so every -1 return leaves it as the caller
    // passed it.
    id = text;
    return 0;
}
