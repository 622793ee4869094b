// ZEMS modules on MIPI CSI-2. The module's sensor driver carries the image controls as V4L2
// controls of the sensor sub-device (standard ids and private ones), with the same fixed-point
// words the module MCU keeps; the MCU itself is reached over I2C at the module's address for the
// timestamp, the frame counter and the AP1302 behind it.
#pragma once

#include <cstdint>
#include <string>

#include "camera/cameras/LxLentaraMIPICamera.h"
#include "camera/families/ZEMSModuleMcu.h"
#include "camera/firmware/LxZEMSFirmwareUpgrade.h"
#include "camera/profiles/ZEMSKMRProfile.h"
#include "foundation/LxLogger.h"

// The private controls of the ZEMS sensor driver.
namespace zemscontrol {
constexpr uint32_t kLoaderMode = 0x00982900;       // 1 enter the MCU's bootstrap loader, 0 leave
constexpr uint32_t kMaxFps = 0x00982901;           // frame-rate cap, frames per second
constexpr uint32_t kDenoise = 0x00982902;          // 4.12 word of denoise + 2
constexpr uint32_t kExposureMinimum = 0x00982903;  // automatic exposure's shortest time
constexpr uint32_t kExposureMaximum = 0x00982904;  // automatic exposure's longest time
}  // namespace zemscontrol

class LxZEMSCamera : public LxLentaraMIPICamera {
public:
    explicit LxZEMSCamera(cameraInfo info);
    ~LxZEMSCamera() override;

    // The MCU firmware and its upgrade through the MCU's bootstrap loader (m_firmwareUpgrade, at
    // the module's I2C address).
    int GetZEMSFirmwareVersion(std::string& version) override;
    int CleanSensorFW() override;
    int UpgradeSensorFW(std::string path, std::function<void(int)> progress) override;
    // 1 switches the MCU into its bootstrap loader, 0 back (the driver's loader control).
    int SetBSLMode(uint8_t mode) override;
    // An AP1302 register through the MCU's 4-byte pass-through address F0 00 hh ll.
    int AP1302_I2C_Read(uint16_t reg, uint16_t& value) override;
    int AP1302I2CWrite(uint16_t reg, uint16_t value) override;

    // From the AP1302.
    int GetCurrentGain(uint8_t& gain) override;
    int GetCurrentExposure(uint32_t& exposure) override;
    int GetThroughPut(uint16_t& value) override;
    // Ten bits are kept.
    int SetThroughPut(uint16_t value) override;

    // The controls below go to the sensor driver, which checks the integer ones itself. Every
    // control is read from the driver on each call; without an open camera each fails with -1.
    int GetMaxFPS(uint8_t& fps) override;
    int SetMaxFPS(uint8_t fps) override;
    // 0 manual, 1 automatic, 2 automatic gain.
    int GetExposureMode(int& value, int& autoFlag) override;
    int SetExposureMode(int value) override;
    int GetExposure(int& value, int& autoFlag) override;
    int SetExposure(int value) override;
    int GetExposureMinumum(int& value, int& autoFlag) override;
    int SetExposureMinumum(int value) override;
    int GetExposureMaximum(int& value, int& autoFlag) override;
    int SetExposureMaximum(int value) override;
    // 1..64; other values are refused without a request.
    int GetGain(int& value, int& autoFlag) override;
    int SetGain(int value) override;
    int GetBacklightCompensation(double& value, int& autoFlag) override;
    int SetBacklightCompensation(double value) override;
    int GetWhiteBalanceMode(int& value, int& autoFlag) override;
    int SetWhiteBalanceMode(int value) override;
    // 2300..15000 K; other values are refused without a request.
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
    // Bit 0 horizontal, bit 1 vertical, over the driver's two flip controls (horizontal first).
    int GetFlip(int& value, int& autoFlag) override;
    int SetFlip(int value) override;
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
    ZEMSModuleMcu Mcu() { return ZEMSModuleMcu(*this, m_cameraInfo.i2cAddress); }

    // The control operation's result: 0, or negative when the camera is not open or the driver
    // refuses.
    int GetControl(uint32_t id, int32_t& value);
    int SetControl(uint32_t id, int32_t value);
    int GetPlain(uint32_t id, int& value, int& autoFlag);
    int GetWord(const ZEMSWordControl& control, uint32_t id, double& value, int& autoFlag);
    // Refuses a value outside the control's range, logged for `site` (by default the setter).
    int SetWord(const ZEMSWordControl& control, uint32_t id, double value, LxLogSite site = {});
    // The automatic flag of an exposure time: `setInAutomatic` says whether it is set in the
    // automatic exposure mode (the exposure time) or in the others (its limits). -1 when the
    // exposure mode cannot be read.
    int ExposureFlag(bool setInAutomatic, int& autoFlag);

    LxZEMSFirmwareUpgrade m_firmwareUpgrade;
    ZEMSKMRProfile m_kmrProfile;
};
