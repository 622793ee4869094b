#include "camera/firmware/BSLPassword.h"

#include <cstdlib>
#include <cstring>

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

bool ParseBSLPassword(const char* text, BSLPassword& password) {
    password.fill(0);
    if (text == nullptr || std::strlen(text) != 2 * password.size()) {
        return false;
    }
    BSLPassword parsed{};
    for (size_t i = 0; i < parsed.size(); ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        parsed[i] = static_cast<uint8_t>(high << 4 | low);
    }
    password = parsed;
    parsed.fill(0);
    return true;
}

BSLPasswordSetting ReadBSLPassword(BSLPassword& password) {
    password.fill(0);
    const char* text = std::getenv(kBSLPasswordVariable);
    if (text == nullptr || *text == '\0') {
        return BSLPasswordSetting::Missing;
    }
    return ParseBSLPassword(text, password) ? BSLPasswordSetting::Configured
                                            : BSLPasswordSetting::Malformed;
}
