// The password that unlocks the module MCU's bootstrap loader. It belongs to the deployment, not
// to the library: it is read at run time from the environment variable LENTARASDK_BSL_PASSWORD
// (64 hexadecimal digits, the 32 bytes in the order the unlock packet carries them), so no
// password is built into the library or kept in its sources. Nothing here logs the value.
#pragma once

#include <array>
#include <cstdint>

#include "camera/formats/BSLPacket.h"
#include "foundation/SecretWipe.h"

constexpr const char* kBSLPasswordVariable = "LENTARASDK_BSL_PASSWORD";

// Wiped when it goes, whichever way the scope that holds it is left.
using BSLPassword = SecretArray<BSL_PASSWORD_SIZE>;

enum class BSLPasswordSetting {
    Configured,  // the password was read
    Missing,     // the variable is not set, or empty
    Malformed,   // anything but 64 hexadecimal digits
};

// The password of a setting's text; false (password zeroed) for anything but exactly 64
// hexadecimal digits.
bool ParseBSLPassword(const char* text, BSLPassword& password);

// The configured password. Unless it is Configured, `password` is all zero.
BSLPasswordSetting ReadBSLPassword(BSLPassword& password);
