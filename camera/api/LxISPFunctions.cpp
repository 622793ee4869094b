// The public functions of the kit's own modules: each makes its call family's checks and hands
// the work to the module's family class.
#include <limits>
#include <utility>

#include <LentaraSDK/LentaraSDK.h>
#include "camera/api/LxCallFamily.h"
#include "camera/cameras/LxLentaraCamera.h"
#include "camera/cameras/LxLentaraUVCCamera.h"
#include "foundation/LxLogger.h"

namespace {
// 255, the largest count an 8-bit length holds; typed uint16_t so it compares with the uint16_t
// `length` as is.
constexpr uint16_t kMaxI2CWriteLength = std::numeric_limits<uint8_t>::max();
}  // namespace

// ---- Camera-independent ----

int LxUpgradeFX3FW(LX_FX3_FW_TARGET target, std::string path, std::function<void(int)> progress) {
    // Needs no camera: a fresh upgrader is made for each call and its result returned; the
    // function owns its copies of the path and the callback, so it moves them in.
    return callfamily::CameraIndependent(__func__, -1, [&] {
        LxFX3FirmwareUpgradeLinux upgrade;
        return upgrade.StartFX3FWUpgrade(target, std::move(path), std::move(progress));
    });
}

// ---- ISP family ----

int LxGetZEMSFirmwareVersion(std::shared_ptr<LxCamera> camera, std::string& version) {
    // Each ISP-family call requires an LxLentaraCamera on any interface: an empty pointer gives -1
    // with an invalid-pointer log, another class -1 with a log naming the device, and otherwise
    // the module's own result is returned unchanged.
    return callfamily::ISP(__func__, camera,
                           [&](LxLentaraCamera& c) { return c.GetZEMSFirmwareVersion(version); });
}

int LxGenericI2CRead(std::shared_ptr<LxCamera> camera, uint8_t i2cAddr, uint8_t regAddrLen,
                     uint16_t regAddr, uint16_t length, uint8_t* buffer) {
    // `length` reaches the module unchecked against `buffer`, which must hold that many bytes;
    // LxGenericI2CReadChecked compares it with the buffer's capacity before calling here.
    return callfamily::ISP(__func__, camera, [&](LxLentaraCamera& c) {
        return c.GenericI2CRead(i2cAddr, regAddrLen, regAddr, length, buffer);
    });
}

int LxGenericI2CWrite(std::shared_ptr<LxCamera> camera, uint8_t i2cAddr, uint8_t regAddrLen,
                      uint16_t regAddr, uint16_t length, uint8_t* data) {
    // Named for the log inside the lambda, where __func__ would name the lambda instead.
    const char* function = __func__;
    // The length check runs inside the target, so a camera of the wrong class is refused first and
    // its refusal is the one logged.
    return callfamily::ISP(function, camera, [&](LxLentaraCamera& c) {
        // The modules' write carries an 8-bit count: a longer write would lose its high bits
        // (256 bytes would go out as an empty write) and still report success.
        if (length > kMaxI2CWriteLength) {
            LxLogAt(spdlog::level::err, LxLogSite(function, __LINE__),
                    "Failed to write I2C data: {} bytes, at most {} fit one write", length,
                    kMaxI2CWriteLength);
            return -1;
        }
        // After the check the narrowing keeps the value: a length of 255 goes out as 255.
        return c.GenericI2CWrite(i2cAddr, regAddrLen, regAddr, static_cast<uint8_t>(length), data);
    });
}

int LxGetHeaderVersion(std::shared_ptr<LxCamera> camera) {
    return callfamily::ISP(__func__, camera, [](LxLentaraCamera& c) {
        uint8_t version = 0;
        // The version itself is the result: a negative getter result gives -1, otherwise 0 to 255,
        // so version 0 is a success that differs from the failure -1.
        return c.GetHeaderVersion(version) < 0 ? -1 : int{version};
    });
}

int LxGetBootdataHeaderV2(std::shared_ptr<LxCamera> camera, std::unique_ptr<LxHeaderV2>& header) {
    // Whatever header the camera places in the caller's unique_ptr is then owned by the caller.
    return callfamily::ISP(__func__, camera,
                           [&](LxLentaraCamera& c) { return c.GetBootdataHeaderV2(header); });
}

int LxGetBootdataHeaderV3(std::shared_ptr<LxCamera> camera, std::unique_ptr<LxHeaderV3>& header) {
    return callfamily::ISP(__func__, camera,
                           [&](LxLentaraCamera& c) { return c.GetBootdataHeaderV3(header); });
}

int LxCleanSensorFW(std::shared_ptr<LxCamera> camera) {
    return callfamily::ISP(__func__, camera, [](LxLentaraCamera& c) { return c.CleanSensorFW(); });
}

