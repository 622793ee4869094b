// A program of the older flat interface, built against the installed legacy header alone and
// linked with libLentaraSDK only: a handle's life without a camera, through the C exports and
// their forwarders.
#include <LentaraSDK/LentaraCamSDK.h>

#include <cstdio>
#include <cstring>

int main() {
    LcSetLogLevel(LR_LOG_OFF);
    char version[16] = {};
    if (LcGetLentaraSDKVersion(version) != 0 || std::strcmp(version, "25.04.1") != 0) {
        std::puts("the version text is wrong");
        return 1;
    }
    LentaraCam_t* camera = legacy_api::LcCreateLentaraCamDevice();
    char name[64] = {};
    uint16_t value = 0;
    if (camera == nullptr || LcOpen(camera, 0) != -1 ||
        LcGetLentaraCamDeviceName(camera, name) != -1 ||
        legacy_api_internal::LcUVC_AP1302_I2C_Read(nullptr, 0x0000, value) != -1) {
        std::puts("a camera without a node was not refused");
        return 1;
    }
    if (LcReleaseLentaraCamDevice(camera) != 0) {
        std::puts("release failed");
        return 1;
    }
    std::puts("legacy consumer ok");
    return 0;
}
