#include "camera/manager/PlatformCameraList.h"

#include <map>

#include <LentaraSDK/LentaraSDK.h>

namespace {

const std::map<std::string, LX_CAMERA_PRODUCT_TYPE> kProductFamilies = {
    {"REZ", LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMI},
    {"VUR", LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMS},
};

}  // namespace

int GetProductTypeByDeviceName(const std::string& cardName, ConfigMap& products) {
    for (const auto& [section, keys] : products) {
        auto family = kProductFamilies.find(section);
        for (const auto& [key, values] : keys) {
            if (key != "products") {
                continue;
            }
            for (const std::string& value : values) {
                // An empty value ("A,,B") is a slip of the pen; it would match every card.
                if (value.empty()) {
                    continue;
                }
                if (cardName.find(value) != std::string::npos && family != kProductFamilies.end()) {
                    return static_cast<int>(family->second);
                }
            }
        }
    }
    return static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_GENERIC_CAMERA);
}
