// Built as an application is: the legacy public header alone (no internal include path) and
// only libLentaraSDK. Every entry of the export list must be reachable by its plain, unmangled
// name in the shared library, and its forwarder must be exported beside it (the link fails
// otherwise).
#include <LentaraSDK/LentaraCamSDK.h>

#include <dlfcn.h>

#include <cstdio>

namespace {

struct ExportEntry {
    const char* name;
    void* address;    // the export as the program links it; null for a forwarder-only entry
    void* forwarder;  // null when the export has none
};

#define LC_FORWARDER_ADDRESS_legacy_api(name) reinterpret_cast<void*>(&legacy_api::name)
#define LC_FORWARDER_ADDRESS_legacy_api_internal(name) \
    reinterpret_cast<void*>(&legacy_api_internal::name)
#define LC_FORWARDER_ADDRESS_none(name) nullptr

const ExportEntry kExports[] = {
#define LC_EXPORT(forwarder, Result, name, params, arguments, failure, expression) \
    {#name, reinterpret_cast<void*>(&::name), LC_FORWARDER_ADDRESS_##forwarder(name)},
#define LC_HANDLE_EXPORT LC_EXPORT
#define LC_VOID_EXPORT(forwarder, name, params, arguments, statement) \
    {#name, reinterpret_cast<void*>(&::name), LC_FORWARDER_ADDRESS_##forwarder(name)},
#define LC_FORWARDER_ONLY(forwarder, Result, name, params, expression) \
    {#name, nullptr, LC_FORWARDER_ADDRESS_##forwarder(name)},
#include <LentaraSDK/LcExports/LcExports.def>
#undef LC_EXPORT
#undef LC_HANDLE_EXPORT
#undef LC_VOID_EXPORT
#undef LC_FORWARDER_ONLY
};

}  // namespace

int main() {
    int failures = 0;
    int exports = 0;
    for (const ExportEntry& entry : kExports) {
        if (entry.address != nullptr) {
            ++exports;
            void* found = dlsym(RTLD_DEFAULT, entry.name);
            if (found != entry.address) {
                std::printf("%s is not exported under its plain name\n", entry.name);
                ++failures;
            }
        } else if (dlsym(RTLD_DEFAULT, entry.name) != nullptr) {
            std::printf("%s has no export, yet the name is exported\n", entry.name);
            ++failures;
        }
    }
    if (lrlog == nullptr || m_FWDWNLOAD_ERROR_MSG[0] != "SUCCESS") {
        std::puts("the exported data is not set up at load");
        ++failures;
    }
    // A program's calling order, without a device: create, open nothing, release.
    LentaraCam_t* camera = LcCreateLentaraCamDevice();
    if (camera == nullptr || LcOpen(camera, 0) != -1 || LcReleaseLentaraCamDevice(camera) != 0) {
        std::puts("create, refused open and release did not behave");
        ++failures;
    }
    std::printf("%d exports checked, %d failures\n", exports, failures);
    return failures == 0 ? 0 : 1;
}
