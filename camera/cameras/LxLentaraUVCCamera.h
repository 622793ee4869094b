// The kit's modules behind the USB bridge. Everything that is not video travels through the
// bridge's UVC extension unit 3: the bridge firmware version, resets and the generic I2C tunnel
// onto the module's own bus (its EEPROM, its ISP or its MCU), through which the bootdata header
// is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "camera/cameras/LxLentaraCamera.h"
#include "camera/firmware/LxFX3FirmwareUpgrade.h"
#include "camera/formats/BridgeExtensionUnit.h"

class LxLentaraUVCCamera : public LxLentaraCamera {
public:
    explicit LxLentaraUVCCamera(cameraInfo info);
    ~LxLentaraUVCCamera() override;

    // Register address of the bootdata header in the header memory (REZ 0x0000, VUR 0x4000).
    void SetHeaderRegBase(uint16_t headerRegBase) { m_headerRegBase = headerRegBase; }
    uint16_t HeaderRegBase() const { return m_headerRegBase; }

    // Opens the camera, reads the bridge firmware version (which decides the tunnel block size)
    // and takes the module's current flip mode as the flip default. 0, or -1 when the base open
    // fails; a failed version or flip read keeps the earlier values.
    int Open() override;

    // The bridge firmware version as "aa.bb.cc.dd" (decimal, at least two digits each). A bridge
    // firmware from 24.x or x.12 on, and any bridge in front of a ZEMS module, takes 256-byte
    // tunnel blocks, older ones 512-byte blocks.
    int GetUSBFirmwareVersion(std::string& version) override;
    // One tunnel block each; register addresses of 1 or 2 bytes. Parameters that do not fit the
    // block fail before any transfer, without a log.
    int GenericI2CRead(uint8_t i2cAddr, uint8_t regAddrLen, uint16_t regAddr, uint16_t length,
                       uint8_t* buffer) override;
    int GenericI2CWrite(uint8_t i2cAddr, uint8_t regAddrLen, uint16_t regAddr, uint8_t length,
                        uint8_t* data) override;
    // The header at m_headerRegBase of the device at m_headerI2cAddr (2-byte addresses).
    int GetHeaderVersion(uint8_t& version) override;
    int GetBootdataHeaderV2(std::unique_ptr<LxHeaderV2>& header) override;
    int GetBootdataHeaderV3(std::unique_ptr<LxHeaderV3>& header) override;

    // Resets the bridge (selector 3).
    int ResetUVC();

    // 0 when a register address of `regAddrLen` bytes (1 or 2) and `length` data bytes fit a
    // block of the small (256) or large (512) size, else -1.
    static int ValidateI2CParams(uint8_t regAddrLen, uint16_t length, uint8_t small);
    // Writes the register address at offset 2 of a tunnel block: the low byte for 1 byte,
    // big-endian for 2. -1 for any other length (nothing written).
    static int SetRegisterAddress(uint8_t* buffer, uint8_t regAddrLen, uint16_t regAddr);

protected:
    // For the families: one transfer of extension unit 3. SetExtensionUnitControl sends `size`
    // bytes with SET_CUR, GetExtensionUnitControl fills them with GET_CUR. 0, or -1 when the
    // camera is not open or the transfer fails (not logged here).
    int SetExtensionUnitControl(uint8_t selector, uint8_t* data, uint16_t size);
    int GetExtensionUnitControl(uint8_t selector, uint8_t* data, uint16_t size);
    // The tunnel block size decided by the last bridge firmware version read.
    uint16_t TunnelBlockSize() const;
    // A zero-filled tunnel block of the current size.
    std::vector<uint8_t> NewTunnelBlock() const;

    // `size` header bytes at m_headerRegBase of m_headerI2cAddr (2-byte register addresses).
    int ReadHeaderBytes(uint8_t* bytes, uint16_t size) override;

    uint8_t m_smallXuBuffer = 0;  // 1: 256-byte tunnel blocks; 0: 512-byte blocks
    uint16_t m_headerRegBase = 0;

public:
    LxFX3FirmwareUpgradeLinux m_fx3Upgrade;  // used by LxGotoFX3ProgramMode

private:
    // Sends its program-mode request through the extension unit.
    friend class LxFX3FirmwareUpgrade;
    // Hands the stored-profile flag to the bridge (selector 7).
    friend class KMRProfile;

private:
    int QueryExtensionUnit(bool set, uint8_t selector, uint8_t* data, uint16_t size);
};
