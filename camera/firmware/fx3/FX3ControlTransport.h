// The one path by which the FX3 layer talks to a device once it is open: every control transfer
// (the boot loader's and the flash programmer's vendor requests, descriptor reads) goes through
// the installed transport. The real one is libusb; a test installs a model of the boot loader,
// since no emulated USB node can carry a transfer.
#pragma once

#include <cstdint>
#include <string>

struct libusb_device_handle;

class FX3ControlTransport {
public:
    virtual ~FX3ControlTransport() = default;
    // Bytes moved, or a negative libusb error code.
    virtual int ControlTransfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request,
                                uint16_t value, uint16_t index, unsigned char* data,
                                uint16_t length, unsigned int timeoutMs) = 0;
};

// Installs `transport` (nullptr restores libusb) and returns the one it replaces.
FX3ControlTransport* FX3SetControlTransport(FX3ControlTransport* transport);

// Where the device list is read from ("/etc/cyusb.conf" unless a test points elsewhere; an empty
// path restores it). Returns the previous path.
std::string FX3SetConfigFilePath(const std::string& path);
