// The program's own fopen, which the library's calls bind to as to any function a program
// defines: the one path the FX3 layer reads its device list from goes to the test's file, every
// other path to the C library. No stdio header here: its declarations of fopen may carry
// redirections of their own.
#include "ConfigRedirect.h"

#include <dlfcn.h>

#include <cstring>

struct _IO_FILE;

namespace {

const char* s_redirect = nullptr;

using Open = _IO_FILE* (*)(const char*, const char*);

_IO_FILE* Forward(const char* name, const char* path, const char* mode) {
    const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, name));
    if (s_redirect != nullptr && std::strcmp(path, "/etc/cyusb.conf") == 0) {
        path = s_redirect;
    }
    return next(path, mode);
}

}  // namespace

void SetConfigRedirect(const char* path) {
    s_redirect = path;
}

extern "C" _IO_FILE* fopen(const char* path, const char* mode) {
    return Forward("fopen", path, mode);
}

extern "C" _IO_FILE* fopen64(const char* path, const char* mode) {
    return Forward("fopen64", path, mode);
}
