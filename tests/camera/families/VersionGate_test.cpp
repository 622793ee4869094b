#include <gtest/gtest.h>

#include <vector>

#include "camera/families/VersionGate.h"

namespace {

TEST(VersionGate, CompareVersions) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const std::vector<Case> cases = {
        {"24.07.03.01", "24.07.03.00", 1},
        {"24.07.03.01", "24.07.03.01", 0},
        {"24.07.03.00", "24.07.03.01", -1},
        {"25.01.00.00", "24.12.99.99", 1},    // the first difference decides
        {"24.7.3.1", "24.07.03.01", 0},       // parts are numbers, not texts
        {"24.07.03.01.9", "24.07.03.01", 0},  // a fifth part is ignored
        {"24.07", "24.07.00.00", -1},         // fewer than four parts is older
        {"", "24.07.03.00", -1},              // an unreadable version
        {"24.07.03.", "24.07.03.00", -1},     // a trailing dot adds no part
        {"24.07.03.300", "24.07.03.44", 0},   // only the low byte of a part counts
        {"24.07.03.256", "24.07.03.01", -1},  // 256 counts as 0
        {" 24.+7.03.01x", "24.07.03.01", 0},  // blanks, a sign, trailing characters
        {"24.07.03.-1", "24.07.03.254", 1},   // -1 is the byte 255
        {"24.07.03.ab", "24.07.03.00", 0},    // no digits reads as 0
        {"24.07.03.99999999999999999999", "24.07.03.255", 0},  // no overflow: ...999 mod 256
        {"24.07.03.01", "24.07", 1},  // missing parts of the gate count as 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareVersions(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
    }
}

TEST(VersionGate, EqualOrNewerPasses) {
    EXPECT_TRUE(PassesVersionGate("24.07.03.01", kBridgeVersionForAutoGain));
    EXPECT_TRUE(PassesVersionGate("24.07.04.00", kBridgeVersionForAutoGain));
    EXPECT_FALSE(PassesVersionGate("24.07.03.00", kBridgeVersionForAutoGain));
    EXPECT_TRUE(PassesVersionGate("24.07.01.00", kMcuVersionForKMRProfile));
    EXPECT_FALSE(PassesVersionGate("24.07.00.09", kMcuVersionForKMRProfile));
    EXPECT_FALSE(PassesVersionGate("", kMcuVersionForAutoGain));
}

}  // namespace
