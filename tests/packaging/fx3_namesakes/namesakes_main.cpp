// An application with data of its own under the names the FX3 layer exports (logfile, pidfile,
// logfd, pidfd), as a program written without the layer in mind may have: it opens the layer,
// which reads a configuration file whose LogFile and PIDFile values are far longer than the
// program's arrays. The library stores them in its own data; the program's stays as it was.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ConfigRedirect.h"

// Declared here rather than through the layer's header, which declares the library's data under
// the same names.
int cyusb_open();
void cyusb_close();

char logfile[8] = "app log";
char pidfile[8] = "app pid";
int logfd = 11;
int pidfd = 12;

namespace {

int Fail(const std::string& what) {
    std::printf("FAIL: %s\n", what.c_str());
    return 1;
}

// The library's own data of that name, found in the library itself.
const char* LibraryData(const char* name) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(static_cast<int (*)()>(&cyusb_open)), &info) == 0) {
        return nullptr;
    }
    void* library = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) {
        return nullptr;
    }
    const char* data = static_cast<const char*>(dlsym(library, name));
    dlclose(library);
    return data;
}

}  // namespace

int main() {
    const std::string logPath = "/var/log/" + std::string(200, 'l') + ".log";
    const std::string pidPath = "/run/" + std::string(200, 'p') + ".pid";
    char conf[] = "/tmp/fx3-namesakes-XXXXXX";
    const int fd = mkstemp(conf);
    if (fd < 0) {
        return Fail("no temporary configuration file");
    }
    const std::string text = "LogFile " + logPath + "\nPIDFile " + pidPath + "\n<VPD>\n</VPD>\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written) {
        unlink(conf);
        return Fail("the configuration file was not written");
    }
    SetConfigRedirect(conf);

    const int opened = cyusb_open();
    cyusb_close();
    unlink(conf);
    // No device is listed: 0, or -13 where libusb cannot start; the file was read either way.
    if (opened != 0 && opened != -13) {
        return Fail("cyusb_open() gave " + std::to_string(opened));
    }
    if (std::strcmp(logfile, "app log") != 0 || std::strcmp(pidfile, "app pid") != 0 ||
        logfd != 11 || pidfd != 12) {
        return Fail("the library wrote into the application's data");
    }
    const char* libraryLog = LibraryData("logfile");
    const char* libraryPid = LibraryData("pidfile");
    if (libraryLog == nullptr || libraryPid == nullptr || libraryLog == logfile) {
        return Fail("the library's own data is not found");
    }
    if (logPath != libraryLog || pidPath != libraryPid) {
        return Fail("the library did not store the configuration's values");
    }
    std::puts("fx3 namesakes ok");
    return 0;
}
