/*
 * Fills a BSLPassword from text or from the environment variable; every path zeroes the password
 * first, so a refusal leaves it all zero.
 */
#include "camera/firmware/BSLPassword.h"

#include <cstdlib>

#include "foundation/HexText.h"

bool ParseBSLPassword(const char* text, BSLPassword& password) {
    password.fill(0);
    return text != nullptr && ParseHexBytes(text, password.data(), password.size());
}

BSLPasswordSetting ReadBSLPassword(BSLPassword& password) {
    password.fill(0);
    const char* text = std::getenv(kBSLPasswordVariable);
    // An empty value counts as Missing, not Malformed.
    if (text == nullptr || *text == '\0') {
        return BSLPasswordSetting::Missing;
    }
    return ParseBSLPassword(text, password) ? BSLPasswordSetting::Configured
                                            : BSLPasswordSetting::Malformed;
}
