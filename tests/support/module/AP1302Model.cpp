/*
 * Simulates the AP1302 register space and the image sensor behind it, both built on RegisterFile
 * storage. AP1302Model::Read and Write hold the lock, store or load bytes, and run hooks whenever
 * an access covers the power-state, transfer-control or reset-request word. A transfer started by
 * a control write is kept in m_pending and carried out against the module's Space::Sensor space
 * only after the configured number of status reads. The power-state standby bit changes only
 * through SetStandby or the wake countdown driven by power-state reads. ImageSensorModel copies
 * its fuse words into registers when the OTP trigger sequence is written.
 */
#include "AP1302Model.h"

namespace sim {

namespace {

constexpr uint16_t kIdleMask = 0x0007;  // the low three bits of the status: set while running
constexpr uint16_t kWriteDestination = 0xF300;
constexpr uint16_t kReadSource = 0x0300;
constexpr uint16_t kResetTimestampBit = 0x0100;
constexpr uint16_t kResetFrameCountBit = 0x0200;

constexpr uint16_t kOtpControl = 0x304C;
constexpr uint16_t kOtpControlValue = 0x0100;
constexpr uint16_t kOtpTrigger = 0x304A;
constexpr uint16_t kOtpTriggerValue = 0x0210;
constexpr uint16_t kSensorChipId = 0x3000;

// Whether the access [address, address + length) covers all of the 16-bit register `reg`.
bool Covers(uint32_t address, size_t length, uint16_t reg) {
    // A register counts only when both of its bytes fall inside the access: address 0x60AC with
    // length 2 covers 0x60AC, but address 0x60AD with length 1 does not.
    return address <= reg && reg + 2u <= address + length;
}

}  // namespace

AP1302Model::AP1302Model(CameraModule& module) : RegisterFile("AP1302 model"), m_module(module) {}

int AP1302Model::Read(uint32_t address, uint8_t* out, size_t length) {
    auto lock = Lock();
    // The hooks run before Load, so the bytes handed back already show this read's countdown step;
    // a read spanning both registers advances both.
    if (Covers(address, length, ap1302::kTransferControl)) {
        OnStatusRead();
    }
    if (Covers(address, length, ap1302::kPowerState)) {
        OnPowerStateRead();
    }
    Load(address, out, length);
    return 0;
}

int AP1302Model::Write(uint32_t address, const uint8_t* data, size_t length) {
    auto lock = Lock();
    // The standby bit is captured before Store and put back after the hooks, so whatever the host
    // writes to the power state leaves that bit as it was.
    const uint16_t standby = Get16(ap1302::kPowerState) & ap1302::kStandbyBit;
    Store(address, data, length);
    // Each hook sees the word as just stored, so a single write covering several of these
    // registers triggers each of them, in this order.
    for (uint16_t reg : {ap1302::kPowerState, ap1302::kTransferControl, ap1302::kResetRequests}) {
        if (Covers(address, length, reg)) {
            OnWordWritten(reg, Get16(reg));
        }
    }
    // The standby bit is the sensor's state, not the host's to write.
    uint16_t power = Get16(ap1302::kPowerState);
    Set16(ap1302::kPowerState, static_cast<uint16_t>((power & ~ap1302::kStandbyBit) | standby));
    // A stuck status overrides any host write to the control register, including the write that
    // started a transfer.
    if (m_statusStuck) {
        Set16(ap1302::kTransferControl, m_stuckStatus);
    }
    return 0;
}

void AP1302Model::OnWordWritten(uint16_t reg, uint16_t value) {
    switch (reg) {
        case ap1302::kPowerState:
            // A wake write arms the countdown that OnPowerStateRead runs; the standby bit itself
            // is cleared only once enough power-state reads have passed.
            if (value == ap1302::kWake && (Get16(reg) & ap1302::kStandbyBit) != 0) {
                m_waking = true;
                m_wakeReadsLeft = m_wakeAfterReads;
            }
            break;
        case ap1302::kTransferControl:
            // A start while a transfer runs is lost, as the block ignores it.
            if (!m_pending.active &&
                (value == ap1302::kSensorWrite || value == ap1302::kSensorRead)) {
                // The control word stays stored as written, low bits set, so until OnStatusRead
                // finishes the transfer the host reads it back as running. With the default busy
                // count of 2, writing 0x0301 reads back 0x0301 twice, and then 0x0300.
                m_pending = {true, value, m_busyReads};
            }
            break;
        case ap1302::kResetRequests:
            if ((value & kResetTimestampBit) != 0) {
                const uint8_t zero[8] = {};
                Store(ap1302::kTimestamp, zero, sizeof(zero));
            }
            if ((value & kResetFrameCountBit) != 0) {
                Set16(ap1302::kFrameCount, 0);
            }
            // Only the two reset bits are dropped from the stored word; any other bits the host
            // wrote remain.
            Set16(reg, static_cast<uint16_t>(value & ~(kResetTimestampBit | kResetFrameCountBit)));
            break;
        default:
            break;
    }
}

void AP1302Model::OnStatusRead() {
    if (m_statusStuck) {
        Set16(ap1302::kTransferControl, m_stuckStatus);
        return;
    }
    if (!m_pending.active) {
        return;
    }
    // Each status read first spends one busy read, re-showing the control word; the read that
    // finds none left carries the transfer out and clears the low three bits.
    if (m_pending.readsLeft > 0) {
        --m_pending.readsLeft;
        Set16(ap1302::kTransferControl, m_pending.control);
        return;
    }
    CarryOut(m_pending.control);
    Set16(ap1302::kTransferControl, static_cast<uint16_t>(m_pending.control & ~kIdleMask));
    m_pending.active = false;
}

void AP1302Model::OnPowerStateRead() {
    if (!m_waking) {
        return;
    }
    if (m_wakeReadsLeft > 0) {
        --m_wakeReadsLeft;
        return;
    }
    Set16(ap1302::kPowerState,
          static_cast<uint16_t>(Get16(ap1302::kPowerState) & ~ap1302::kStandbyBit));
    m_waking = false;
}

// Address 0 never matches, so setting the sensor address to 0 makes every transfer find no sensor.
RegisterSpace* AP1302Model::SensorAt(uint8_t address) {
    if (address == 0 || address != m_sensorAddress ||
        (Get16(ap1302::kPowerState) & ap1302::kStandbyBit) != 0) {
        return nullptr;
    }
    return &m_module.SpaceFor(Space::Sensor);
}

void AP1302Model::CarryOut(uint16_t control) {
    // Only 2-byte transfers (size high word 0, size low word 2) have any effect; any other size
    // completes with nothing moved and no count taken.
    if (Get16(ap1302::kTransferSizeHigh) != 0 || Get16(ap1302::kTransferSizeLow) != 2) {
        return;
    }
    if (control == ap1302::kSensorWrite) {
        const uint16_t destination = Get16(ap1302::kTransferDestinationHigh);
        // The destination high word's low byte is the sensor bus address and its high byte must be
        // 0xF3. The count below rises even when no sensor answers.
        if ((destination & 0xFF00) != kWriteDestination) {
            return;
        }
        ++m_sensorWrites;
        RegisterSpace* sensor = SensorAt(static_cast<uint8_t>(destination));
        if (sensor != nullptr) {
            const uint16_t value = Get16(ap1302::kTransferSourceLow);
            // The sensor receives the word big-endian: the high byte first.
            const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8),
                                      static_cast<uint8_t>(value)};
            sensor->Write(Get16(ap1302::kTransferDestinationLow), bytes, 2);
        }
        return;
    }
    const uint16_t source = Get16(ap1302::kTransferSourceHigh);
    if ((source & 0xFF00) != kReadSource || Get16(ap1302::kTransferDestinationHigh) != 0) {
        return;
    }
    ++m_sensorReads;
    uint8_t bytes[2] = {0, 0};  // nobody drives the bus: the word reads 0
    RegisterSpace* sensor = SensorAt(static_cast<uint8_t>(source));
    if (sensor != nullptr && sensor->Read(Get16(ap1302::kTransferSourceLow), bytes, 2) != 0) {
        bytes[0] = bytes[1] = 0;
    }
    // The result lands through Store in this model's own storage at the destination low word, so
    // no write hooks run for it.
    Store(Get16(ap1302::kTransferDestinationLow), bytes, 2);
}

