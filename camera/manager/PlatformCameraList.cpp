#include "camera/manager/PlatformCameraList.h"

#include <algorithm>
#include <cctype>
#include <map>

#include <LentaraSDK/LentaraSDK.h>

namespace {

const std::map<std::string, LX_CAMERA_PRODUCT_TYPE> kProductFamilies = {
    {"REZ", LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMI},
    {"VUR", LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMS},
};

// An empty value ("A,,B") or one of blanks only ("A, ,B") is a slip of the pen: it would match
// every card name (or every one with a space in it). Other values keep their exact text.
bool MatchesNothing(const std::string& value) {
    return std::all_of(value.begin(), value.end(),
                       [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

int GetProductTypeByDeviceName(const std::string& cardName, ConfigMap& products) {
    for (const auto& [section, keys] : products) {
        auto family = kProductFamilies.find(section);
        for (const auto& [key, values] : keys) {
            if (key != "products") {
                continue;
            }
            for (const std::string& value : values) {
                if (MatchesNothing(value)) {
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
