/*
 * Builds a simulated camera module from register spaces that all share one recursive mutex. It
 * always creates an AP1302 and a sensor file. A module without an MCU then gets an EEPROM behind
 * fixed addresses; one with an MCU gets an MCU device whose map switches between application
 * registers and the loader with the loader mode. Last comes either a USB bridge extension unit or
 * a V4L2 control table. Spaces are owned by role, and PlugSpace swaps one in and repoints the bus
 * mappings to it; the stored-profile record lives in the bootdata memory, and each flag write
 * rebuilds its checksum.
 */
#include "CameraModule.h"

#include <cerrno>
#include <stdexcept>

#include <linux/videodev2.h>

namespace sim {

namespace {

// A loader that is not there: the MCU in loader mode refuses everything until a test plugs a
// loader model in.
class AbsentLoader : public RegisterSpace {
public:
    AbsentLoader() : RegisterSpace("loader (none)") {}
    // Every transfer fails with EIO, so a host talking to the loader before one is plugged sees
    // only refusals.
    int Read(uint32_t, uint8_t*, size_t) override { return EIO; }
    int Write(uint32_t, const uint8_t*, size_t) override { return EIO; }
};

constexpr uint16_t kIspChipId = 0x1302;
constexpr uint32_t kProfileFlagRegister = 0x3178;
constexpr uint32_t kMcuStoredProfileOffset = 0x0100;  // register 0x4100
constexpr size_t kStoredProfileSize = 80;
constexpr size_t kStoredProfileChecksummed = 78;
constexpr uint32_t kRezUpperHalf = 0x10000;
constexpr uint32_t kRezUpperThreshold = 0xFFFF;

// The MCU's stored-profile flag register: a register of the application's map (whatever space
// plays it now) whose first byte the firmware also copies into the stored record.
class ProfileFlagRegister : public RegisterSpace {
public:
    explicit ProfileFlagRegister(CameraModule& module)
        : RegisterSpace("stored-profile flag"), m_module(module) {}
    // The application's space is looked up on each access, so a space plugged later with PlugSpace
    // is the one read and written.
    int Read(uint32_t address, uint8_t* out, size_t length) override {
        return m_module.SpaceFor(Space::McuRegisters).Read(address, out, length);
    }
    int Write(uint32_t address, const uint8_t* data, size_t length) override {
        // A flag above 2 is refused before anything is written, leaving both the registers and the
        // record unchanged.
        if (address == kProfileFlagRegister && length > 0 && data[0] > 2) {
            return EIO;
        }
        int result = m_module.SpaceFor(Space::McuRegisters).Write(address, data, length);
        // The first byte is copied into the stored record only after the register write succeeded;
        // a record failure becomes the write's result.
        if (result == 0 && address == kProfileFlagRegister && length > 0) {
            result = m_module.StoreProfileFlag(data[0]);
        }
        return result;
    }

private:
    CameraModule& m_module;
};

}  // namespace

CameraModule::CameraModule(ModuleKind kind, uint16_t mcuAddress)
    : m_kind(kind), m_mcuAddress(mcuAddress), m_mutex(std::make_shared<std::recursive_mutex>()) {
    // The bus takes the mutex first, and every space and part added below is given the same one.
    m_bus.ShareLock(m_mutex);
    auto ap1302 = std::make_unique<RegisterFile>("AP1302");
    // The AP1302 answers its chip ID 0x1302 at register 0x0000.
    ap1302->Set16(0x0000, kIspChipId);
    Own(Space::Ap1302, std::move(ap1302));
    Own(Space::Sensor, std::make_unique<RegisterFile>("sensor"));
    if (!HasMcu()) {
        BuildRez();
    } else {
        BuildZems();
    }
    if (IsUsb()) {
        m_bridge = std::make_unique<BridgeExtensionUnit>(m_bus, kind == ModuleKind::Vur);
        m_bridge->ShareLock(m_mutex);
        m_bridge->SetIspAddress(kIspAddress);
        // Only a VUR bridge gets the loader switch; other bridges accept selector 0x0C and do
        // nothing.
        if (kind == ModuleKind::Vur) {
            m_bridge->SetLoaderModeHandler([this](bool on) { SetLoaderMode(on); });
        }
        // A flag sent through selector 7 lands in the same stored record as a write to register
        // 0x3178.
        m_bridge->SetProfileFlagHandler([this](uint8_t flag) { return StoreProfileFlag(flag); });
    } else {
        m_controls = std::make_unique<ControlTable>();
        m_controls->ShareLock(m_mutex);
        AddSensorControls();
    }
}

void CameraModule::BuildRez() {
    auto& eeprom =
        Own(Space::Bootdata, std::make_unique<Eeprom>("bootdata EEPROM", kRezEepromSize));
    m_bus.AddDevice(kIspAddress, TwoByteAddress()).Map(0x0000, 0xFFFF, SpaceFor(Space::Ap1302));
    // One EEPROM behind two addresses, 64 KiB each.
    m_bus.AddDevice(kEepromAddress, TwoByteAddress()).Map(0x0000, 0xFFFF, eeprom, 0x00000);
    // The second address maps its 64 KiB window onto memory offset 0x10000, so register 0x0000
    // there is byte 0x10000 of the EEPROM.
    m_bus.AddDevice(kEepromAddress + 1, TwoByteAddress()).Map(0x0000, 0xFFFF, eeprom, 0x10000);
}

void CameraModule::BuildZems() {
    auto mcu = std::make_unique<RegisterFile>("MCU registers");
    mcu->SetBytes(0x3000, {24, 7, 3, 1});  // firmware version 24.07.03.01
    mcu->SetBytes(0x3176, {0x01, 0x00});   // streaming, not in standby
    auto& registers = Own(Space::McuRegisters, std::move(mcu));
    auto& bootdata =
        Own(Space::Bootdata, std::make_unique<Eeprom>("MCU bootdata memory", kMcuBootdataSize));
    auto& loader = Own(Space::Loader, std::make_unique<AbsentLoader>());

    // These predicates gate each mapping: while the loader mode is on only the loader window
    // answers, and while it is off only the application ranges do.
    auto application = [this] { return !m_loaderMode; };
    auto inLoader = [this] { return m_loaderMode; };
    I2cDevice& device = m_bus.AddDevice(m_mcuAddress, McuAddress());
    m_profileFlagRegister = std::make_unique<ProfileFlagRegister>(*this);
    m_profileFlagRegister->ShareLock(m_mutex);
    // Register 0x3178 goes through ProfileFlagRegister so its writes also reach the stored record;
    // it lies inside the 0x3000-0x3FFF range mapped next.
    device.Map(kProfileFlagRegister, kProfileFlagRegister + 1, *m_profileFlagRegister,
               kProfileFlagRegister, application);
    device.Map(0x3000, 0x3FFF, registers, 0x3000, application);
    // Register kMcuBootdataRegister is offset 0 of the bootdata memory, so the header sits at the
    // start of that window.
    device.Map(kMcuBootdataRegister, kMcuBootdataRegister + kMcuBootdataSize - 1, bootdata, 0,
               application);
    // The AP1302 is reached through the MCU from register 0xF0000000 on, that address being its
    // register 0x0000.
    device.Map(0xF0000000, 0xF000FFFF, SpaceFor(Space::Ap1302), 0, application);
    // With base 0x8000 the loader sees the register address the host used, e.g. 0x8085 for a
    // packet whose length byte is 0x85.
    device.Map(0x8000, 0x80FF, loader, 0x8000, inLoader);
}

void CameraModule::AddSensorControls() {
    struct Row {
        uint32_t id;
        const char* name;
        uint32_t type;
        int32_t minimum, maximum, defaultValue;
    };
    // Fixed-point controls hold the module's words: 4.12 or 8.8 of the value plus its bias.
    static const Row rows[] = {
        {V4L2_CID_BRIGHTNESS, "Brightness", V4L2_CTRL_TYPE_INTEGER, 0x0000, 0x2000, 0x1000},
        {V4L2_CID_CONTRAST, "Contrast", V4L2_CTRL_TYPE_INTEGER, 0x0000, 0xA000, 0x5000},
        {V4L2_CID_SATURATION, "Saturation", V4L2_CTRL_TYPE_INTEGER, 0x0000, 0x5000, 0x1000},
        {V4L2_CID_AUTO_WHITE_BALANCE, "White Balance, Auto", V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1},
        {V4L2_CID_GAMMA, "Gamma", V4L2_CTRL_TYPE_INTEGER, 0x0666, 0x7E66, 0x2333},
        {V4L2_CID_EXPOSURE, "Exposure", V4L2_CTRL_TYPE_INTEGER, 1, 1000000, 33333},
        {V4L2_CID_GAIN, "Gain", V4L2_CTRL_TYPE_INTEGER, 1, 64, 1},
        {V4L2_CID_HFLIP, "Horizontal Flip", V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 0},
        {V4L2_CID_VFLIP, "Vertical Flip", V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 0},
        {V4L2_CID_POWER_LINE_FREQUENCY, "Power Line Frequency", V4L2_CTRL_TYPE_MENU, 0, 3, 0},
        {V4L2_CID_WHITE_BALANCE_TEMPERATURE, "White Balance Temperature", V4L2_CTRL_TYPE_INTEGER,
         2300, 15000, 5000},
        {V4L2_CID_SHARPNESS, "Sharpness", V4L2_CTRL_TYPE_INTEGER, 0x0000, 0x4000, 0x2000},
        {V4L2_CID_BACKLIGHT_COMPENSATION, "Backlight Compensation", V4L2_CTRL_TYPE_INTEGER, 0x0000,
         0x1E00, 0x0F00},
        {V4L2_CID_COLORFX, "Color Effects", V4L2_CTRL_TYPE_MENU, 0, 4, 0},
        {V4L2_CID_EXPOSURE_AUTO, "Auto Exposure", V4L2_CTRL_TYPE_MENU, 0, 2, 1},
        {V4L2_CID_PAN_ABSOLUTE, "Pan, Absolute", V4L2_CTRL_TYPE_INTEGER, 0x0000, 0x0100, 0x0080},
        {V4L2_CID_TILT_ABSOLUTE, "Tilt, Absolute", V4L2_CTRL_TYPE_INTEGER, 0x0000, 0x0100, 0x0080},
        {V4L2_CID_ZOOM_ABSOLUTE, "Zoom, Absolute", V4L2_CTRL_TYPE_INTEGER, 0x0100, 0x0800, 0x0100},
        {kLoaderModeControl, "Bootstrap Loader Mode", V4L2_CTRL_TYPE_INTEGER, 0, 1, 0},
        {0x00982901, "Frame Rate Cap", V4L2_CTRL_TYPE_INTEGER, 1, 255, 30},
        {0x00982902, "Denoise", V4L2_CTRL_TYPE_INTEGER, 0x0000, 0x4000, 0x2000},
        {0x00982903, "Exposure Minimum", V4L2_CTRL_TYPE_INTEGER, 1, 1000000, 1},
        {0x00982904, "Exposure Maximum", V4L2_CTRL_TYPE_INTEGER, 1, 1000000, 33333},
    };
    for (const Row& row : rows) {
        ControlInfo info;
        info.id = row.id;
        info.name = row.name;
        info.type = row.type;
        info.minimum = row.minimum;
        info.maximum = row.maximum;
        info.defaultValue = row.defaultValue;
        m_controls->Add(info);
    }
    // On ZEMI a Gain entry with the word range 0x0100-0x4000 is added after the rows, gain 1 to 64
    // in the high byte.
    if (m_kind == ModuleKind::ZemiMipi) {
        // The ZEMI driver's gain control holds the ISP's word: the gain in its high byte.
        ControlInfo gain;
        gain.id = V4L2_CID_GAIN;
        gain.name = "Gain";
        gain.minimum = 0x0100;
        gain.maximum = 0x4000;
        gain.defaultValue = 0x0100;
        m_controls->Add(gain);
    }
    // Value 1 enters the loader mode and any other value leaves it; the handler always returns 0.
    m_controls->SetHandler(kLoaderModeControl, [this](int32_t value) {
        SetLoaderMode(value == 1);
        return 0;
    });
}

BridgeExtensionUnit& CameraModule::ExtensionUnit() {
    if (!m_bridge) {
        throw std::logic_error("a MIPI module has no USB bridge");
    }
    return *m_bridge;
}

ControlTable& CameraModule::SensorControls() {
    if (!m_controls) {
        throw std::logic_error("a USB module has no sensor sub-device");
    }
    return *m_controls;
}

I2cDevice& CameraModule::McuDevice() {
    // A module without an MCU throws rather than returning another device.
    I2cDevice* device = HasMcu() ? m_bus.Device(m_mcuAddress) : nullptr;
    if (device == nullptr) {
        throw std::logic_error("a REZ or ZEMI module has no MCU");
    }
    return *device;
}

I2cDevice& CameraModule::IspDevice() {
    // With an MCU the ISP is reached through the MCU's window; without one, directly at its own
    // address.
    return HasMcu() ? McuDevice() : *m_bus.Device(kIspAddress);
}

uint16_t CameraModule::HeaderI2cAddress() const {
    return HasMcu() ? m_mcuAddress : kEepromAddress;
}

uint32_t CameraModule::HeaderRegister() const {
    return HasMcu() ? kMcuBootdataRegister : 0x0000;
}

void CameraModule::SetBootdataHeader(const std::vector<uint8_t>& header) {
    Bootdata().Fill(0, header);  // offset 0 of the memory is the header's register
}

uint32_t CameraModule::StoredProfileOffset() {
    if (HasMcu()) {
        return kMcuStoredProfileOffset;
    }
    // contentOffset at bytes 1-2, contentLen at bytes 117-120 of the version-3 header.
    const std::vector<uint8_t> header = Bootdata().Bytes(0, 125);
    const uint64_t end = (uint64_t{header[1]} | uint64_t{header[2]} << 8) +
                         (uint64_t{header[117]} | uint64_t{header[118]} << 8 |
                          uint64_t{header[119]} << 16 | uint64_t{header[120]} << 24);
    const uint32_t half = end >= kRezUpperThreshold ? kRezUpperHalf : 0;
    return half + static_cast<uint32_t>(end & 0xFFFF);
}

void CameraModule::SetStoredProfile(const std::vector<uint8_t>& record) {
    auto lock = Lock();
    Bootdata().Fill(StoredProfileOffset(), record);
}

std::vector<uint8_t> CameraModule::StoredProfile() {
    auto lock = Lock();
    return Bootdata().Bytes(StoredProfileOffset(), kStoredProfileSize);
}

int CameraModule::StoreProfileFlag(uint8_t flag) {
    auto lock = Lock();
    const uint32_t offset = StoredProfileOffset();
    Eeprom& memory = Bootdata();
    // The whole 80-byte record must fit in the memory; the subtraction runs only once the offset
    // is known to be within it, so it cannot wrap.
    if (flag > 2 || offset > memory.Size() || memory.Size() - offset < kStoredProfileSize) {
        return EIO;
    }
    std::vector<uint8_t> record = memory.Bytes(offset, kStoredProfileSize);
    record[0] = flag;
    // The checksum is the sum of bytes 0-77, cut to 16 bits and stored little-endian in bytes
    // 78-79; flag 1 over an all-zero record gives 01 00.
    unsigned sum = 0;
    for (size_t i = 0; i < kStoredProfileChecksummed; ++i) {
        sum += record[i];
    }
    record[78] = static_cast<uint8_t>(sum);
    record[79] = static_cast<uint8_t>(sum >> 8);
    memory.Fill(offset, record);
    return 0;
}

RegisterSpace& CameraModule::SpaceFor(Space role) {
    auto lock = Lock();
    auto found = m_spaces.find(role);
    // Roles this module kind did not build throw, e.g. Space::Loader on a module without an MCU.
    if (found == m_spaces.end()) {
        throw std::logic_error("this kind of module has no such register space");
    }
    return *found->second;
}

RegisterSpace& CameraModule::Own(Space role, std::unique_ptr<RegisterSpace> space) {
    // The new space takes the module's mutex before it is stored; assigning the slot destroys any
    // space it held.
    space->ShareLock(m_mutex);
    auto& slot = m_spaces[role];
    slot = std::move(space);
    return *slot;
}

void CameraModule::PlugSpace(Space role, std::unique_ptr<RegisterSpace> space) {
    auto lock = Lock();
    // The mappings must be repointed while the old space still exists: Own then replaces and
    // destroys it, after which SpaceFor(role) would return the new one.
    m_bus.Repoint(SpaceFor(role), *space);
    Own(role, std::move(space));
}

bool CameraModule::LoaderMode() const {
    auto lock = Lock();
    return m_loaderMode;
}

void CameraModule::SetLoaderMode(bool on) {
    auto lock = Lock();
    // The entry handler runs only on the off-to-on change; setting on again or leaving calls
    // nothing.
    const bool entering = on && !m_loaderMode;
    m_loaderMode = on;
    if (entering && m_loaderEntryHandler) {
        m_loaderEntryHandler();
    }
}

void CameraModule::SetLoaderEntryHandler(std::function<void()> handler) {
    auto lock = Lock();
    m_loaderEntryHandler = std::move(handler);
}

std::unique_lock<std::recursive_mutex> CameraModule::Lock() const {
    return std::unique_lock<std::recursive_mutex>(*m_mutex);
}

std::shared_ptr<board::ExtensionUnitModel> ExtensionUnitModelOf(
    const std::shared_ptr<CameraModule>& module) {
    // The aliasing constructor points at the member but shares the module's ownership, so the part
    // stays valid while the pointer lives; a MIPI module throws in ExtensionUnit first.
    return std::shared_ptr<board::ExtensionUnitModel>(module, &module->ExtensionUnit());
}

std::shared_ptr<board::I2cBusModel> I2cBusModelOf(const std::shared_ptr<CameraModule>& module) {
    return std::shared_ptr<board::I2cBusModel>(module, &module->Bus());
}

std::shared_ptr<board::ControlModel> ControlModelOf(const std::shared_ptr<CameraModule>& module) {
    return std::shared_ptr<board::ControlModel>(module, &module->SensorControls());
}

}  // namespace sim