void AP1302Model::SetSensorAddress(uint8_t address) {
    auto lock = Lock();
    m_sensorAddress = address;
}

void AP1302Model::SetBusyReads(unsigned reads) {
    auto lock = Lock();
    m_busyReads = reads;
}

void AP1302Model::StickStatus(uint16_t status) {
    auto lock = Lock();
    m_statusStuck = true;
    m_stuckStatus = status;
    // The stuck value is written at once, so the next read shows it even before any status hook
    // runs.
    Set16(ap1302::kTransferControl, status);
}

void AP1302Model::SetStandby(bool standby) {
    auto lock = Lock();
    uint16_t power = static_cast<uint16_t>(Get16(ap1302::kPowerState) & ~ap1302::kStandbyBit);
    Set16(ap1302::kPowerState,
          standby ? static_cast<uint16_t>(power | ap1302::kStandbyBit) : power);
    // Setting standby directly cancels any wake countdown in progress.
    m_waking = false;
}

bool AP1302Model::Standby() const {
    auto lock = Lock();
    return (Get16(ap1302::kPowerState) & ap1302::kStandbyBit) != 0;
}

void AP1302Model::SetWakeAfterReads(unsigned reads) {
    auto lock = Lock();
    m_wakeAfterReads = reads;
}

unsigned AP1302Model::SensorWrites() const {
    auto lock = Lock();
    return m_sensorWrites;
}

