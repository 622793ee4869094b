// The FX3 bridge firmware upgrade of the kit's USB cameras, in two steps: GotoFX3ProgramMode
// restarts a running camera's bridge into the FX3 boot loader; StartFX3FWUpgrade then finds the
// FX3 devices in programming mode (through the device list of "/etc/cyusb.conf") and writes an
// image into their RAM, I2C boot EEPROM or SPI boot flash.
#pragma once

#include <functional>
#include <string>

#include <LentaraSDK/LentaraSDK.h>

class LxGenericCamera;

class LxFX3FirmwareUpgrade {
public:
    // Sends the program-mode request through the camera's control channel (the camera must be
    // open and be a camera behind the kit's USB bridge): 0, or -1 when the transfer fails. The
    // camera then drops off the bus.
    int GotoFX3ProgramMode(LxGenericCamera* camera);
};

class LxFX3FirmwareUpgradeLinux : public LxFX3FirmwareUpgrade {
public:
    virtual ~LxFX3FirmwareUpgradeLinux() = default;
    // 0; -1 for a missing or unreadable image or FW_TARGET_NONE; -19 when no listed device
    // can be opened; -22 for an unknown target or a configuration file the access layer refuses;
    // otherwise the status of the first device whose download failed. The access layer is
    // closed on every return.
    virtual int StartFX3FWUpgrade(LX_FX3_FW_TARGET target, std::string imagePath,
                                  std::function<void(int)> progress);
};
