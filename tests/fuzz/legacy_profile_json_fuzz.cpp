// The legacy interface's JSON profiles (a vocabulary of their own, with no schema): loaded from
// text into a camera object that has no device. A load either takes the whole profile or leaves
// the object as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include <LentaraSDK/LentaraCamSDK.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        LcSetLogLevel(LR_LOG_OFF);
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    LentaraCam_t* camera = LcCreateLentaraCamDevice();
    LcLoadProfileSetting(camera, text.c_str());
    LcReleaseLentaraCamDevice(camera);
    return 0;
}
