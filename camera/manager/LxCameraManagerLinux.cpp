/*
 * Camera manager on Linux. The constructor reads the configuration file when the search finds one,
 * then builds the discovery object from that configuration and the ZEMS product-name reader. Every
 * discovery enumerates again into m_cameras while holding the enumeration lock.
 * InitialCameraDevice enumerates afresh, copies the chosen record, then builds the camera with the
 * lock released.
 */
#include "camera/manager/LxCameraManagerLinux.h"

#include <cctype>

#include <LentaraSDK/LentaraSDK.h>
#include "camera/cameras/LxCamera.h"
#include "camera/manager/LxCameraManagerFamilies.h"
#include "foundation/LxLogger.h"
#include "camera/manager/PlatformCameraListLinux.h"

namespace {

// Count of trailing serial characters shown in a display string, and the shortest serial that
// qualifies.
constexpr size_t kSerialSuffixLength = 5;

// Long enough and plain ASCII letters and digits (the C locale's test, on unsigned char).
bool SerialQualifies(const std::string& serial) {
    if (serial.size() < kSerialSuffixLength) {
        return false;
    }
    for (char c : serial) {
        // The unsigned char cast keeps a byte above 0x7F from reaching isalnum as a negative
        // value.
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<LxCameraManager> LxCameraManager::Create() {
    return std::make_unique<LxCameraManagerLinux>();
}

LxCameraManagerLinux::LxCameraManagerLinux() {
    std::string path = LxReadConfig::CheckConfigFile(LxReadConfig::CandidatePaths());
    if (!path.empty()) {
        LxReadConfig::ReadConfigFile(path, m_config);
    }
    m_platformCameraList =
        std::make_shared<PlatformCameraListLinux>(m_config, ReadZEMSModuleProductName);
}

std::string LxCameraManagerLinux::DisplayString(const cameraInfo& record) {
    const bool generic =
        record.productType ==
        static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_GENERIC_CAMERA);
    const std::string node = " (" + record.devicePath + ")";
    // Example: name "Cam", node "/dev/video0" and serial "AB12345" give "Cam-12345 (/dev/video0)",
    // from substr(7 - 5). Serial "A-12345", or a generic camera, gives "Cam (/dev/video0)".
    if (generic || !SerialQualifies(record.serialNumber)) {
        return record.deviceName + node;
    }
    return record.deviceName + "-" +
           record.serialNumber.substr(record.serialNumber.size() - kSerialSuffixLength) + node;
}

std::vector<std::string> LxCameraManagerLinux::DiscoverCameraDevices() {
    ForkExcludedWork work;
    auto lock = LockEnumeration();
    m_platformCameraList->EnumPlatformCameraDevices(m_cameras);
    std::vector<std::string> names;
    names.reserve(m_cameras.size());
    for (const cameraInfo& record : m_cameras) {
        names.push_back(DisplayString(record));
    }
    return names;
}

std::shared_ptr<LxCamera> LxCameraManagerLinux::InitialCameraDevice(int index) {
    // The camera's construction as well as the enumeration: it reads the device (udev, libusb).
    ForkExcludedWork work;
    cameraInfo record;
    {
        auto lock = LockEnumeration();
        m_cameras.clear();
        m_platformCameraList->EnumPlatformCameraDevices(m_cameras);
        const int count = static_cast<int>(m_cameras.size());
        // Checked against this fresh enumeration, so an index taken from an earlier discovery may
        // now name a different camera or none.
        if (index < 0 || index >= count) {
            LX_LOG_ERROR("Device index out of range: {}, size: {}", index, count);
            return nullptr;
        }
        record = m_cameras[static_cast<size_t>(index)];
    }
    // The camera is built from its own copy of the record: other enumerations need not wait.
    return MakeCamera(ChooseCameraFamily(record), record);
}
