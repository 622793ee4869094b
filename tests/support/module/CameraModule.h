// The simulated camera module: one model of the kit's modules for every test that talks to one
// (control channels, camera families, firmware upgrades, profiles). It sits behind the emulated
// board's hooks, so tests reach it only through the library's real ioctls:
//   - behind the USB bridge (REZ and VUR modules) through the video node's extension unit 3
//     (ExtensionUnit()), whose tunnel and AP1302 selector turn into transfers on the module's
//     own I2C bus;
//   - on MIPI (ZEMS modules) through the host's I2C adapter (Bus()) and the sensor driver's
//     V4L2 controls on the sub-device (SensorControls()).
//
// Its memories are register spaces with roles; each role starts as a plain memory with presets
// and can be replaced by a space with behaviour (Plug), which every route then reaches:
//   REZ:  AP1302 registers at I2C 0x3D (2-byte addresses, also behind selector 5); the 128 KiB
//         bootdata EEPROM at 0x54 (lower 64 KiB) and 0x55 (upper), header at 0x0000.
//   VUR, ZEMS: the MCU at 0x48 (or the MIPI module's address) with 2-byte addresses: its
//         application registers 0x3000-0x3FFF, the bootdata memory at 0x4000-0x4FFF (header at
//         0x4000, stored profile at 0x4100), and the AP1302 behind the 4-byte addresses
//         F0 00 hh ll. While the MCU runs its loader only 0x8000-0x80FF answer, to the Loader
//         space, which refuses every access until a loader model is plugged in
//         (BootstrapLoaderModel.h).
// The stored profile's flag follows what the host hands the module's firmware: selector 7 of the
// bridge (REZ, VUR) and the MCU's register 0x3178 (VUR, ZEMS) write their flag into byte 0 of
// the stored record (StoreProfileFlag).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "BridgeExtensionUnit.h"
#include "ControlTable.h"
#include "I2cBus.h"
#include "RegisterSpace.h"

namespace sim {

enum class ModuleKind {
    Rez,       // ZEMI module behind the USB bridge
    Vur,       // ZEMS module behind the USB bridge
    ZemsMipi,  // ZEMS module on the host's I2C bus, controls on the sensor sub-device
    ZemiMipi,  // ZEMI module on the host's I2C bus: the AP1302 at 0x3D and the bootdata EEPROM
               // at 0x54/0x55 as on REZ, controls on the sensor sub-device
};

enum class Space {
    Ap1302,        // RegisterFile: the ISP's 16-bit registers
    Sensor,        // RegisterFile: the image sensor's registers behind the AP1302 (not routed to
                   // the host; the AP1302's transfer block reaches it)
    McuRegisters,  // RegisterFile: the MCU application's register map (VUR, ZEMS)
    Bootdata,      // Eeprom: where the bootdata header lives
    Loader,        // RegisterSpace: the MCU's bootstrap loader (VUR, ZEMS)
};

// Private V4L2 control of the ZEMS sensor driver that switches the MCU into its loader.
constexpr uint32_t kLoaderModeControl = 0x00982900;

class CameraModule {
public:
    static constexpr uint16_t kIspAddress = 0x3D;
    static constexpr uint16_t kEepromAddress = 0x54;
    static constexpr uint16_t kMcuAddress = 0x48;
    static constexpr size_t kRezEepromSize = 128 * 1024;
    static constexpr size_t kMcuBootdataSize = 4 * 1024;
    static constexpr uint32_t kMcuBootdataRegister = 0x4000;

    // `mcuAddress`: where the MCU answers (ZEMS MIPI modules: the address discovery finds).
    explicit CameraModule(ModuleKind kind, uint16_t mcuAddress = kMcuAddress);
    CameraModule(const CameraModule&) = delete;
    CameraModule& operator=(const CameraModule&) = delete;

    ModuleKind Kind() const { return m_kind; }
    bool IsUsb() const { return m_kind == ModuleKind::Rez || m_kind == ModuleKind::Vur; }
    // VUR and ZEMS modules carry the MCU; REZ and ZEMI ones the AP1302 and the EEPROM only.
    bool HasMcu() const { return m_kind == ModuleKind::Vur || m_kind == ModuleKind::ZemsMipi; }

    // The board seams. ExtensionUnit() exists on USB modules, SensorControls() on MIPI ones;
    // asking for the other throws std::logic_error.
    BridgeExtensionUnit& ExtensionUnit();
    ControlTable& SensorControls();
    I2cBus& Bus() { return m_bus; }

