// Firmware-version comparison and the version gate of the ISP camera families.
//
// A version text is four dot-separated decimal parts ("24.07.03.01"). A gated operation reads
// the firmware's version text, and runs only when it is equal to or newer than the gate's
// constant; an unreadable version is an empty text, which has no parts and counts as older.
#pragma once

#include <string>

// The gates' constants: the USB bridge's firmware (the extension unit's version) and the module
// MCU's firmware (register 0x3000 of its map).
constexpr const char* kBridgeVersionForAutoGain = "24.07.03.01";
constexpr const char* kBridgeVersionForKMRProfile = "24.07.03.00";
constexpr const char* kMcuVersionForAutoGain = "24.07.01.01";
constexpr const char* kMcuVersionForKMRProfile = "24.07.01.00";

// -1 when `a` is older than `b`, 0 when equal, 1 when newer. Each part is read as a decimal
// integer (leading blanks and a sign allowed, anything after the digits ignored, no digits is 0)
// of which only the low eight bits count ("300" counts as 44). `a` with fewer than four parts is
// older; missing parts of `b` count as 0; parts after the fourth are ignored.
int CompareVersions(const std::string& a, const std::string& b);

// Whether `version` passes a gate that needs `required` (CompareVersions is not -1).
bool PassesVersionGate(const std::string& version, const std::string& required);
