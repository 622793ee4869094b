// The FX3 layer's exported data. The library reaches logfile and pidfile only through hidden
// names of the same storage (cyusb.h): an application that defines data of these names for
// itself takes over the exported names, but never the library's writes.
//
// The definitions take no mark of the consumers' indirect access (the public header): it would
// mark the whole library.
#define LENTARA_FX3_DEFINES_DATA

#include "camera/firmware/fx3/cyusb.h"

char logfile[256];
char pidfile[256];
int logfd = 0;
int pidfd = 0;

extern char cyusbLogFile[256] __attribute__((alias("logfile")));
extern char cyusbPidFile[256] __attribute__((alias("pidfile")));
