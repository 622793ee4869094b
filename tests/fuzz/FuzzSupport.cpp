#include "tests/fuzz/FuzzInput.h"

#include <spdlog/spdlog.h>

#include "foundation/LxLogger.h"

namespace fuzz {

void QuietLogging() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    LxLogger::m_logger->set_level(spdlog::level::off);
    // The FX3 layer and the media graph print to the standard streams.
    if (getenv("LENTARA_FUZZ_VERBOSE") == nullptr) {
        if (freopen("/dev/null", "w", stdout) == nullptr) {
            return;
        }
    }
}

}  // namespace fuzz
