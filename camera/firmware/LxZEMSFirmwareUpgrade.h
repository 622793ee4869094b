// The module MCU firmware of ZEMS modules (behind the USB bridge and on MIPI): its version from
// the MCU's register map, and the rewrite of its flash through the MCU's bootstrap loader. A
// firmware image is a 20-byte BinInfo preamble, then the control program and the bootdata, each
// programmed at its own MCU address in packets of 128 bytes and verified by the loader's CRC-32.
// Every transfer goes through the owning camera's generic I2C and loader switch.
//
// A full update is CleanSensorFW (enter the loader, unlock it, mass erase) followed by
// UpgradeSensorFW (program, verify, back to the application). The loader password is the
// deployment's setting (BSLPassword.h); without it the clean is refused before the module is
// touched.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "camera/firmware/BSLSession.h"
#include "camera/formats/BSLPacket.h"
#include "camera/formats/LxBootdataHeader.h"
#include "foundation/LxLogger.h"

class LxLentaraCamera;

class LxZEMSFirmwareUpgrade {
public:
    // `i2cAddr`: where the MCU answers (0x48 behind the USB bridge, the module's address on MIPI).
    LxZEMSFirmwareUpgrade(LxLentaraCamera* camera, uint8_t i2cAddr);

    // "24.07.03.01" from the MCU's version register; `version` is left as it was on failure.
    int GetZEMSFirmwareVersion(std::string& version);
    // Switches the MCU into its loader, unlocks it and erases its whole flash. 0, or -1 at the
    // first failed exchange; the MCU stays in its loader either way.
    int CleanSensorFW();
    // Programs and verifies both parts of the image at `path` into the flash CleanSensorFW left
    // unlocked and erased, then switches the MCU back to its application. `progress` (when set)
    // runs 0..49 over the control part, 50..98 over the bootdata, then 100. An image whose parts
    // lie outside the file or outside the MCU flash, or overlap there, is refused before the
    // first packet, and so is a file larger than the preamble and the flash, before it is read. 0,
    // or -1 at the first failure (the MCU stays in its loader).
    int UpgradeSensorFW(std::string path, std::function<void(int)> progress);

private:
    // The session over this camera's generic I2C at the MCU's address.
    BSLSession Session() const;
    // The messages of a failed step: `what` names its packet in a failed transfer; a
    // verification's refusal and answers have their own. What goes wrong before an answer (the
    // write, the acknowledgement) is logged for `acknowledgementSite`, what goes wrong with the
    // answer for `answerSite`.
    BSLMessages StepMessages(const char* what, bool verification, LxLogSite acknowledgementSite,
                             LxLogSite answerSite) const;
    // `image` is the whole file; the part lies at `fileOffset` (checked by the caller).
    int ProgramBSLData(const std::vector<uint8_t>& image, uint32_t address, uint32_t length,
                       size_t fileOffset, uint32_t base, uint32_t span,
                       const std::function<void(int)>& progress);
    // The verification of a part: whole (primed, then decided) or in the loader's pieces.
    bool VerifyBSLRange(const std::vector<uint8_t>& image, uint32_t address, uint32_t length,
                        size_t fileOffset, bool inPieces);
    const std::string& DeviceName() const;

    LxLentaraCamera* m_camera;
    uint8_t m_i2cAddr;
};
