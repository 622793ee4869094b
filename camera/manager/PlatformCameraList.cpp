#include "camera/manager/PlatformCameraList.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <LentaraSDK/LentaraSDK.h>

namespace {

// A constant table with nothing to destroy: discovery may still run on another thread while the
// process exits.
struct ProductFamily {
    const char* section;
    LX_CAMERA_PRODUCT_TYPE type;
};
constexpr ProductFamily kProductFamilies[] = {
    {"REZ", LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMI},
    {"VUR", LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMS},
};

const ProductFamily* FindFamily(const std::string& section) {
    for (const ProductFamily& family : kProductFamilies) {
        if (section == family.section) {
            return &family;
        }
    }
    return nullptr;
}

// An empty value ("A,,B") or one of blanks only ("A, ,B") is a slip of the pen: it would match
// every card name (or every one with a space in it). Other values keep their exact text.
bool MatchesNothing(const std::string& value) {
    return std::all_of(value.begin(), value.end(),
                       [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

int GetProductTypeByDeviceName(const std::string& cardName, ConfigMap& products) {
    for (const auto& [section, keys] : products) {
        const ProductFamily* family = FindFamily(section);
        for (const auto& [key, values] : keys) {
            if (key != "products") {
                continue;
            }
            for (const std::string& value : values) {
                if (MatchesNothing(value)) {
                    continue;
                }
                if (cardName.find(value) != std::string::npos && family != nullptr) {
                    return static_cast<int>(family->type);
                }
            }
        }
    }
    return static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_GENERIC_CAMERA);
}
