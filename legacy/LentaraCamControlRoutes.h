// What the legacy image controls share: the registers of the two register routes and the codes
// of the modes. The registers and codes are the current families' (REZCodec.h for the AP1302,
// MCUImageCodec.h for the module MCU), looked up as they do (ModeCodes.h); where the legacy
// interface writes a different word, the constant says so.
#pragma once

#include <cstdint>

#include "camera/formats/MCUImageCodec.h"
#include "camera/formats/ModeCodes.h"
#include "camera/formats/REZCodec.h"
#include "foundation/LogSite.h"

namespace lccontrol {

// The word written to the ISP's exposure-mode register around the mode's code. Deliberately not
// the current REZ family's kExposureModeTag (0x0290): the legacy interface has always sent
// 0x2090, and what the ISP's firmware makes of the other bits is not for the library to change.
// The MCU's mode registers take the bare code (MCUImageCodec.h) and refuse any tagged word.
constexpr uint16_t kLegacyExposureModeTag = 0x2090;
// The ISP's white-balance and JPEG-quality words carry the AP1302's own tags.
constexpr uint16_t kWhiteBalanceModeTag = ::kWhiteBalanceModeTag;
constexpr uint16_t kJpegQualityTag = ::kJpegQualityTag;

// Whether `microseconds` is an exposure time the modules take (1 ~ 1000000); when it is not, the
// exposure setter's range message is logged under `site`. Wide and signed, so that a negative
// value is refused as itself instead of passing as a large unsigned one.
bool ExposureTimeFits(int64_t microseconds, LxLogSite site = {});

}  // namespace lccontrol