    // The I2C device of the MCU (VUR, ZEMS), of the AP1302 (REZ, ZEMI; the MCU on the others),
    // and where the bootdata header lives.
    I2cDevice& McuDevice();
    I2cDevice& IspDevice();
    uint16_t HeaderI2cAddress() const;
    uint32_t HeaderRegister() const;

    RegisterFile& Ap1302() { return SpaceAs<RegisterFile>(Space::Ap1302); }
    RegisterFile& Sensor() { return SpaceAs<RegisterFile>(Space::Sensor); }
    RegisterFile& McuRegisters() { return SpaceAs<RegisterFile>(Space::McuRegisters); }
    Eeprom& Bootdata() { return SpaceAs<Eeprom>(Space::Bootdata); }
    // Fills the bootdata header where this kind of module keeps it.
    void SetBootdataHeader(const std::vector<uint8_t>& header);

    // Where the 80-byte stored sensor profile lies in the Bootdata memory: VUR and ZEMS at
    // register 0x4100 of the MCU's bootdata memory; REZ right behind the bootdata content that
    // the EEPROM's header describes, L = contentOffset + contentLen, and from L = 0xFFFF on in
    // the upper 64 KiB at L mod 0x10000 (the bridge firmware's own threshold, one byte short of
    // the boundary). SetStoredProfile and StoredProfile throw std::out_of_range when the record
    // does not fit the memory there.
    uint32_t StoredProfileOffset();
    void SetStoredProfile(const std::vector<uint8_t>& record);
    std::vector<uint8_t> StoredProfile();
    // What the module's firmware does with a new profile flag: byte 0 of the stored record takes
    // it and the record's checksum (bytes 78-79, the sum of bytes 0..77) follows. EIO for a flag
    // above 2 or a record that does not fit the memory.
    int StoreProfileFlag(uint8_t flag);

    // The space of a role; throws std::logic_error when this kind of module has none, and
    // std::bad_cast when it is not a T.
    RegisterSpace& SpaceFor(Space role);
    template <typename T>
    T& SpaceAs(Space role) {
        return dynamic_cast<T&>(SpaceFor(role));
    }
    // Replaces the space of a role (presets are not carried over: build the new space from the
    // old one where that matters). Returns the new space.
    template <typename T>
    T& Plug(Space role, std::unique_ptr<T> space) {
        T& plugged = *space;
        PlugSpace(role, std::move(space));
        return plugged;
    }

    // Whether the MCU runs its bootstrap loader (switched by selector 0x0C on USB, by the loader
    // control on MIPI).
    bool LoaderMode() const;
    void SetLoaderMode(bool on);
    // Called each time the MCU enters its loader (a loader model restarts then). One handler;
    // a new one replaces it.
    void SetLoaderEntryHandler(std::function<void()> handler);

    // The lock of every part of this module, for behaviour that spans parts.
    std::unique_lock<std::recursive_mutex> Lock() const;
    const std::shared_ptr<std::recursive_mutex>& Mutex() const { return m_mutex; }

private:
    void BuildRez();
    void BuildZems();
    void AddSensorControls();
    RegisterSpace& Own(Space role, std::unique_ptr<RegisterSpace> space);
    void PlugSpace(Space role, std::unique_ptr<RegisterSpace> space);

    ModuleKind m_kind;
    uint16_t m_mcuAddress;
    std::shared_ptr<std::recursive_mutex> m_mutex;
    I2cBus m_bus;
    std::unique_ptr<BridgeExtensionUnit> m_bridge;
    std::unique_ptr<ControlTable> m_controls;
    std::map<Space, std::unique_ptr<RegisterSpace>> m_spaces;
    bool m_loaderMode = false;
    std::function<void()> m_loaderEntryHandler;
    std::unique_ptr<RegisterSpace> m_profileFlagRegister;  // MCU 0x3178, ahead of the map
};

// The module's seams as the emulated board takes them (board::VideoNode::extensionUnit,
// board::I2cAdapter::bus, board::SubdevNode::controlModel, or EmulatedBoard::Set...Model). Each
// shares ownership of the whole module, so the module lives as long as a node answers for it.
std::shared_ptr<board::ExtensionUnitModel> ExtensionUnitModelOf(
    const std::shared_ptr<CameraModule>& module);
std::shared_ptr<board::I2cBusModel> I2cBusModelOf(const std::shared_ptr<CameraModule>& module);
std::shared_ptr<board::ControlModel> ControlModelOf(const std::shared_ptr<CameraModule>& module);

}  // namespace sim