int LxUpgradeSensorFW(std::shared_ptr<LxCamera> camera, std::string path,
                      std::function<void(int)> progress) {
    return callfamily::ISP(__func__, camera,
                           [&](LxLentaraCamera& c) { return c.UpgradeSensorFW(path, progress); });
}

int LxAP1302I2CRead(std::shared_ptr<LxCamera> camera, uint16_t reg, uint16_t& value) {
    return callfamily::ISP(__func__, camera,
                           [&](LxLentaraCamera& c) { return c.AP1302_I2C_Read(reg, value); });
}

int LxAP1302I2CWrite(std::shared_ptr<LxCamera> camera, uint16_t reg, uint16_t value) {
    return callfamily::ISP(__func__, camera,
                           [&](LxLentaraCamera& c) { return c.AP1302I2CWrite(reg, value); });
}

int LxGetSensorUniqueID(std::shared_ptr<LxCamera> camera, std::string& id) {
    return callfamily::ISP(__func__, camera,
                           [&](LxLentaraCamera& c) { return c.GetSensorUniqueID(id); });
}

int LxAP1302SensorRegisterRead(std::shared_ptr<LxCamera> camera, uint16_t sensorId, uint16_t reg,
                               uint16_t& value) {
    return callfamily::ISP(__func__, camera, [&](LxLentaraCamera& c) {
        return c.AP1302SensorRegisterRead(sensorId, reg, value);
    });
}

int LxAP1302SensorRegisterWrite(std::shared_ptr<LxCamera> camera, uint16_t sensorId, uint16_t reg,
                                uint16_t value) {
    return callfamily::ISP(__func__, camera, [&](LxLentaraCamera& c) {
        return c.AP1302SensorRegisterWrite(sensorId, reg, value);
    });
}

int LxGetKMRProfileConfig(std::shared_ptr<LxCamera> camera, std::string& json) {
    return callfamily::ISP(__func__, camera,
                           [&](LxLentaraCamera& c) { return c.GetKMRProfileConfig(json); });
}

// Get and set of the flag both go straight to the module; LxResetKMRProfileConfig below uses the
// setter as its second step.
int LxGetKMRProfileFlag(std::shared_ptr<LxCamera> camera, LX_KMR_PROFILE_FLAG& flag) {
    return callfamily::ISP(__func__, camera,
                           [&](LxLentaraCamera& c) { return c.GetKMRProfileFlag(flag); });
}

int LxSetKMRProfileFlag(std::shared_ptr<LxCamera> camera, LX_KMR_PROFILE_FLAG flag) {
    return callfamily::ISP(__func__, camera,
                           [&](LxLentaraCamera& c) { return c.SetKMRProfileFlag(flag); });
}

int LxGetCurrentGain(std::shared_ptr<LxCamera> camera, uint8_t& gain) {
    return callfamily::ISP(__func__, camera,
                           [&](LxLentaraCamera& c) { return c.GetCurrentGain(gain); });
}

int LxGetCurrentExposure(std::shared_ptr<LxCamera> camera, uint32_t& exposure) {
    return callfamily::ISP(__func__, camera,
                           [&](LxLentaraCamera& c) { return c.GetCurrentExposure(exposure); });
}

int LxGetMaxFPS(std::shared_ptr<LxCamera> camera, uint8_t& fps) {
    return callfamily::ISP(__func__, camera, [&](LxLentaraCamera& c) { return c.GetMaxFPS(fps); });
}

int LxSetMaxFPS(std::shared_ptr<LxCamera> camera, uint8_t fps) {
    return callfamily::ISP(__func__, camera, [&](LxLentaraCamera& c) { return c.SetMaxFPS(fps); });
}

int LxGetThroughPut(std::shared_ptr<LxCamera> camera, uint16_t& value) {
    return callfamily::ISP(__func__, camera,
                           [&](LxLentaraCamera& c) { return c.GetThroughPut(value); });
}

int LxSetThroughPut(std::shared_ptr<LxCamera> camera, uint16_t value) {
    return callfamily::ISP(__func__, camera,
                           [&](LxLentaraCamera& c) { return c.SetThroughPut(value); });
}

int LxGetTimestamp(std::shared_ptr<LxCamera> camera, float& seconds) {
    return callfamily::ISP(__func__, camera,
                           [&](LxLentaraCamera& c) { return c.GetTimestamp(seconds); });
}

int LxResetTimestamp(std::shared_ptr<LxCamera> camera) {
    return callfamily::ISP(__func__, camera, [](LxLentaraCamera& c) { return c.ResetTimestamp(); });
}

