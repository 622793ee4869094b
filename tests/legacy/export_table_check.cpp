// Built as an application is: the legacy public header alone (no internal header) and only
// libLentaraSDK, plus the export list from the source tree. Every entry of the export list must
// be reachable by its plain, unmangled name in the shared library, and its forwarder must be
// exported beside it (the link fails otherwise). It also holds the whole legacy interface, by
// area, and checks it against the list.
#include <LentaraSDK/LentaraCamSDK.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

// One row per entry of the export list; main compares each row's address with what dlsym finds
// under the plain name, and the forwarder field exists only so that its address is taken.
struct ExportEntry {
    const char* name;
    void* address;    // the export as the program links it; null for a forwarder-only entry
    void* forwarder;  // null when the export has none
};

// The first argument of each export-list entry is pasted onto LC_FORWARDER_ADDRESS_, so it must be
// legacy_api, legacy_api_internal or none, or the expansion names an undefined macro and the build
// stops. Taking &legacy_api::name makes the program reference the forwarder, so a forwarder the
// library does not export breaks the link.
#define LC_FORWARDER_ADDRESS_legacy_api(name) reinterpret_cast<void*>(&legacy_api::name)
#define LC_FORWARDER_ADDRESS_legacy_api_internal(name) \
    reinterpret_cast<void*>(&legacy_api_internal::name)
// Entries marked none carry a null forwarder.
#define LC_FORWARDER_ADDRESS_none(name) nullptr

