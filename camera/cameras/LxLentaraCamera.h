// The common base of the kit's own camera modules (an AP1302 image signal processor behind the
// USB bridge or on MIPI CSI-2). It declares every operation a module family may offer, each
// failing with -1 here so that a family overrides only what its hardware has, and implements on
// top of the image controls the property-indexed interface of the ISP functions: the constant
// property table gives each property its range, its default and its int form at the API.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "camera/cameras/ISPPropertyTable.h"
#include <LentaraSDK/LentaraSDK.h>
#include "camera/cameras/LxAP1302.h"
#include "camera/cameras/LxGenericCamera.h"
#include "camera/profiles/LxProfileConfig.h"
#include "foundation/LxLogger.h"

class KMRProfile;

class LxLentaraCamera : public LxGenericCamera {
public:
    explicit LxLentaraCamera(cameraInfo info);
    ~LxLentaraCamera() override;

    // The module's I2C addresses (7-bit): its register map (the ISP or the module MCU) and its
    // bootdata header memory. Set by the code that makes the family's object.
    void SetI2CAddresses(uint8_t ispI2cAddr, uint8_t headerI2cAddr);
    uint8_t IspI2CAddress() const { return m_ispI2cAddr; }
    uint8_t HeaderI2CAddress() const { return m_headerI2cAddr; }

    // ---- Operations of the module families; every one but the three sensor operations returns
    // -1 here and writes nothing ----

    virtual int GetUSBFirmwareVersion(std::string& version);
    virtual int GetZEMSFirmwareVersion(std::string& version);
    // Raw I2C on the module's bus: `length` bytes at register `regAddr` (a `regAddrLen`-byte
    // address) of the device at `i2cAddr`.
    virtual int GenericI2CRead(uint8_t i2cAddr, uint8_t regAddrLen, uint16_t regAddr,
                               uint16_t length, uint8_t* buffer);
    virtual int GenericI2CWrite(uint8_t i2cAddr, uint8_t regAddrLen, uint16_t regAddr,
                                uint8_t length, uint8_t* data);
    // The bootdata header in the module's memory. The reads fill the record the caller's pointer
    // already owns (an empty pointer fails); on failure the record is left as it was.
    virtual int GetHeaderVersion(uint8_t& version);
    virtual int GetBootdataHeaderV2(std::unique_ptr<LxHeaderV2>& header);
    virtual int GetBootdataHeaderV3(std::unique_ptr<LxHeaderV3>& header);
    virtual int CleanSensorFW();
    virtual int UpgradeSensorFW(std::string path, std::function<void(int)> progress);
    virtual int SetBSLMode(uint8_t mode);
    // 16-bit registers of the AP1302.
    virtual int AP1302_I2C_Read(uint16_t reg, uint16_t& value);
    virtual int AP1302I2CWrite(uint16_t reg, uint16_t value);
    // Sensor access through the AP1302's transfer block: forwarded to the module's one AP1302
    // accessor (m_ap1302), which works over the two operations above, so a family that
    // implements them has these as they are.
    virtual int GetSensorUniqueID(std::string& id);
    virtual int AP1302SensorRegisterRead(uint16_t sensorId, uint16_t reg, uint16_t& value);
    virtual int AP1302SensorRegisterWrite(uint16_t sensorId, uint16_t reg, uint16_t value);
    // The family's stored profile (StoredProfile), refused (logged, -1) unless the family's
    // version gate passes; -1 without a message for a family that has none.
    virtual int GetKMRProfileConfig(std::string& json);
    virtual int GetKMRProfileFlag(LX_KMR_PROFILE_FLAG& flag);
    virtual int SetKMRProfileFlag(LX_KMR_PROFILE_FLAG flag);
    virtual int GetCurrentGain(uint8_t& gain);
    virtual int GetCurrentExposure(uint32_t& exposure);
    virtual int GetMaxFPS(uint8_t& fps);
    virtual int SetMaxFPS(uint8_t fps);
    virtual int GetThroughPut(uint16_t& value);
    virtual int SetThroughPut(uint16_t value);

