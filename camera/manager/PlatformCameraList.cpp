#include "camera/manager/PlatformCameraList.h"

#include <algorithm>
#include <cctype>

#include <LentaraSDK/LentaraSDK.h>

namespace {

// The product families in the order they are tried: a card name that values of both families
// contain is a REZ module. The configuration map keeps no order of its sections, so the order
// is fixed here rather than left to the map. A constant table with nothing to destroy: discovery
// may still run on another thread while the process exits.
constexpr struct {
    const char* section;
    LX_CAMERA_PRODUCT_TYPE type;
} kProductFamilies[] = {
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
    for (const auto& family : kProductFamilies) {
        auto section = products.find(family.section);
        if (section == products.end()) {
            continue;
        }
        auto values = section->second.find("products");
        if (values == section->second.end()) {
            continue;
        }
        for (const std::string& value : values->second) {
            if (!MatchesNothing(value) && cardName.find(value) != std::string::npos) {
                return static_cast<int>(family.type);
            }
        }
    }
    return static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_GENERIC_CAMERA);
}
