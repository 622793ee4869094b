// Marks what libLentaraSDK exports. The library is built with hidden visibility, so only what
// carries this mark is reachable from outside it. The legacy header's LentaraCamExport.h
// defines the same mark; either may come first.
#pragma once

#ifndef LX_API
#define LX_API __attribute__((visibility("default")))
#endif
