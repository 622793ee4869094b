// Builds against the installed public header and library only, and calls across the C++
// interface (a camera pointer, a format, out-parameters).
#include <LentaraSDK/LentaraSDK.h>

#include <cstdio>

#ifdef LENTARA_CONSUMER_RAISED_TO_CXX17
static_assert(__cplusplus >= 201703L, "the package raises its consumers to C++17");
#endif
#include <memory>
#include <string>

int main() {
    HelloLentaraSDK();
    LxSetLogLevel(LX_LOG_LEVEL::LX_LOG_LEVEL_OFF);
    std::shared_ptr<LxCamera> none;
    std::string name;
    LxFormat format{};
    uint8_t bytes[4] = {};
    int size = 0;
    if (LxOpen(none) != -1 || LxGetDeviceName(none, name) != -1 ||
        LxSetFormat(none, format) != -1 ||
        LxGenericI2CReadChecked(none, 0x48, 1, 0, 4, bytes, sizeof(bytes)) != -1 ||
        LxGetImageChecked(none, bytes, sizeof(bytes), &size, 10) >= 0) {
        std::puts("an empty camera pointer was not refused");
        return 1;
    }
    std::puts("consumer ok");
    return 0;
}
