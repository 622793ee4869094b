// The product-family file "LxConfig.conf", and the card-name match over what it gives.
#include <cstddef>
#include <cstdint>
#include <string>

#include "camera/manager/PlatformCameraList.h"
#include "foundation/LxReadConfig.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLogging();
    // The reader takes a path, so the input bytes are written to a temporary file first.
    fuzz::TempFile file(data, size, ".conf");
    std::string path = file.Path();
    ConfigMap map;
    LxReadConfig::ReadConfigFile(path, map);
    // Each card name, the empty one included, is matched against whatever families the fuzzed file
    // produced; results are ignored.
    for (const char* card : {"", "Lentara REZ-Cam 4K", "VUR-130 Camera", "Webcam"}) {
        GetProductTypeByDeviceName(card, map);
    }
    // split also gets the raw input directly, apart from the file parse.
    LxReadConfig::split(std::string(reinterpret_cast<const char*>(data), size), ',');
    return 0;
}
