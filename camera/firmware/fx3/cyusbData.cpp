// The FX3 layer's exported data. The library reaches logfile and pidfile only through hidden
// names of the same storage (cyusb.h): an application that defines data of these names for
// itself takes over the exported names, but never the library's writes.
//
// The definitions take no mark of the consumers' indirect access (the public header): it would
// mark the whole library.
#define LENTARA_FX3_DEFINES_DATA

#include "camera/firmware/fx3/cyusb.h"

// AddressSanitizer registers a shared library's exported data by name, so an application's
// namesakes would be registered in its place and reported as a clash: the sanitizer build keeps
// no redzones around these.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LX_FX3_UNGUARDED __attribute__((no_sanitize("address")))
#endif
#endif
#ifndef LX_FX3_UNGUARDED
#define LX_FX3_UNGUARDED
#endif

LX_FX3_UNGUARDED char logfile[256];
LX_FX3_UNGUARDED char pidfile[256];
LX_FX3_UNGUARDED int logfd = 0;
LX_FX3_UNGUARDED int pidfd = 0;

extern char cyusbLogFile[256] __attribute__((alias("logfile")));
extern char cyusbPidFile[256] __attribute__((alias("pidfile")));
