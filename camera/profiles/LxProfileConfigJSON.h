// The one way the library and its tests include RapidJSON. Its 1.1.0 release offsets a still-null
// internal stack pointer on the first push of every parse and validation (never dereferenced
// before the stack is allocated); the undefined-behaviour sanitizer stops on it, so that check
// is left out of RapidJSON's own functions only.
#pragma once

// The standard headers RapidJSON pulls in, first, so the attribute below reaches only its own
// functions.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iosfwd>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wignored-attributes"
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), \
                             apply_to = any(function))
#endif

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#if defined(__clang__)
#pragma clang attribute pop
#pragma clang diagnostic pop
#endif
