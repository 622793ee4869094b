// ZEMS modules behind the USB bridge. The module's MCU owns every image control: the camera reads
// and writes the MCU's register map (I2C address 0x48, 2-byte register addresses) through the
// bridge's generic I2C tunnel, and reaches the module's AP1302 through the MCU's pass-through
// addresses F0 00 hh ll.
#pragma once

#include <cstdint>
#include <string>

#include "camera/cameras/LxLentaraUVCCamera.h"
#include "camera/families/SettingTable.h"
#include "camera/families/ZEMSModuleMcu.h"
#include "camera/firmware/LxZEMSFirmwareUpgrade.h"
#include "camera/profiles/ZEMSKMRProfile.h"
#include "foundation/LxLogger.h"

class LxVURCamera : public LxLentaraUVCCamera {
public:
    explicit LxVURCamera(cameraInfo info);
    ~LxVURCamera() override;

    // The MCU firmware and its upgrade through the MCU's bootstrap loader (m_firmwareUpgrade).
    int GetZEMSFirmwareVersion(std::string& version) override;
    int CleanSensorFW() override;
    int UpgradeSensorFW(std::string path, std::function<void(int)> progress) override;
    // 1 switches the MCU into its bootstrap loader, 0 back into its application (one bridge
    // command); used by the module firmware upgrade.
    int SetBSLMode(uint8_t mode) override;
    // An AP1302 register through the MCU's pass-through, one tunnel block each way.
    int AP1302_I2C_Read(uint16_t reg, uint16_t& value) override;
    int AP1302I2CWrite(uint16_t reg, uint16_t value) override;

    int GetCurrentGain(uint8_t& gain) override;
    int GetCurrentExposure(uint32_t& exposure) override;
    int GetMaxFPS(uint8_t& fps) override;
    int SetMaxFPS(uint8_t fps) override;
    int GetThroughPut(uint16_t& value) override;
    int SetThroughPut(uint16_t value) override;

    // Modes are the caller's numbers (exposure 0 manual, 1 automatic, 2 automatic gain; white
    // balance 0 manual, 1 automatic; effects 0..4; flicker 0 off, 1 50 Hz, 2 60 Hz, 3 automatic),
    // sent as the MCU's codes. A getter that reads a code the MCU does not define fails (logged).
    // The automatic-gain exposure mode needs bridge firmware 24.07.03.01 and MCU firmware
    // 24.07.01.01.
    int GetExposureMode(int& value, int& autoFlag) override;
    int SetExposureMode(int value) override;
    // Exposure times in microseconds, 1..1000000, split over two registers: the upper half is
    // written first. A failed write fails the setter.
    int GetExposure(int& value, int& autoFlag) override;
    int SetExposure(int value) override;
    int GetExposureMinumum(int& value, int& autoFlag) override;
    int SetExposureMinumum(int value) override;
    int GetExposureMaximum(int& value, int& autoFlag) override;
    int SetExposureMaximum(int value) override;
    int GetGain(int& value, int& autoFlag) override;
    int SetGain(int value) override;
    int GetBacklightCompensation(double& value, int& autoFlag) override;
    int SetBacklightCompensation(double value) override;
    int GetWhiteBalanceMode(int& value, int& autoFlag) override;
    int SetWhiteBalanceMode(int value) override;
    int GetWhiteBalanceTemperature(int& value, int& autoFlag) override;
    int SetWhiteBalanceTemperature(int value) override;
    int GetBrightness(double& value, int& autoFlag) override;
    int SetBrightness(double value) override;
    int GetGamma(double& value, int& autoFlag) override;
    int SetGamma(double value) override;
    int GetSaturation(double& value, int& autoFlag) override;
    int SetSaturation(double value) override;
    int GetContrast(double& value, int& autoFlag) override;
    int SetContrast(double value) override;
    int GetSharpness(double& value, int& autoFlag) override;
    int SetSharpness(double value) override;
    int GetDenoise(double& value, int& autoFlag) override;
    int SetDenoise(double value) override;
    int GetDigitalZoom(double& value, int& autoFlag) override;
    int SetDigitalZoom(double value) override;
    int GetPan(double& value, int& autoFlag) override;
    int SetPan(double value) override;
    int GetTilt(double& value, int& autoFlag) override;
    int SetTilt(double value) override;
    int GetSpecialEffects(int& value, int& autoFlag) override;
    int SetSpecialEffects(int value) override;
    int GetFlip(int& value, int& autoFlag) override;
    int SetFlip(int value) override;
    // Quality 0..255.
    int GetJPEGQuality(int& value, int& autoFlag) override;
    int SetJPEGQuality(int value) override;
    int GetFlickMode(int& value, int& autoFlag) override;
    int SetFlickMode(int value) override;

    int GetTimestamp(float& seconds) override;
    // The resets are refused while the module is in standby.
    int ResetTimestamp() override;
    int GetFrameCount(uint8_t& count) override;
    int ResetFrameCount() override;

private:
    // The stored profile (m_kmrProfile) needs MCU firmware 24.07.01.00 or newer.
    KMRProfile* StoredProfile() override { return &m_kmrProfile; }
    bool StoredProfileGatePasses(LxLogSite site = {}) override {
        return Mcu().StoredProfileGatePasses(site);
    }
    ZEMSModuleMcu Mcu() { return ZEMSModuleMcu(*this, m_ispI2cAddr); }

    int GetWord(const ZEMSWordControl& control, double& value, int& autoFlag);
    // Refuses a value outside the control's range, logged for `site` (by default the setter).
    int SetWord(const ZEMSWordControl& control, double value, LxLogSite site = {});
    int GetMode(const ModeSetting& setting, uint16_t reg, int& value, int& autoFlag);
    // Refuses a mode outside the setting's table, logged for `site` (by default the setter).
    int SetMode(const ModeSetting& setting, uint16_t reg, int value, LxLogSite site = {});
    // The value's second byte after a zero first byte: frame rate, gain, flip, JPEG quality.
    int WriteLowByte(uint16_t reg, uint8_t value);
    int ReadExposureTime(uint16_t upperReg, uint16_t lowerReg, uint32_t& microseconds);
    int WriteExposureTime(uint16_t upperReg, uint16_t lowerReg, const SettingRange<int>& range,
                          int value, LxLogSite site = {});
    // The automatic flag of an exposure time: `setInAutomatic` says whether it is set in the
    // automatic exposure mode (the exposure time) or in the others (its limits). -1 when the
    // exposure mode cannot be read or is not known.
    int ExposureFlag(bool setInAutomatic, int& autoFlag);

    LxZEMSFirmwareUpgrade m_firmwareUpgrade{this, kVURMcuI2cAddress};
    ZEMSKMRProfile m_kmrProfile{this};
};
