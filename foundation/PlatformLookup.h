// Lookups every discovery shares (the current camera list and the legacy interface): the
// platform type of a media device model and the device file of a device number.
#pragma once

#include <string>

#include "foundation/PlatformType.h"

// The PlatformType whose media model text occurs in `model`; PLATFORM_NONE when none does.
int GetPlatformTypeFromModelName(const std::string& model);

// The name (last path component) of the character device numbered major:minor in `folder`, or
// an empty string. Entries that cannot be examined are reported on the standard error stream.
std::string findDeviceFile(const std::string& folder, int major, int minor);