int LxGetFrameCount(std::shared_ptr<LxCamera> camera, uint8_t& count) {
    return callfamily::ISP(__func__, camera,
                           [&](LxLentaraCamera& c) { return c.GetFrameCount(count); });
}

int LxResetFrameCount(std::shared_ptr<LxCamera> camera) {
    return callfamily::ISP(__func__, camera,
                           [](LxLentaraCamera& c) { return c.ResetFrameCount(); });
}

int LxSetISPImageProcessing(std::shared_ptr<LxCamera> camera, LX_ISP_IMAGE_PROPERTIES property,
                            int value) {
    // The setter takes one int with no separate auto flag, while the getter below reports
    // `autoFlag` beside the value.
    return callfamily::ISP(__func__, camera, [&](LxLentaraCamera& c) {
        return c.SetISPImageProcessing(property, value);
    });
}

int LxGetISPImageProcessing(std::shared_ptr<LxCamera> camera, LX_ISP_IMAGE_PROPERTIES property,
                            int& value, int& autoFlag) {
    return callfamily::ISP(__func__, camera, [&](LxLentaraCamera& c) {
        return c.GetISPImageProcessing(property, value, autoFlag);
    });
}

int LxGetISPImageProcessingRange(std::shared_ptr<LxCamera> camera, LX_ISP_IMAGE_PROPERTIES property,
                                 int& minimum, int& maximum, int& step, int& defaultValue) {
    return callfamily::ISP(__func__, camera, [&](LxLentaraCamera& c) {
        return c.GetISPImageProcessingRange(property, minimum, maximum, step, defaultValue);
    });
}

int LxSetISPImageProcessingDefault(std::shared_ptr<LxCamera> camera) {
    return callfamily::ISP(__func__, camera,
                           [](LxLentaraCamera& c) { return c.SetISPImageProcessingDefault(); });
}

int LxLoadProfileConfig(std::shared_ptr<LxCamera> camera, std::string json) {
    return callfamily::ISP(__func__, camera, [&](LxLentaraCamera& c) {
        // The profile calls go to the camera's m_profileConfig member rather than the camera
        // itself; the JSON text, taken by value, is moved in.
        return c.m_profileConfig.LoadProfileConfig(std::move(json));
    });
}

int LxActivateProfileStreaming(std::shared_ptr<LxCamera> camera) {
    // Activation is split into streaming and image processing; both calls reach the same
    // m_profileConfig member that LxLoadProfileConfig fills.
    return callfamily::ISP(__func__, camera, [](LxLentaraCamera& c) {
        return c.m_profileConfig.ActivateProfileStreaming();
    });
}

int LxActivateProfileImageProcessing(std::shared_ptr<LxCamera> camera) {
    return callfamily::ISP(__func__, camera, [](LxLentaraCamera& c) {
        return c.m_profileConfig.ActivateProfileImageProcessing();
    });
}

// ---- Direct family: the public calls themselves, so each makes its own checks ----

int LxResetKMRProfileConfig(std::shared_ptr<LxCamera> camera) {
    // The target ignores the LxCamera& it is given and calls two public ISP-family functions with
    // the shared pointer, each making its own checks; so a camera of another class passes Direct
    // and is refused by the first call, logged under LxSetISPImageProcessingDefault's name.
    return callfamily::Direct(__func__, camera, [&](LxCamera&) {
        int result = LxSetISPImageProcessingDefault(camera);
        // The flag is set only after the defaults succeed; a negative result from them is returned
        // as it is. If the flag step then fails, the defaults already written stay written.
        if (result < 0) {
            return result;
        }
        return LxSetKMRProfileFlag(camera, LX_KMR_PROFILE_FLAG::ENABLED_AND_SAVE);
    });
}

// ---- Bridge family ----

int LxGetUSBFirmwareVersion(std::shared_ptr<LxCamera> camera, std::string& version) {
    // The bridge family requires an LxLentaraUVCCamera but, unlike UVC, not the USB interface; its
    // refusals match the ISP family's.
    return callfamily::Bridge(
        __func__, camera, [&](LxLentaraUVCCamera& c) { return c.GetUSBFirmwareVersion(version); });
}

int LxResetUVC(std::shared_ptr<LxCamera> camera) {
    return callfamily::Bridge(__func__, camera, [](LxLentaraUVCCamera& c) { return c.ResetUVC(); });
}

int LxGotoFX3ProgramMode(std::shared_ptr<LxCamera> camera) {
    return callfamily::Bridge(__func__, camera, [](LxLentaraUVCCamera& c) {
        // The upgrade member is handed a pointer to its own camera; the family's second owner
        // keeps that camera alive until this call returns.
        return c.m_fx3Upgrade.GotoFX3ProgramMode(&c);
    });
}
