// Closes the FX3 access layer, and with it every device and libusb itself, however the operation
// that opened it ends: each FX3 operation opens the layer for itself, one at a time.
#pragma once

#include "camera/firmware/fx3/cyusb.h"

class AccessLayerSession {
public:
    AccessLayerSession() = default;
    ~AccessLayerSession() { cyusb_close(); }
    AccessLayerSession(const AccessLayerSession&) = delete;
    AccessLayerSession& operator=(const AccessLayerSession&) = delete;
};
