// The two places that grow with the kit's ISP module families: the class a record becomes and
// the product name of a ZEMS module on MIPI.
#include "camera/manager/LxCameraManagerFamilies.h"

#include <type_traits>

#include <LentaraSDK/LentaraSDK.h>
#include "camera/cameras/LxGenericCamera.h"
#include "camera/cameras/LxLentaraMIPICamera.h"
#include "camera/cameras/LxLentaraUVCCamera.h"
#include "camera/families/LxREZCamera.h"
#include "camera/families/LxVURCamera.h"
#include "camera/families/LxZEMSCamera.h"
#include "camera/formats/LxBootdataHeader.h"
#include "camera/formats/MCUImageCodec.h"

namespace {
constexpr int kMIPI = static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_MIPI_CSI2);
constexpr int kZEMS = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMS);
constexpr int kZEMI = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMI);

// Where a module family's register map and bootdata header answer.
struct ModuleAddresses {
    uint8_t ispI2cAddr;
    uint8_t headerI2cAddr;
    uint16_t headerRegBase;  // modules behind the USB bridge only
};
constexpr ModuleAddresses kVURAddresses{kVURMcuI2cAddress, kVURMcuI2cAddress,
                                        McuRegister::kBootdataHeader};
constexpr ModuleAddresses kREZAddresses{0x3D, kBootdataEepromI2cAddress,
                                        kBootdataEepromHeaderRegister};
// A ZEMS module on MIPI answers at the address discovery found on its sensor entity.
ModuleAddresses ZEMSAddresses(const cameraInfo& record) {
    return {record.i2cAddress, record.i2cAddress, 0};
}

// A module family's camera (an LxLentaraUVCCamera or LxLentaraMIPICamera class) for `record`,
// wired with its addresses, in one shared allocation. The family's own companions (firmware
// upgrader, stored-profile reader) are bound by its constructor.
template <typename Family>
std::shared_ptr<Family> MakeISPCamera(const cameraInfo& record, const ModuleAddresses& addresses) {
    static_assert(std::is_base_of<LxLentaraCamera, Family>::value, "a module family class");
    auto camera = std::make_shared<Family>(record);
    camera->SetI2CAddresses(addresses.ispI2cAddr, addresses.headerI2cAddr);
    if constexpr (std::is_base_of<LxLentaraUVCCamera, Family>::value) {
        camera->SetHeaderRegBase(addresses.headerRegBase);
    }
    return camera;
}

// The camera through which discovery reads a ZEMS module's header: a temporary one of its family.
std::shared_ptr<LxLentaraMIPICamera> MakeZEMSHeaderReader(const cameraInfo& record) {
    return MakeISPCamera<LxZEMSCamera>(record, ZEMSAddresses(record));
}
}  // namespace

CameraFamily ChooseCameraFamily(const cameraInfo& record) {
    const bool mipi = record.interfaceType == kMIPI;
    if (record.productType == kZEMS) {
        return mipi ? CameraFamily::ZEMS : CameraFamily::VUR;
    }
    if (record.productType == kZEMI && !mipi) {
        return CameraFamily::REZ;
    }
    return CameraFamily::Generic;
}

std::shared_ptr<LxCamera> MakeCamera(CameraFamily family, const cameraInfo& record) {
    // Each ISP family gets its class with the module's register and header addresses:
    //   ZEMS  register and header address = record.i2cAddress
    //   VUR   register and header address 0x48, header base 0x4000
    //   REZ   register address 0x3D, header address 0x54, header base 0x0000
    // The family's constructor binds its companions (AP1302 accessor, upgrader, profile reader).
    switch (family) {
        case CameraFamily::REZ:
            return MakeISPCamera<LxREZCamera>(record, kREZAddresses);
        case CameraFamily::ZEMS:
            return MakeISPCamera<LxZEMSCamera>(record, ZEMSAddresses(record));
        case CameraFamily::VUR:
            return MakeISPCamera<LxVURCamera>(record, kVURAddresses);
        case CameraFamily::Generic:
            break;
    }
    return std::make_shared<LxGenericCamera>(record);
}

int ReadZEMSModuleProductName(const cameraInfo& record, std::string& name) {
    std::shared_ptr<LxLentaraMIPICamera> camera = MakeZEMSHeaderReader(record);
    camera->Open();
    int result = camera->GetHeaderProductName(name);
    camera->Close();
    return result;
}
