// Marks what libLentaraSDK exports, for the legacy header: the same mark as the current
// interface's LentaraExport.h, defined here too so that the legacy include root stands alone.
// Either header may come first.
#pragma once

#ifndef LX_API
#define LX_API __attribute__((visibility("default")))
#endif
