/*
 * Serves the FX3 layer's control transfers for as long as the model lives. The constructor
 * installs it as the transport and the destructor restores the previous one, so model lifetimes
 * must nest. ControlTransfer keys each transfer by the handle's bus and port, creates a device
 * state from m_initial on first sight, and checks global then per-device faults. It hands the rest
 * to Handle, logs the transfer, notifies the observer, and calls the restart hook when a jump left
 * the boot loader. Handle is a small state machine over boot loader, application and flash
 * programmer modes.
 */
#include "FX3BootLoaderModel.h"

#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace sim {

namespace {
constexpr uint8_t kDirectionIn = 0x80;
constexpr uint8_t kRamWrite = 0xA0;
constexpr uint8_t kIdentify = 0xB0;
constexpr uint8_t kI2cWrite = 0xBA;
constexpr uint8_t kI2cRead = 0xBB;
constexpr uint8_t kSpiWrite = 0xC2;
constexpr uint8_t kSpiEraseStatus = 0xC4;
constexpr size_t kSpiSector = 0x10000;
constexpr size_t kSpiPage = 256;
constexpr size_t kMaxData = 4096;

// A null handle maps to bus 0 with an empty port. Ports {2,3} become "2.3". A negative depth from
// libusb leaves the port empty.
FX3DeviceKey KeyOf(libusb_device_handle* handle) {
    if (handle == nullptr) {
        return {};
    }
    libusb_device* device = libusb_get_device(handle);
    FX3DeviceKey key{libusb_get_bus_number(device), {}};
    // Seven entries hold the deepest port path USB allows.
    uint8_t ports[7];
    const int depth = libusb_get_port_numbers(device, ports, 7);
    for (int i = 0; i < depth; ++i) {
        key.port += (i == 0 ? "" : ".") + std::to_string(ports[i]);
    }
    return key;
}

uint8_t AddressOf(libusb_device_handle* handle) {
    return handle != nullptr ? libusb_get_device_address(libusb_get_device(handle)) : 0;
}
}  // namespace

// The first matching fault that fires wins. A countdown of 0 fires on every call. Otherwise each
// call decrements it; the fault fires once when it reaches 0 and is removed. With onlyCall 2, the
// first call takes it from 2 to 1 and moves on to later faults, and the second fires it.
int FX3Faults::Next(uint8_t request) {
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->request != request) {
            continue;
        }
        if (it->countdown == 0) {
            return it->result;
        }
        if (--it->countdown == 0) {
            const int result = it->result;
            m_faults.erase(it);
            return result;
        }
    }
    return 0;
}

// The previous transport is remembered so the destructor can put it back.
FX3BootLoaderModel::FX3BootLoaderModel() : m_previous(FX3SetControlTransport(this)) {}

FX3BootLoaderModel::~FX3BootLoaderModel() {
    FX3SetControlTransport(m_previous);
}

FX3DeviceModel& FX3BootLoaderModel::Device(FX3DeviceKey key) {
    auto it = m_devices.find(key);
    if (it == m_devices.end()) {
        // A new device copies m_initial, so every setting made through the model-wide setters
        // carries over. Device() alone does not add the key to m_order.
        it = m_devices.emplace(key, m_initial).first;
    }
    return it->second;
}

template <typename Change>
void FX3BootLoaderModel::ForEveryDevice(Change change) {
    // Changing m_initial as well makes devices not seen yet start with the change.
    change(m_initial);
    for (auto& entry : m_devices) {
        change(entry.second);
    }
}

void FX3BootLoaderModel::SetMode(Mode mode) {
    ForEveryDevice([mode](FX3DeviceModel& device) { device.SetMode(mode); });
}

void FX3BootLoaderModel::SetProgrammerEntry(uint32_t entry) {
    ForEveryDevice([entry](FX3DeviceModel& device) { device.SetProgrammerEntry(entry); });
}

void FX3BootLoaderModel::SetBusyPolls(int polls) {
    ForEveryDevice([polls](FX3DeviceModel& device) { device.SetBusyPolls(polls); });
}

