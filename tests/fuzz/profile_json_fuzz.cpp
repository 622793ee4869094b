// JSON camera profiles: loading (size and nesting checks, parse, schema), then both activations
// on a camera whose format list is fixed and whose setters reach no device.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "camera/cameras/LxLentaraCamera.h"
#include "camera/profiles/LxProfileConfig.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

class FormatListCamera : public LxLentaraCamera {
public:
    FormatListCamera() : LxLentaraCamera(cameraInfo{}) {}
    int GetFormatList(std::vector<LxFormat>& list) override {
        LxFormat format{};
        format.width = 1920;
        format.height = 1080;
        format.framerate = 30;
        format.format = LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_MJPG;
        list = {format};
        return 0;
    }
    int SetFormat(LxFormat) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLogging();
    FormatListCamera camera;
    ProfileConfig config(&camera);
    if (config.LoadProfileConfig(std::string(reinterpret_cast<const char*>(data), size)) == 0) {
        config.ActivateProfileStreaming();
        config.ActivateProfileImageProcessing();
    }
    return 0;
}
