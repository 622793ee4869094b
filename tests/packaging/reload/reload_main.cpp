// A host that loads the shared library, uses it and unloads it, 100 times in one process, and
// uses GLib and GStreamer itself meanwhile (so they stay loaded across the unloads, holding what
// the library handed them). Every round sets both log files; the first two rounds and the last
// also stream and grab a frame (each legacy start takes a second). Descriptors and threads stay
// as many as after the first round.
//
// With --no-threads the program first loads the library with no thread to spare (the process at
// its limit, RLIMIT_NPROC, as a user other than root, whom the limit does not hold): the load
// and a camera object work, a capture start fails at once, and once the limit is raised the
// same camera streams.
//
// The camera source the legacy interface asks for (v4l2src) is a test pattern registered here
// under that name, so that the library streams without a camera.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gst/gst.h>

#include <LentaraSDK/LentaraCamSDK.h>
#include <LentaraSDK/LentaraSDK.h>

namespace {

constexpr int kRounds = 100;

int Fail(const std::string& what) {
    std::printf("FAIL: %s\n", what.c_str());
    return 1;
}

int Entries(const char* folder) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(dir);
    return count - (std::string(folder) == "/proc/self/fd" ? 1 : 0);  // the listing's own
}

// ---- the camera source: a test pattern that takes the device property and ignores it -------

constexpr guint kDeviceProperty = 1000;
GObjectClass* s_parentClass = nullptr;

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
    if (id != kDeviceProperty) {
        s_parentClass->set_property(object, id, value, param);
    }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
    if (id == kDeviceProperty) {
        g_value_set_string(value, "");
    } else {
        s_parentClass->get_property(object, id, value, param);
    }
}

void InitSourceClass(gpointer klass, gpointer) {
    auto* object = static_cast<GObjectClass*>(klass);
    s_parentClass = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
    object->set_property = SetProperty;
    object->get_property = GetProperty;
    g_object_class_install_property(
        object, kDeviceProperty,
        g_param_spec_string("device", "device", "ignored", "", G_PARAM_READWRITE));
}

void InitSource(GTypeInstance* instance, gpointer) {
    g_object_set(instance, "is-live", TRUE, nullptr);
}

bool RegisterCameraSource() {
    GstElementFactory* pattern = gst_element_factory_find("videotestsrc");
    if (pattern == nullptr) {
        return false;
    }
    GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(pattern));
    gst_object_unref(pattern);
    if (loaded == nullptr) {
        return false;
    }
    const GType parent = gst_element_factory_get_element_type(GST_ELEMENT_FACTORY(loaded));
    gst_object_unref(loaded);
    GTypeQuery query{};
    g_type_query(parent, &query);
    const GType type = g_type_register_static_simple(parent, "ReloadCameraSource", query.class_size,
                                                     InitSourceClass, query.instance_size,
                                                     InitSource, GTypeFlags(0));
    return gst_element_register(nullptr, "v4l2src", GST_RANK_PRIMARY, type);
}

// ---- the library, through dlsym --------------------------------------------------------------

struct Library {
    void* handle = nullptr;
    decltype(&LcCreateLentaraCamDevice) create = nullptr;
    decltype(&LcReleaseLentaraCamDevice) release = nullptr;
    decltype(&LcSetCaptureFormat) setFormat = nullptr;
    decltype(&LcGetRawImageCapture) grab = nullptr;
    decltype(&LcSetLogLevel) setLogLevel = nullptr;
    decltype(&LcSetLrLogPath) setLegacyLogPath = nullptr;
    decltype(&LxSetLogFile) setLogFile = nullptr;

    bool Load(const char* path) {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return false;
        }
        create = reinterpret_cast<decltype(create)>(dlsym(handle, "LcCreateLentaraCamDevice"));
        release = reinterpret_cast<decltype(release)>(dlsym(handle, "LcReleaseLentaraCamDevice"));
        setFormat = reinterpret_cast<decltype(setFormat)>(dlsym(handle, "LcSetCaptureFormat"));
        grab = reinterpret_cast<decltype(grab)>(dlsym(handle, "LcGetRawImageCapture"));
        setLogLevel = reinterpret_cast<decltype(setLogLevel)>(dlsym(handle, "LcSetLogLevel"));
        setLegacyLogPath =
            reinterpret_cast<decltype(setLegacyLogPath)>(dlsym(handle, "LcSetLrLogPath"));
        setLogFile = reinterpret_cast<decltype(setLogFile)>(dlsym(
            handle, "_Z12LxSetLogFileRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"));
        return create && release && setFormat && grab && setLogLevel && setLegacyLogPath &&
               setLogFile;
    }
    void Unload() {
        dlclose(handle);
        handle = nullptr;
    }
};