void FX3BootLoaderModel::CorruptEepromReads(bool corrupt) {
    ForEveryDevice([corrupt](FX3DeviceModel& device) { device.CorruptEepromReads(corrupt); });
}

const FX3DeviceModel& FX3BootLoaderModel::First() const {
    return m_order.empty() ? m_initial : m_devices.at(m_order.front());
}

int FX3BootLoaderModel::ControlTransfer(libusb_device_handle* handle, uint8_t requestType,
                                        uint8_t request, uint16_t value, uint16_t index,
                                        unsigned char* data, uint16_t length,
                                        unsigned int timeoutMs) {
    const FX3DeviceKey key = KeyOf(handle);
    // The order of first transfers decides which device First() reports.
    if (std::find(m_order.begin(), m_order.end(), key) == m_order.end()) {
        m_order.push_back(key);
    }
    FX3DeviceModel& device = Device(key);
    // The mode is taken before handling so a jump can be told apart afterwards.
    const Mode before = device.CurrentMode();
    FX3Transfer transfer{handle,    key, AddressOf(handle), requestType, request, value, index, {},
                         timeoutMs, 0};
    const bool in = (requestType & kDirectionIn) != 0;
    // OUT data is logged before the device sees it; IN data is logged only after, and only as many
    // bytes as were answered.
    if (!in && data != nullptr) {
        transfer.data.assign(data, data + length);
    }
    // A global fault that fires skips the per-device faults, so their countdowns do not advance on
    // that call.
    int result = m_faults.Next(request);
    if (result == 0) {
        result = device.m_faults.Next(request);
    }
    if (result == 0) {
        // A transfer longer than 4096 bytes never reaches the device.
        result = length > kMaxData
                     ? LIBUSB_ERROR_INVALID_PARAM
                     : device.Handle(requestType, request, value, index, data, length);
    }
    if (in && data != nullptr && result > 0) {
        transfer.data.assign(data, data + result);
    }
    transfer.result = result;
    m_log.push_back(std::move(transfer));
    if (m_observer) {
        m_observer(m_log.back());
    }
    // Only a transfer that leaves the boot loader restarts the device; SetMode does not. The hook
    // runs after logging and may call MoveDevice.
    if (before == Mode::BootLoader && device.CurrentMode() != before && m_restart) {
        m_restart(key);
    }
    return result;
}

