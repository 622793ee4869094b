// Points the FX3 layer's fixed configuration path at a file of the test's own.
#pragma once

// Opening "/etc/cyusb.conf" opens `path` instead from now on.
void SetConfigRedirect(const char* path);
