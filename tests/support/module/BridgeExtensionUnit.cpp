/*
 * Answers the video node's extension-unit queries for the simulated bridge. HandleQuery first
 * takes a planned fault from the injector, then checks the unit. Dispatch then either hands the
 * selector to a test's handler or checks its direction and size before running it. Fixed readouts
 * are copied from stored arrays. The AP1302 selector and the I2C tunnel turn a SET_CUR block into
 * messages on the module's bus and keep what a read returned for the next GET_CUR, while one-byte
 * commands bump counters or call the handlers the module installed. Every query, failed or not, is
 * appended to the log under the part's lock.
 */
#include "BridgeExtensionUnit.h"

#include <algorithm>
#include <cerrno>

#include <linux/i2c.h>
#include <linux/usb/video.h>

namespace sim {

namespace {

// First byte of an AP1302 selector block: 0x00 sends bytes 1-4 as a write, 0x01 reads two bytes.
constexpr uint8_t kIspWrite = 0x00;
constexpr uint8_t kIspRead = 0x01;

// Fixed size and allowed directions of a built-in selector; Dispatch refuses a query whose size or
// direction differs.
struct SelectorShape {
    uint16_t size;  // 0: the tunnel block size
    bool get;
    bool set;
};

bool ShapeOf(uint8_t selector, SelectorShape& shape) {
    switch (selector) {
        case xu::kFirmwareVersion:
            shape = {4, true, false};
            return true;
        case xu::kSensorId:
            shape = {16, true, false};
            return true;
        case xu::kFrameInfo:
            shape = {8, true, false};
            return true;
        case xu::kProgramMode:
        case xu::kReset:
        case xu::kProfileFlag:
        case xu::kLoaderMode:
            shape = {1, false, true};
            return true;
        case xu::kIspRegister:
            shape = {5, true, true};
            return true;
        case xu::kI2cTunnel:
            shape = {0, true, true};
            return true;
        default:
            return false;
    }
}

}  // namespace

BridgeExtensionUnit::BridgeExtensionUnit(I2cBus& bus, bool zemsModule)
    : m_bus(bus), m_zemsModule(zemsModule) {
    // The injector starts on the part's own mutex so planned faults and the part's state are
    // guarded by one lock; ShareLock moves both together.
    m_faults.ShareLock(SharedMutex());
}

void BridgeExtensionUnit::ShareLock(std::shared_ptr<std::recursive_mutex> mutex) {
    m_faults.ShareLock(mutex);
    ModulePart::ShareLock(std::move(mutex));
}

int BridgeExtensionUnit::HandleQuery(uint8_t unit, uint8_t selector, uint8_t query, uint16_t size,
                                     uint8_t* data) {
    auto lock = Lock();
    ExtensionUnitTransfer entry{unit, selector, query, {}, 0, false};
    // SET_CUR data is captured before dispatch, so the log shows what the host sent even when the
    // query fails.
    if (query == UVC_SET_CUR) {
        entry.data.assign(data, data + size);
    }
    // A non-zero value from the injector fails the query with that errno before the unit check,
    // and the bridge then does nothing.
    entry.result = m_faults.Next();
    entry.injected = entry.result != 0;
    if (!entry.injected) {
        entry.result = unit != xu::kUnit ? ENOENT : Dispatch(selector, query, size, data);
    }
    // GET_CUR data is logged only on success, after the handler filled it; a failed read logs no
    // bytes.
    if (query != UVC_SET_CUR && entry.result == 0) {
        entry.data.assign(data, data + size);
    }
    m_log.push_back(std::move(entry));
    return m_log.back().result;
}

int BridgeExtensionUnit::Dispatch(uint8_t selector, uint8_t query, uint16_t size, uint8_t* data) {
    // A test's selector handler takes over before the shape checks, so it sees any query code and
    // any size.
    auto handler = m_handlers.find(selector);
    if (handler != m_handlers.end()) {
        return handler->second(query, data, size);
    }
    SelectorShape shape{};
    if (!ShapeOf(selector, shape)) {
        return ENOENT;
    }
    // Checks run in this order: unknown selector ENOENT, other query codes EINVAL, wrong direction
    // EBADRQC, wrong size ENOBUFS. For example, a 4-byte GET_CUR on the AP1302 selector gets
    // ENOBUFS.
    if (query != UVC_SET_CUR && query != UVC_GET_CUR) {
        return EINVAL;
    }
    if ((query == UVC_SET_CUR && !shape.set) || (query == UVC_GET_CUR && !shape.get)) {
        return EBADRQC;
    }
    if (size != (shape.size == 0 ? TunnelSize() : shape.size)) {
        return ENOBUFS;
    }
    switch (selector) {
        case xu::kFirmwareVersion:
            std::copy(m_firmwareVersion.begin(), m_firmwareVersion.end(), data);
            return 0;
        case xu::kSensorId:
            std::copy(m_sensorId.begin(), m_sensorId.end(), data);
            return 0;
        case xu::kFrameInfo:
            std::copy(m_frameInfo.begin(), m_frameInfo.end(), data);
            return 0;
        case xu::kIspRegister:
            return IspRegister(query, data);
        case xu::kI2cTunnel:
            return Tunnel(query, size, data);
        default:
            return OneByteCommand(selector, data[0]);
    }
}

int BridgeExtensionUnit::IspRegister(uint8_t query, uint8_t* data) {
    // GET_CUR returns the last read's answer; a write leaves it unchanged, and before any read it
    // is all zero.
    if (query == UVC_GET_CUR) {
        std::copy(m_ispAnswer.begin(), m_ispAnswer.end(), data);
        return 0;
    }
    std::vector<I2cMessage> messages;
    if (data[0] == kIspWrite) {
        // Bytes 1-4 go out unchanged as a single I2C write.
        messages.push_back({m_ispAddress, 0, {data[1], data[2], data[3], data[4]}});
    } else if (data[0] == kIspRead) {
        // A read writes the two address bytes, then reads two bytes in a second message of the
        // same transfer.
        messages.push_back({m_ispAddress, 0, {data[1], data[2]}});
        messages.push_back({m_ispAddress, I2C_M_RD, std::vector<uint8_t>(2)});
    } else {
        return EPIPE;
    }
    // A transfer the module does not acknowledge stalls the request, reported as EPIPE.
    if (m_bus.Transfer(messages) != 0) {
        return EPIPE;
    }
    if (data[0] == kIspRead) {
        // The answer echoes the opcode and the two address bytes, then the two bytes read.
        m_ispAnswer = {data[0], data[1], data[2], messages[1].data[0], messages[1].data[1]};
    }
    return 0;
}

// Block: [address << 1 | read] [L] [L address bytes] [count, big-endian] [data...].
int BridgeExtensionUnit::Tunnel(uint8_t query, uint16_t size, uint8_t* data) {
    // GET_CUR hands out the block kept by the last tunnel read, cut or zero-padded to the queried
    // size; before any read that is all zeros.
    if (query == UVC_GET_CUR) {
        m_tunnelAnswer.resize(size);
        std::copy(m_tunnelAnswer.begin(), m_tunnelAnswer.end(), data);
        return 0;
    }
    // Example: 79 02 01 00 00 04 reads 4 bytes from device 0x3C at register 01 00, with the count
    // at offsets 4-5 and the data from offset 6.
    const uint16_t address = data[0] >> 1;
    const bool read = (data[0] & 1) != 0;
    const size_t addressLength = data[1];
    // An address length outside 1-4 is a malformed block and stalls.
    if (addressLength < 1 || addressLength > 4) {
        return EPIPE;
    }
    const size_t countOffset = 2 + addressLength;
    const size_t count = static_cast<size_t>(data[countOffset] << 8 | data[countOffset + 1]);
    const size_t dataOffset = countOffset + 2;
    // The count must fit in the block after the header, for reads too, since their bytes are
    // returned in place.
    if (dataOffset + count > size) {
        return EPIPE;
    }
    std::vector<uint8_t> registerAddress(data + 2, data + countOffset);
    std::vector<I2cMessage> messages;
    if (read) {
        messages.push_back({address, 0, registerAddress});
        messages.push_back({address, I2C_M_RD, std::vector<uint8_t>(count)});
    } else {
        std::vector<uint8_t> written = registerAddress;
        written.insert(written.end(), data + dataOffset, data + dataOffset + count);
        messages.push_back({address, 0, written});
    }
    if (m_bus.Transfer(messages) != 0) {
        return EPIPE;
    }
    // The kept answer is the request block with the read bytes written over its data area, so the
    // host finds them at the offset it asked with.
    if (read) {
        m_tunnelAnswer.assign(data, data + size);
        std::copy(messages[1].data.begin(), messages[1].data.end(),
                  m_tunnelAnswer.begin() + static_cast<long>(dataOffset));
    }
    return 0;
}

int BridgeExtensionUnit::OneByteCommand(uint8_t selector, uint8_t value) {
    switch (selector) {
        case xu::kProgramMode:
            if (value != 0x01) {
                return EPIPE;
            }
            ++m_programModeRequests;
            return 0;
        case xu::kReset:
            if (value != 0x01) {
                return EPIPE;
            }
            ++m_resets;
            return 0;
        case xu::kProfileFlag:
            if (value > 2) {
                return EPIPE;
            }
            // The flag is stored before the handler runs, so a handler failure stalls the request
            // but ProfileFlag() still reports the new value.
            m_profileFlag = value;
            if (m_profileFlagHandler && m_profileFlagHandler(value) != 0) {
                return EPIPE;
            }
            return 0;
        case xu::kLoaderMode:
            if (value > 1) {
                return EPIPE;
            }
            // Without a handler the switch is accepted and has no effect.
            if (m_loaderModeHandler) {
                m_loaderModeHandler(value == 1);
            }
            return 0;
        default:
            return ENOENT;
    }
}

void BridgeExtensionUnit::SetFirmwareVersion(const std::array<uint8_t, 4>& version) {
    auto lock = Lock();
    m_firmwareVersion = version;
}

std::array<uint8_t, 4> BridgeExtensionUnit::FirmwareVersion() const {
    auto lock = Lock();
    return m_firmwareVersion;
}

void BridgeExtensionUnit::SetTunnelSize(uint16_t size) {
    auto lock = Lock();
    m_fixedTunnelSize = size;
}

uint16_t BridgeExtensionUnit::TunnelSize() const {
    auto lock = Lock();
    // A size fixed by SetTunnelSize wins over the version rule.
    if (m_fixedTunnelSize != 0) {
        return m_fixedTunnelSize;
    }
    // ZEMS bridges always get 256 bytes; otherwise a first byte above 23 or a second above 11
    // does. For example, 23.12 gives 256 and 23.11 gives 512.
    bool small = m_zemsModule || m_firmwareVersion[0] > 23 || m_firmwareVersion[1] > 11;
    return small ? 256 : 512;
}

void BridgeExtensionUnit::SetSensorUniqueId(const std::array<uint8_t, 16>& id) {
    auto lock = Lock();
    m_sensorId = id;
}

void BridgeExtensionUnit::SetFrameInfo(const std::array<uint8_t, 8>& info) {
    auto lock = Lock();
    m_frameInfo = info;
}

void BridgeExtensionUnit::SetIspAddress(uint16_t address) {
    auto lock = Lock();
    m_ispAddress = address;
}

void BridgeExtensionUnit::SetLoaderModeHandler(std::function<void(bool)> handler) {
    auto lock = Lock();
    m_loaderModeHandler = std::move(handler);
}

void BridgeExtensionUnit::SetProfileFlagHandler(std::function<int(uint8_t)> handler) {
    auto lock = Lock();
    m_profileFlagHandler = std::move(handler);
}

void BridgeExtensionUnit::SetSelectorHandler(uint8_t selector, SelectorHandler handler) {
    auto lock = Lock();
    m_handlers[selector] = std::move(handler);
}

unsigned BridgeExtensionUnit::Resets() const {
    auto lock = Lock();
    return m_resets;
}

unsigned BridgeExtensionUnit::ProgramModeRequests() const {
    auto lock = Lock();
    return m_programModeRequests;
}

int BridgeExtensionUnit::ProfileFlag() const {
    auto lock = Lock();
    return m_profileFlag;
}

std::vector<ExtensionUnitTransfer> BridgeExtensionUnit::Log() const {
    auto lock = Lock();
    return m_log;
}

void BridgeExtensionUnit::ClearLog() {
    auto lock = Lock();
    m_log.clear();
}

}  // namespace sim