int FX3DeviceModel::Handle(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                           unsigned char* data, uint16_t length) {
    const bool in = (requestType & kDirectionIn) != 0;
    // Example: index 0x4000 and value 0x0010 give address 0x40000010.
    const uint32_t address = static_cast<uint32_t>(index) << 16 | value;
    if (m_mode == Mode::BootLoader) {
        if (request != kRamWrite || in) {
            return LIBUSB_ERROR_PIPE;
        }
        // A zero-length RAM write is the jump. With no programmer entry set, every jump starts the
        // application.
        if (length == 0) {
            m_jump = address;
            m_mode = m_programmerEntry && *m_programmerEntry == address ? Mode::FlashProgrammer
                                                                        : Mode::Application;
            return 0;
        }
        for (uint16_t i = 0; i < length; ++i) {
            m_ram[address + i] = data[i];
        }
        return length;
    }
    if (m_mode == Mode::Application) {
        return LIBUSB_ERROR_PIPE;
    }
    switch (request) {
        case kIdentify: {
            static const char kAnswer[8] = {'F', 'X', '3', 'P', 'R', 'O', 'G', '\0'};
            // The identify answer is cut to the requested length.
            const uint16_t n = std::min<uint16_t>(length, sizeof(kAnswer));
            memcpy(data, kAnswer, n);
            return n;
        }
        case kI2cWrite: {
            // value selects the EEPROM and index the offset. Gaps fill with 0xFF: writing 16 bytes
            // at 0x100 to an empty EEPROM leaves 272 bytes, the first 256 of them 0xFF.
            std::vector<uint8_t>& eeprom = m_eeprom[value];
            if (eeprom.size() < size_t{index} + length) {
                eeprom.resize(size_t{index} + length, 0xFF);
            }
            std::copy(data, data + length, eeprom.begin() + index);
            return length;
        }
        case kI2cRead: {
            // Reads work on a copy padded with 0xFF, so unwritten bytes read 0xFF without growing
            // the stored EEPROM. Corruption flips the low bit of the last byte.
            std::vector<uint8_t> eeprom = Eeprom(value);
            eeprom.resize(std::max(eeprom.size(), size_t{index} + length), 0xFF);
            std::copy(eeprom.begin() + index, eeprom.begin() + index + length, data);
            if (m_corruptReads && length > 0) {
                data[length - 1] ^= 0x01;
            }
            return length;
        }
        case kSpiEraseStatus:
            if (in) {
                // With two busy polls set, the polls after an erase read 1, 1, then 0.
                data[0] = m_busyLeft > 0 ? 1 : 0;
                m_busyLeft = std::max(0, m_busyLeft - 1);
                return 1;
            }
            if (value != 1) {
                return LIBUSB_ERROR_PIPE;
            }
            // index is a sector number. Sector 2 covers bytes 0x20000 to 0x2FFFF. Each erase
            // restarts the busy countdown.
            m_erased.push_back(index);
            if (m_spi.size() < (size_t{index} + 1) * kSpiSector) {
                m_spi.resize((size_t{index} + 1) * kSpiSector, 0xFF);
            }
            std::fill_n(m_spi.begin() + static_cast<long>(index * kSpiSector), kSpiSector, 0xFF);
            m_busyLeft = m_busyPolls;
            return 0;
        case kSpiWrite: {
            // index is a page number, so page 3 starts at byte 768.
            const size_t offset = size_t{index} * kSpiPage;
            if (m_spi.size() < offset + length) {
                m_spi.resize(offset + length, 0xFF);
            }
            std::copy(data, data + length, m_spi.begin() + static_cast<long>(offset));
            return length;
        }
        default:
            return LIBUSB_ERROR_PIPE;
    }
}

std::vector<uint8_t> FX3DeviceModel::Ram(uint32_t address, size_t size) const {
    // Unwritten RAM reads as 0 here, because RAM is kept byte by byte in a sparse map.
    std::vector<uint8_t> bytes(size, 0);
    for (size_t i = 0; i < size; ++i) {
        auto it = m_ram.find(address + static_cast<uint32_t>(i));
        if (it != m_ram.end()) {
            bytes[i] = it->second;
        }
    }
    return bytes;
}

std::vector<uint8_t> FX3DeviceModel::Eeprom(int device) const {
    auto it = m_eeprom.find(device);
    return it == m_eeprom.end() ? std::vector<uint8_t>() : it->second;
}

std::vector<int> FX3DeviceModel::EepromDevices() const {
    std::vector<int> devices;
    for (const auto& entry : m_eeprom) {
        devices.push_back(entry.first);
    }
    return devices;
}

void FX3BootLoaderModel::MoveDevice(const FX3DeviceKey& from, const FX3DeviceKey& to) {
    auto node = m_devices.extract(from);
    if (node.empty()) {
        throw std::invalid_argument("the FX3 model has no device on bus " +
                                    std::to_string(from.bus) + " port " + from.port);
    }
    // A device already at `to` is overwritten. Removing `to` from the order before renaming `from`
    // keeps each key listed once; a `from` that never had a transfer leaves the order unchanged.
    m_devices.insert_or_assign(to, std::move(node.mapped()));
    m_order.erase(std::remove(m_order.begin(), m_order.end(), to), m_order.end());
    std::replace(m_order.begin(), m_order.end(), from, to);
}

std::vector<FX3Transfer> FX3BootLoaderModel::Requests(uint8_t request) const {
    std::vector<FX3Transfer> found;
    for (const FX3Transfer& transfer : m_log) {
        if (transfer.request == request) {
            found.push_back(transfer);
        }
    }
    return found;
}

}  // namespace sim