LrFormat Qvga() {
    LrFormat format{};
    format.width = 320;
    format.height = 240;
    format.framerate = 30;
    format.format = LR_IMAGE_FORMAT_YUY2;
    return format;
}

// One round's use: both log files set in `folder`, a camera object made (and, when `stream`, a
// frame grabbed from it) and released.
std::string Use(const Library& library, const std::string& folder, bool stream) {
    library.setLogLevel(LR_LOG_OFF);
    library.setLegacyLogPath(folder.c_str());
    if (library.setLogFile(folder) != 0) {
        return "the log file was refused";
    }
    LentaraCam_t* camera = library.create();
    if (camera == nullptr) {
        return "no camera object";
    }
    std::string failed;
    if (stream) {
        if (library.setFormat(camera, Qvga()) != 0) {
            failed = "the capture format was refused";
        } else {
            std::vector<uint8_t> frame(320 * 240 * 2);
            int size = 0;
            if (library.grab(camera, frame.data(), &size, 2000) != 0 ||
                size != static_cast<int>(frame.size())) {
                failed = "no frame";
            }
        }
    }
    library.release(camera);
    return failed;
}

bool LimitThreads(bool none) {
    rlimit limit{};
    getrlimit(RLIMIT_NPROC, &limit);
    limit.rlim_cur = none ? 1 : limit.rlim_max;
    return setrlimit(RLIMIT_NPROC, &limit) == 0;
}

int LoadWithNoThreadToSpare(const char* path) {
    if (getuid() == 0 && setuid(65534) != 0) {
        return Fail("could not leave root");
    }
    if (!LimitThreads(true)) {
        return Fail("could not limit the threads");
    }
    Library library;
    if (!library.Load(path)) {
        return Fail(std::string("load with no thread to spare: ") + dlerror());
    }
    library.setLogLevel(LR_LOG_OFF);
    LentaraCam_t* camera = library.create();
    if (camera == nullptr) {
        return Fail("no camera object");
    }
    const auto begun = std::chrono::steady_clock::now();
    const int refused = library.setFormat(camera, Qvga());
    // A start that goes ahead answers after a second.
    const bool atOnce = std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(900);
    if (!LimitThreads(false)) {
        return Fail("could not raise the limit again");
    }
    if (refused == 0 || !atOnce) {
        return Fail("a start with no thread to spare did not fail at once");
    }
    if (library.setFormat(camera, Qvga()) != 0) {
        return Fail("no start once threads could be made");
    }
    std::vector<uint8_t> frame(320 * 240 * 2);
    int size = 0;
    if (library.grab(camera, frame.data(), &size, 2000) != 0) {
        return Fail("no frame once threads could be made");
    }
    library.release(camera);
    std::printf("PASS\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool noThreads = argc == 3 && std::strcmp(argv[2], "--no-threads") == 0;
    if (argc != 2 && !noThreads) {
        return Fail("usage: reload <path of the shared library> [--no-threads]");
    }
    gst_init(nullptr, nullptr);
    if (!RegisterCameraSource()) {
        return Fail("the test camera source could not be registered");
    }
    if (noThreads) {
        return LoadWithNoThreadToSpare(argv[1]);
    }
    char folder[] = "/tmp/lentara-reload-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return Fail("no temporary folder");
    }
    int descriptors = 0;
    int threads = 0;
    for (int round = 0; round < kRounds; ++round) {
        Library library;
        if (!library.Load(argv[1])) {
            return Fail("round " + std::to_string(round) + ": " + dlerror());
        }
        const std::string failed = Use(library, folder, round <= 1 || round == kRounds - 1);
        if (!failed.empty()) {
            return Fail("round " + std::to_string(round) + ": " + failed);
        }
        library.Unload();
        if (round == 0) {
            descriptors = Entries("/proc/self/fd");
            threads = Entries("/proc/self/task");
        }
    }
    const int descriptorsAfter = Entries("/proc/self/fd");
    const int threadsAfter = Entries("/proc/self/task");
    std::printf("after the first round: %d descriptors, %d threads; after %d: %d, %d\n",
                descriptors, threads, kRounds, descriptorsAfter, threadsAfter);
    if (descriptorsAfter != descriptors) {
        return Fail("descriptors grew");
    }
    if (threadsAfter > threads) {
        return Fail("threads grew");
    }
    std::printf("PASS\n");
    return 0;
}
