// The module MCU application's register map with the behaviour the ZEMS camera families meet on
// a real module, in place of the plain memory the simulated module starts with:
//   - registers are 16 bits wide: a write must start on an even address and carry whole words,
//     and the read-only registers (firmware version, current exposure and gain, streaming state,
//     timestamp, frame counter) refuse writes;
//   - mode registers take only the codes the MCU defines, the flip register modes 0..3, the gain
//     register gains 1..64 in its second byte; anything else is refused whole (EIO), so a family
//     that sends a mode number or a shifted value shows up;
//   - an exposure time is applied when the lower half of its register pair is written: the upper
//     half waits until then, so a pair written in the wrong order keeps the old upper half;
//   - in manual exposure the current exposure and gain follow the manual ones;
//   - the reset requests reset the timestamp (bit 0) or the frame counter (bit 1) and clear
//     themselves, but only while the module streams (a module in standby ignores them).
// Plug it with PlugMcuRegisterMap, which keeps the presets of the space it replaces.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "CameraModule.h"

namespace sim {

class McuRegisterMap : public RegisterFile {
public:
    McuRegisterMap();

    int Write(uint32_t address, const uint8_t* data, size_t length) override;

    // Presets (not logged).
    void SetFirmwareVersion(const std::array<uint8_t, 4>& version);
    void SetStandby(bool standby);
    // Seconds as the MCU counts them: a signed whole part and a fraction in 2^-32 units.
    void SetTimestamp(int32_t whole, uint32_t fraction);
    void SetFrameCount(uint8_t count);

    // How many resets the MCU carried out.
    unsigned TimestampResets() const;
    unsigned FrameCountResets() const;

private:
    bool Accepts(uint32_t reg, uint16_t word) const;
    void Apply(uint32_t reg, uint16_t word);
    void StoreWord(uint32_t reg, uint16_t word);
    uint16_t LoadWord(uint32_t reg) const;
    void FollowManualExposure();

    std::map<uint32_t, uint16_t> m_pendingUpperHalves;  // upper register -> word
    unsigned m_timestampResets = 0;
    unsigned m_frameCountResets = 0;
};

// Replaces the module's MCU register map (VUR and ZEMS modules) with the behaving one, carrying
// over what the old map held. Returns the new map.
McuRegisterMap& PlugMcuRegisterMap(CameraModule& module);

}  // namespace sim