    // Image controls, each getter followed by its setter; `autoFlag` 1 reports automatic mode.
    virtual int GetExposureMode(int& value, int& autoFlag);
    virtual int SetExposureMode(int value);
    virtual int GetExposure(int& value, int& autoFlag);
    virtual int SetExposure(int value);
    virtual int GetExposureMinumum(int& value, int& autoFlag);
    virtual int SetExposureMinumum(int value);
    virtual int GetExposureMaximum(int& value, int& autoFlag);
    virtual int SetExposureMaximum(int value);
    virtual int GetGain(int& value, int& autoFlag);
    virtual int SetGain(int value);
    virtual int GetBacklightCompensation(double& value, int& autoFlag);
    virtual int SetBacklightCompensation(double value);
    virtual int GetWhiteBalanceMode(int& value, int& autoFlag);
    virtual int SetWhiteBalanceMode(int value);
    virtual int GetWhiteBalanceTemperature(int& value, int& autoFlag);
    virtual int SetWhiteBalanceTemperature(int value);
    virtual int GetBrightness(double& value, int& autoFlag);
    virtual int SetBrightness(double value);
    virtual int GetGamma(double& value, int& autoFlag);
    virtual int SetGamma(double value);
    virtual int GetSaturation(double& value, int& autoFlag);
    virtual int SetSaturation(double value);
    virtual int GetContrast(double& value, int& autoFlag);
    virtual int SetContrast(double value);
    virtual int GetSharpness(double& value, int& autoFlag);
    virtual int SetSharpness(double value);
    virtual int GetDenoise(double& value, int& autoFlag);
    virtual int SetDenoise(double value);
    virtual int GetDigitalZoom(double& value, int& autoFlag);
    virtual int SetDigitalZoom(double value);
    virtual int GetPan(double& value, int& autoFlag);
    virtual int SetPan(double value);
    virtual int GetTilt(double& value, int& autoFlag);
    virtual int SetTilt(double value);
    virtual int GetSpecialEffects(int& value, int& autoFlag);
    virtual int SetSpecialEffects(int value);
    virtual int GetFlip(int& value, int& autoFlag);
    virtual int SetFlip(int value);
    virtual int GetJPEGQuality(int& value, int& autoFlag);
    virtual int SetJPEGQuality(int value);
    virtual int GetFlickMode(int& value, int& autoFlag);
    virtual int SetFlickMode(int value);

    virtual int GetTimestamp(float& seconds);
    virtual int ResetTimestamp();
    virtual int GetFrameCount(uint8_t& count);
    virtual int ResetFrameCount();

    // ---- The property-indexed image interface ----
    // Values cross it as ints: int properties as they are, double properties in tenths (the
    // value times the row's scale). Nothing is clamped to the ranges.

    // The setter of `property` with the value in its own unit (brightness 5 sets 0.5).
    int SetISPImageProcessing(LX_ISP_IMAGE_PROPERTIES property, int value);
    // The getter of `property`; a double value is rounded to hundredths, then scaled and
    // truncated (0.29 gives 2). On a failed double getter `value` becomes 0.
    int GetISPImageProcessing(LX_ISP_IMAGE_PROPERTIES property, int& value, int& autoFlag);
    // The property's range and default in their int forms; the flip mode's default is the mode
    // the module held when it was opened.
    int GetISPImageProcessingRange(LX_ISP_IMAGE_PROPERTIES property, int& min, int& max, int& step,
                                   int& def);
    // Writes every property's default, the table from its last row to its first (so the
    // exposure mode goes last); the JPEG quality only on USB modules. Every property is tried;
    // the result is -1 when any of them failed.
    int SetISPImageProcessingDefault();

    // The JSON profile loaded into this camera; none at construction.
    ProfileConfig m_profileConfig{this};

protected:
    // The family's stored profile behind the three operations above; none here.
    virtual KMRProfile* StoredProfile();
    // The family's version gate for its stored profile: logs for `site` and returns false when
    // the module's firmware is older than needed. Passes here.
    virtual bool StoredProfileGatePasses(LxLogSite site = {});

    // For the transports: fetches `size` bytes of the bootdata header from the module; -1 here.
    virtual int ReadHeaderBytes(uint8_t* bytes, uint16_t size);
    // Reads a header record through ReadHeaderBytes; the caller's record is decoded from the
    // stored bytes only once all arrived, so a failed read leaves it as it was. -1 for an empty
    // pointer or a failed read.
    int ReadHeaderRecord(std::unique_ptr<LxHeaderV2>& header);
    int ReadHeaderRecord(std::unique_ptr<LxHeaderV3>& header);

    uint8_t m_ispI2cAddr = 0;
    uint8_t m_headerI2cAddr = 0;
    int m_defaultFlip = 0;

private:
    // The module's one AP1302 accessor, bound to this camera: the sensor operations of every
    // family go through it.
    LxAP1302 m_ap1302{this};

    int SetISPImageProcessingPrivate(LX_ISP_IMAGE_PROPERTIES property, ISPPropertyRange range,
                                     int value);
    int GetISPImageProcessingPrivate(LX_ISP_IMAGE_PROPERTIES property, ISPPropertyRange range,
                                     int& value, int& autoFlag);
};
