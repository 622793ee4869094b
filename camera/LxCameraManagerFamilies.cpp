// The two places that grow with the kit's ISP module families: the class a record becomes and
// the product name of a ZEMS module on MIPI.
#include "LxCameraManagerFamilies.h"

#include "LentaraSDK.h"
#include "LxGenericCamera.h"

namespace {
constexpr int kMIPI = static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_MIPI_CSI2);
constexpr int kZEMS = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMS);
constexpr int kZEMI = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMI);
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
    // FAMILY SWITCH. Until the ISP family classes exist, their records are driven as generic
    // cameras. Each case is to make its class and wire it:
    //   ZEMS  register and header address = record.i2cAddress; ZEMS module firmware upgrader and
    //         ZEMS profile reader
    //   VUR   register and header address 0x48, header base 0x4000; ZEMS module firmware
    //         upgrader at 0x48, ZEMS profile reader, FX3 upgrader
    //   REZ   register address 0x3D, header address 0x54, header base 0x0000; ZEMI bootdata
    //         upgrader at 0x54, ZEMI profile reader, FX3 upgrader
    // and, for all three, the AP1302 accessor and the profile holder bound to the camera.
    switch (family) {
        case CameraFamily::ZEMS:
        case CameraFamily::VUR:
        case CameraFamily::REZ:
        case CameraFamily::Generic:
            break;
    }
    return std::make_shared<LxGenericCamera>(record);
}

int ReadZEMSModuleProductName(const cameraInfo& record, std::string& name) {
    // ZEMS PRODUCT NAME SEAM. To open a temporary ZEMS camera for `record` (addresses and module
    // firmware upgrader at record.i2cAddress), read GetHeaderProductName into `name`, close it
    // and return that result. Until the module transport exists the card name stays.
    (void)record;
    (void)name;
    return -1;
}
