// Marks what libLentaraSDK exports. The library is built with hidden visibility, so only what
// carries this mark is reachable from outside it.
#pragma once

#define LX_API __attribute__((visibility("default")))
