// The bootdata upgrade of ZEMI modules: the AP1302's start-up data lives in a 128 KiB I2C EEPROM
// that answers at two consecutive addresses, one per 64 KiB half, in pages of 128 bytes. An
// upgrade writes a bootdata file into it page by page and then personalises its version-3
// header: the sensor's unique ID goes into sensorFuseId and both header checksums are
// recomputed. Everything goes through the owning camera's operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "camera/formats/LxBootdataHeader.h"
#include "foundation/LxLogger.h"

class LxLentaraCamera;

class LxZEMIFirmwareUpgrade {
public:
    static constexpr size_t kPageSize = kBootdataEepromPage;
    static constexpr size_t kPagesPerAddress = kBootdataEepromHalf / kPageSize;
    static constexpr size_t kPageCount = 2 * kPagesPerAddress;
    static constexpr size_t kEepromSize = kBootdataEepromSize;

    // `i2cAddr`: the address of the lower 64 KiB; the upper half answers at i2cAddr + 1.
    LxZEMIFirmwareUpgrade(LxLentaraCamera* camera, uint8_t i2cAddr);

    // Fills every page of the EEPROM with 0xFF. 0, or -1 at the first failed write.
    int CleanSensorFW();
    // Writes the file at `path` from page 0 on, then, when the module's header is of version 3,
    // writes the sensor's unique ID into it and recomputes its checksums. `progress` (when set)
    // gets percentages up to 99 while pages are written and 100 after the last one. A file larger
    // than the EEPROM is refused before anything is written. 0, or -1 at the first failure.
    int UpgradeSensorFW(std::string path, std::function<void(int)> progress);

private:
    int WritePage(size_t page, const uint8_t* data, size_t length);
    // Logs as the upgrade that calls it.
    int PersonaliseHeader(LxLogSite site = {});

    LxLentaraCamera* m_camera;
    uint8_t m_i2cAddr;
};
