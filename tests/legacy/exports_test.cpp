// The exports as a whole, from the export list: a null handle is refused by every export that
// takes one, an escaping exception becomes the failure result, and the exports without a
// camera give their fixed answers.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "LrLogCapture.h"
#include <LentaraSDK/LentaraCamSDK.h>
#include "legacy/LcCall.h"
#include "legacy/LentaraCam.h"

namespace {

// Calls `function` with a null handle and zero / null values for the other parameters.
template <typename Result, typename... Parameters>
Result CallWithNullHandle(Result (*function)(LentaraCam_t*, Parameters...)) {
    std::tuple<std::decay_t<Parameters>...> values{};
    return std::apply([&](auto&... value) { return function(nullptr, value...); }, values);
}

struct NullHandleCase {
    const char* name;
    long long result;
    int line;  // the line of the export's entry in the export list
};

std::vector<NullHandleCase> NullHandleResults() {
    std::vector<NullHandleCase> cases;
#define LC_EXPORT(forwarder, Result, name, params, arguments, failure, expression)
#define LC_HANDLE_EXPORT(forwarder, Result, name, params, arguments, failure, expression) \
    cases.push_back({#name, static_cast<long long>(CallWithNullHandle(&::name)), __LINE__});
#define LC_VOID_EXPORT(forwarder, name, params, arguments, statement)
#define LC_FORWARDER_ONLY(forwarder, Result, name, params, expression)
#include "legacy/LcExports.def"
#undef LC_EXPORT
#undef LC_HANDLE_EXPORT
#undef LC_VOID_EXPORT
#undef LC_FORWARDER_ONLY
    return cases;
}

TEST(LegacyExports, EveryExportWithAHandleRefusesANullOne) {
    LrLogCapture capture;
    const std::vector<NullHandleCase> cases = NullHandleResults();
    ASSERT_FALSE(cases.empty());
    for (const NullHandleCase& one : cases) {
        EXPECT_EQ(one.result, -1) << one.name;
        // The export's own name and its own entry, not a line of the guard.
        EXPECT_EQ(capture.Count(std::string("[") + one.name + "][" + std::to_string(one.line) +
                                "] Invalid Camera Pointer"),
                  1)
            << one.name << "\n"
            << capture.Text();
    }
    // Releasing nothing is no error.
    EXPECT_EQ(LcReleaseLentaraCamDevice(nullptr), 0);
}

TEST(LegacyExports, AnEscapingExceptionBecomesTheFailureAndALogLine) {
    LrLogCapture capture;
    LentaraCam camera;
    int result = lccall::WithHandle<int>(
        &camera, -1, []() -> int { throw std::runtime_error("the work threw"); }, "LcSomething");
    EXPECT_EQ(result, -1);
    lccall::GuardVoid([] { throw 42; }, "LcNothing");
    EXPECT_TRUE(capture.Contains("[LcSomething]"));
    EXPECT_TRUE(capture.Contains("the work threw"));
    EXPECT_TRUE(capture.Contains("[LcNothing]"));
}

TEST(LegacyExports, TheVersionTextIsExactlyEightBytes) {
    char text[16];
    std::memset(text, 0x5A, sizeof(text));
    EXPECT_EQ(LcGetLentaraSDKVersion(text), 0);
    EXPECT_EQ(std::memcmp(text, "25.04.1\0", 8), 0);
    EXPECT_EQ(text[8], 0x5A);
    EXPECT_EQ(LcGetLentaraSDKVersion(nullptr), -1);
    // The forwarders call the export.
    char forwarded[16] = {};
    EXPECT_EQ(legacy_api_internal::LcGetLentaraSDKVersion(forwarded), 0);
    EXPECT_STREQ(forwarded, "25.04.1");
}

TEST(LegacyExports, PortNumberForwarderReturnsAtOnce) {
    LentaraCam_t* camera = LcCreateLentaraCamDevice();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(legacy_api_internal::LcGetPortNumber(camera), -1);
    EXPECT_EQ(legacy_api_internal::LcGetPortNumber(nullptr), -1);
    EXPECT_EQ(legacy_api::LcReleaseLentaraCamDevice(camera), 0);
}

TEST(LegacyExports, TheMessageTableNamesTheTenDownloadResults) {
    EXPECT_EQ(m_FWDWNLOAD_ERROR_MSG[0], "SUCCESS");
    EXPECT_EQ(m_FWDWNLOAD_ERROR_MSG[5], "INCORRECT_IMAGE_LENGTH");
    EXPECT_EQ(m_FWDWNLOAD_ERROR_MSG[9], "I2C_EEPROM_UNKNOWN_SIZE");
}

}  // namespace
