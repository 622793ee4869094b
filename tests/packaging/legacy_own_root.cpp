// The legacy header as a program sees it from the legacy include root alone: it declares the
// whole interface with nothing from another source folder.
#include <LentaraSDK/LentaraCamSDK.h>

static_assert(sizeof(LrHeader) == 144 && sizeof(LrHeaderV3) == 125, "the bootdata records");

int main() {
    int (*open)(LentaraCam_t*, int) = &LcOpen;
    int (*forwarded)(LentaraCam_t*, int) = &legacy_api::LcOpen;
    return open == forwarded ? 1 : 0;
}
