// How long a camera profile's JSON text may be, in both interfaces. A profile is two levels deep
// and a few kilobytes long; a text far beyond that is refused before it is read whole or parsed.
#pragma once

#include <cstddef>

constexpr size_t kMaxProfileSize = 1024 * 1024;