unsigned AP1302Model::SensorReads() const {
    auto lock = Lock();
    return m_sensorReads;
}

ImageSensorModel::ImageSensorModel(uint16_t chipId, uint16_t fuseBase)
    : RegisterFile("image sensor model"), m_fuseBase(fuseBase) {
    Set16(kSensorChipId, chipId);
}

int ImageSensorModel::Write(uint32_t address, const uint8_t* data, size_t length) {
    auto lock = Lock();
    Store(address, data, length);
    // Fuse words appear only when this access covers the trigger register and both OTP registers
    // hold their set-up values. Writing the control register after the trigger does nothing.
    if (Covers(address, length, kOtpTrigger) && Get16(kOtpControl) == kOtpControlValue &&
        Get16(kOtpTrigger) == kOtpTriggerValue) {
        m_otpLoaded = true;
        for (size_t i = 0; i < m_fuseWords.size(); ++i) {
            const uint8_t bytes[2] = {static_cast<uint8_t>(m_fuseWords[i] >> 8),
                                      static_cast<uint8_t>(m_fuseWords[i])};
            // Word i goes big-endian at fuse base + 2·i: with a fuse base of 0x34C0, word 1 lands
            // at 0x34C2. The words are copied at the moment of the trigger, so a later
            // SetFuseWords shows only after the next trigger.
            Store(static_cast<uint32_t>(m_fuseBase + 2 * i), bytes, 2);
        }
    }
    return 0;
}

void ImageSensorModel::SetFuseWords(const std::array<uint16_t, 8>& words) {
    auto lock = Lock();
    m_fuseWords = words;
}

bool ImageSensorModel::OtpLoaded() const {
    auto lock = Lock();
    return m_otpLoaded;
}

AP1302Model& PlugAP1302(CameraModule& module) {
    // The chip id is read from the plain space before Plug replaces it; no other preset of that
    // space reaches the model.
    const uint16_t chipId = module.Ap1302().Get16(ap1302::kChipId);
    auto model = std::make_unique<AP1302Model>(module);
    model->Set16(ap1302::kChipId, chipId);
    return module.Plug(Space::Ap1302, std::move(model));
}

ImageSensorModel& PlugImageSensor(CameraModule& module, uint16_t chipId, uint16_t fuseBase) {
    return module.Plug(Space::Sensor, std::make_unique<ImageSensorModel>(chipId, fuseBase));
}

}  // namespace sim
