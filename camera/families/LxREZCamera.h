// The REZ family: ZEMI modules behind the USB bridge. The module's AP1302 is reached register by
// register through extension unit 3, selector 5, and for its few wider registers (the exposure
// limits, the timestamp) through the generic I2C tunnel at the AP1302's I2C address. Every
// image control is one AP1302 register with its own encoding (REZCodec.h); the family adds the
// module's timestamp and frame counter and the stored-profile operations, which need a bridge
// firmware of 24.07.03.00 or newer.
#pragma once

#include <cstdint>
#include <string>

#include "camera/cameras/LxLentaraUVCCamera.h"
#include "camera/families/SettingTable.h"
#include "camera/firmware/LxZEMIFirmwareUpgrade.h"
#include "camera/formats/REZCodec.h"
#include "camera/profiles/ZEMIKMRProfile.h"
#include "foundation/LxLogger.h"

// A fixed-point image setting of the family: its AP1302 register and word format, and its range.
using REZWordSetting = FixedPointSetting<REZFixedPointControl>;

class LxREZCamera : public LxLentaraUVCCamera {
public:
    explicit LxREZCamera(cameraInfo info);
    ~LxREZCamera() override;

    // Selector 5: a write is one SET_CUR of [0x00, register, value]; a read a SET_CUR of
    // [0x01, register, 0, 0] and a GET_CUR that brings the value back in the same five bytes.
    // 0, or -1 when a transfer fails (not logged).
    int AP1302_I2C_Read(uint16_t reg, uint16_t& value) override;
    int AP1302I2CWrite(uint16_t reg, uint16_t value) override;

    // The bootdata EEPROM upgrade (LxZEMIFirmwareUpgrade at the EEPROM's address 0x54).
    int CleanSensorFW() override;
    int UpgradeSensorFW(std::string path, std::function<void(int)> progress) override;

    int GetCurrentGain(uint8_t& gain) override;
    int GetCurrentExposure(uint32_t& exposure) override;
    int GetMaxFPS(uint8_t& fps) override;
    // In exposure mode 2 (automatic gain, exposure fixed at the frame period) the exposure
    // follows the new rate before the rate is written.
    int SetMaxFPS(uint8_t fps) override;
    int GetThroughPut(uint16_t& value) override;
    int SetThroughPut(uint16_t value) override;

    // The image controls. Getters write their outputs only when every read succeeded; a mode
    // register holding a code outside its table fails its getter (logged, -1), and so the
    // getters whose automatic flag follows that mode. Setters refuse a value out of range
    // (logged, -1) before any device access. Exposure mode 2 needs a bridge firmware of
    // 24.07.03.01 or newer.
    int GetExposureMode(int& value, int& autoFlag) override;
    int SetExposureMode(int value) override;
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
    int GetJPEGQuality(int& value, int& autoFlag) override;
    int SetJPEGQuality(int value) override;
    int GetFlickMode(int& value, int& autoFlag) override;
    int SetFlickMode(int value) override;

    // Seconds since the module's last timestamp reset, from its 8-byte timestamp register.
    int GetTimestamp(float& seconds) override;
    // Both resets are refused (logged, -1) while the sensor is in standby.
    int ResetTimestamp() override;
    int GetFrameCount(uint8_t& count) override;
    int ResetFrameCount() override;

private:
    int ReadWord(uint16_t reg, uint16_t& value) { return AP1302_I2C_Read(reg, value); }
    // Two registers as the halves of a u32, the first one high.
    int ReadPair(uint16_t high, uint16_t low, uint32_t& value);
    int WritePair(uint16_t high, uint16_t low, uint32_t value);
    // The same through the generic I2C tunnel (registers the selector does not reach).
    int ReadTunnelPair(uint16_t high, uint16_t low, uint32_t& value);
    int WriteTunnelPair(uint16_t high, uint16_t low, uint32_t value);
    // The exposure mode as GetExposureMode reports it; -1 for a code outside the table.
    int CurrentExposureMode(int& mode);
    // The exposure limits (a tunnel register pair each).
    int GetExposureLimit(uint16_t high, uint16_t low, int& value, int& autoFlag);
    int SetExposureLimit(uint16_t high, uint16_t low, const SettingRange<int>& range, int value,
                         LxLogSite site = {});
    int GetFixedPoint(const REZWordSetting& setting, double& value, int& autoFlag);
    int SetFixedPoint(const REZWordSetting& setting, double value, LxLogSite site = {});
    // A control whose register holds a mode code (under `mask`) of `setting`'s table; a code
    // outside it fails (logged), `value` left as it was.
    int GetMode(const ModeSetting& setting, uint16_t reg, uint16_t mask, int& value, int& autoFlag);
    // Refuses a mode outside the table, logged for `site` (by default the setter).
    int SetMode(const ModeSetting& setting, uint16_t reg, uint16_t tag, int value,
                LxLogSite site = {});
    int WriteFrameExposure(uint8_t fps);
    // Sets a reset-request bit unless the sensor is in standby (refused, logged for `site`).
    int RequestReset(uint16_t bit, const char* what, LxLogSite site = {});
    // The stored profile (m_kmrProfile) needs bridge firmware 24.07.03.00 or newer.
    KMRProfile* StoredProfile() override { return &m_kmrProfile; }
    bool StoredProfileGatePasses(LxLogSite site = {}) override;

    LxZEMIFirmwareUpgrade m_firmwareUpgrade;
    ZEMIKMRProfile m_kmrProfile{this};
};