// Each entry of the export list becomes one row. LC_HANDLE_EXPORT reuses LC_EXPORT because both
// have the same arguments. Forwarder-only rows get a null address, which tells main that the plain
// name must not resolve.
const ExportEntry kExports[] = {
#define LC_EXPORT(forwarder, Result, name, params, arguments, failure, expression) \
    {#name, reinterpret_cast<void*>(&::name), LC_FORWARDER_ADDRESS_##forwarder(name)},
#define LC_HANDLE_EXPORT LC_EXPORT
#define LC_VOID_EXPORT(forwarder, name, params, arguments, statement) \
    {#name, reinterpret_cast<void*>(&::name), LC_FORWARDER_ADDRESS_##forwarder(name)},
#define LC_FORWARDER_ONLY(forwarder, Result, name, params, expression) \
    {#name, nullptr, LC_FORWARDER_ADDRESS_##forwarder(name)},
#include "legacy/LcExports.def"
#undef LC_EXPORT
#undef LC_HANDLE_EXPORT
#undef LC_VOID_EXPORT
#undef LC_FORWARDER_ONLY
};

// The whole legacy interface: every function a legacy program may call, by area, with the
// namespace of its forwarder ("" for none). Each must be in the export list with that
// forwarder and be exported by its plain name.
struct TableEntry {
    const char* area;
    const char* name;
    // The empty string stands for no forwarder; CheckWholeTable turns it into "none" so it matches
    // the stringized token in kListed.
    const char* forwarder;
};

// These strings must be spelled exactly like the namespace tokens in the export list, because
// CheckWholeTable compares them with strcmp against #forwarder.
constexpr const char* kApi = "legacy_api";
constexpr const char* kInternal = "legacy_api_internal";

// LC_GET_SET yields two braced rows, a getter and a setter. The call site's trailing comma ends
// the second row, so each use adds two functions.
const TableEntry kWholeTable[] = {
    {"logger", "LcSetLogLevel", kApi},
    {"logger", "LcSetLrLogPath", kInternal},
    {"camera", "LcCreateLentaraCamDevice", kApi},
    {"camera", "LcReleaseLentaraCamDevice", kApi},
    {"camera", "LcOpen", kApi},
    {"camera", "LcClose", kApi},
    {"camera", "LcGetLentaraCamDeviceName", kApi},
    {"camera", "LcGetLentaraSDKVersion", kInternal},
    {"identity", "LcGetUSBFirmwareVersion", kApi},
    {"identity", "LcGetZEMSFirmwareVersion", kApi},
    {"identity", "LcResetUVC", kApi},
    {"identity", "LcReadTimeStamp", kApi},
    {"identity", "LcGetSensorUID", kApi},
    {"identity", "LcGetUniqueSensorID", kApi},
    {"discovery", "LcGetVideoDeviceList", kApi},
    {"discovery", "LcGetVideoDeviceListWithLocation", kInternal},
    {"discovery", "LcGetVideoDeviceName", kInternal},
    {"discovery", "LcGetSerialNumber", kInternal},
    {"discovery", "LcGetDeviceHardwareID", kInternal},
    {"discovery", "LcGetDeviceSpeed", kInternal},
    {"discovery", "LcGetCapability", kInternal},
    {"device I/O", "LcLinuxI2CRead", kInternal},
    {"device I/O", "LcLinuxI2CWrite", kInternal},
    {"device I/O", "LcGenI2CRead", kInternal},
    {"device I/O", "LcGenI2CWrite", kInternal},
    {"device I/O", "LcUVC_AP1302_I2C_Read", kInternal},
    {"device I/O", "LcUVC_AP1302_I2C_Write", kInternal},
    {"device I/O", "LcGetSensorReg", kInternal},
    {"device I/O", "LcSetSensorReg", kInternal},
    {"capture", "LcGetCaptureFormatList", kApi},
    {"capture", "LcSetCaptureFormat", kApi},
    {"capture", "LcSetCaptureFormatVideoConvert", ""},
    {"capture", "LcGetRawImageCapture", kApi},
    {"capture", "LcGetGstBufferImageCapture", kInternal},
    {"capture", "LcGstClose", kInternal},
    {"bootdata", "LcGetBootdataHeader", kInternal},
    {"bootdata", "LcGetBootdataHeaderV3", kInternal},
    {"bootdata", "LcGetBootdataHeaderFromFile", kInternal},
    {"bootdata", "LcGetBootdataHeaderV3FromFile", kInternal},
    {"bootdata", "LcGetZEMSBootdataHeaderV3FromFile", kInternal},
    {"bootdata", "LcCheckHeaderVer", kInternal},
    {"bootdata", "LcGotoProgramMode", kInternal},
    {"bootdata", "LcClearISPBootdata", kInternal},
    {"bootdata", "LcClearISPBootdataDirect", kInternal},
    {"bootdata", "LcDownloadBootdata", kInternal},
    {"bootdata", "LcDownloadBootdataDirect", kInternal},
    {"bootdata", "LcVerifyBootdataDirect", kInternal},
    {"firmware", "LcStartFWDownload", kInternal},
    {"firmware", "LcFlashZEMSFirmware", kInternal},
    {"profiles", "LcLoadProfileSetting", kApi},
    {"profiles", "LcLoadProfileSettingFromPath", kApi},
    {"profiles", "LcSetProfileControlConfig", kApi},
    {"profiles", "LcSetProfileStreamingConfig", kInternal},
    {"profiles", "LcRecoverDefaultSetting", kApi},
    {"profiles", "LcGotoSaveKMRProfile", kApi},
    {"profiles", "LcCheckKMRProfile", kApi},
    {"profiles", "LcGetKMRProfileConfig", kApi},
    {"profiles", "LcSetKMRProfile", ""},
    {"profiles", "LcGetKMRProfile", ""},
#define LC_GET_SET(name)                 \
    {"controls", "LcGet" #name, kApi}, { \
        "controls", "LcSet" #name, kApi  \
    }
    LC_GET_SET(AutoExposureMode),
    LC_GET_SET(ExposureTime),
    LC_GET_SET(ExposureMinimum),
    LC_GET_SET(ExposureMaximum),
    LC_GET_SET(ExposureGain),
    LC_GET_SET(MaxFPS),
    LC_GET_SET(AutoWhiteBalanceMode),
    LC_GET_SET(Temperature),
    LC_GET_SET(FlipMode),
    LC_GET_SET(EffectMode),
    LC_GET_SET(FlickMode),
    LC_GET_SET(Brightness),
    LC_GET_SET(Gamma),
    LC_GET_SET(Saturation),
    LC_GET_SET(Contrast),
    LC_GET_SET(Sharpening),
    LC_GET_SET(Denoise),
    LC_GET_SET(BacklightCompensation),
    LC_GET_SET(DigitalZoomTarget),
    LC_GET_SET(DigitalZoom_CT_X),
    LC_GET_SET(DigitalZoom_CT_Y),
    LC_GET_SET(DigitalZoomType),
    LC_GET_SET(JpegQual),
    LC_GET_SET(ThroughPut),
#undef LC_GET_SET
    {"controls", "LcGetBslMode", kInternal},
    {"controls", "LcSetBslMode", kInternal},
    {"controls", "LcGetCurrentExposureTime", kApi},
    {"controls", "LcGetCurrentExposureGain", kApi},
    {"controls", "LcSetPropertyValue", kInternal},
    {"controls", "LcGetPropertyValue", kInternal},
    {"controls", "LcGetPropertyRange", kInternal},
};
// The count is kept apart from the table, so adding or dropping a row without updating it fails to
// compile: 59 single rows before the get/set block, plus 24 uses of LC_GET_SET giving 48, plus 7
// rows after, give 114.
constexpr size_t kWholeTableSize = 114;
static_assert(sizeof(kWholeTable) / sizeof(kWholeTable[0]) == kWholeTableSize,
              "the legacy interface has 114 functions");

// The export list: name and forwarder namespace.
struct ListedExport {
    // Stringized from the export list, for example "legacy_api" or "none".
    const char* name;
    const char* forwarder;
};

// Forwarder-only entries expand to nothing here. They are therefore never in kListed, and a table
// row naming one is reported as missing from the export list.
const ListedExport kListed[] = {
#define LC_EXPORT(forwarder, Result, name, params, arguments, failure, expression) \
    {#name, #forwarder},
#define LC_HANDLE_EXPORT LC_EXPORT
#define LC_VOID_EXPORT(forwarder, name, params, arguments, statement) {#name, #forwarder},
#define LC_FORWARDER_ONLY(forwarder, Result, name, params, expression)
#include "legacy/LcExports.def"
#undef LC_EXPORT
#undef LC_HANDLE_EXPORT
#undef LC_VOID_EXPORT
#undef LC_FORWARDER_ONLY
};

// Linear search by name. With duplicate names the first entry wins; a name that is not listed
// gives null.
const ListedExport* FindListed(const char* name) {
    for (const ListedExport& listed : kListed) {
        if (std::strcmp(listed.name, name) == 0) {
            return &listed;
        }
    }
    return nullptr;
}

// The whole table against the export list and the library; the number of failures.
int CheckWholeTable() {
    // Each table row reports at most its first failing check, because the checks are chained with
    // else-if.
    int failures = 0;
    for (const TableEntry& entry : kWholeTable) {
        const ListedExport* listed = FindListed(entry.name);
        // Maps "" to "none" so the comparison below matches the stringized forwarder token.
        const char* forwarder = *entry.forwarder != '\0' ? entry.forwarder : "none";
        if (listed == nullptr) {
            std::printf("%s is missing from the export list\n", entry.name);
            ++failures;
        } else if (std::strcmp(listed->forwarder, forwarder) != 0) {
            std::printf("%s forwards from %s instead of %s\n", entry.name, listed->forwarder,
                        forwarder);
            ++failures;
        } else if (dlsym(RTLD_DEFAULT, entry.name) == nullptr) {
            std::printf("%s is not exported with C linkage\n", entry.name);
            ++failures;
        }
    }
    // This loop checks the other direction: every listed export must be a row of the whole table.
    // Once known is true, the || skips the remaining comparisons.
    for (const ListedExport& listed : kListed) {
        bool known = false;
        for (const TableEntry& entry : kWholeTable) {
            known = known || std::strcmp(entry.name, listed.name) == 0;
        }
        if (!known) {
            std::printf("%s is exported but is no function of the legacy interface\n", listed.name);
            ++failures;
        }
    }
    // Prints the fixed table size, not a count taken during the loops.
    std::printf("%zu functions of the legacy interface checked\n", kWholeTableSize);
    return failures;
}

}  // namespace

// The process exits with 0 only when every check passes, so a test runner can use the exit code.
int main() {
    int failures = 0;
    int exports = 0;
    // Each export must resolve by its plain name to exactly the address the program linked. A
    // missing symbol, or another definition found first, counts as a failure.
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
    // Checks that the library's exported data objects already hold their values by the time main
    // runs.
    if (lrlog == nullptr || m_FWDWNLOAD_ERROR_MSG[0] != "SUCCESS") {
        std::puts("the exported data is not set up at load");
        ++failures;
    }
    // A program's calling order, without a device: create, open nothing, release.
    LentaraCam_t* camera = LcCreateLentaraCamDevice();
    // No device is present, so opening index 0 must fail with -1. Because of short-circuiting, a
    // null camera skips open and release, and a failed open check skips the release.
    if (camera == nullptr || LcOpen(camera, 0) != -1 || LcReleaseLentaraCamDevice(camera) != 0) {
        std::puts("create, refused open and release did not behave");
        ++failures;
    }
    // The table check's failures are added to the export failures, so one exit code covers both.
    failures += CheckWholeTable();
    std::printf("%d exports checked, %d failures\n", exports, failures);
    // Any failure gives exit status 1.
    return failures == 0 ? 0 : 1;
}
