// Builds as an application would: the public header alone, no internal include path.
#include <LentaraSDK/LentaraSDK.h>

int main() {
    LxFormat format;
    static_assert(sizeof(format.width) == 2, "LxFormat keeps 16-bit sizes");
    LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_WARN);
    return format.reserved;
}
