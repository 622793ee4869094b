// The FX3 USB access layer's internals: its process-wide tables and the helpers the FX3
// downloads share. The exported functions and data are declared by the public header.
#pragma once

#include <libusb-1.0/libusb.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include <LentaraSDK/LxFX3AccessLayer.h>

struct cyusb_device {
    libusb_device* dev;
    libusb_device_handle* handle;
    unsigned short vid;
    unsigned short pid;
    unsigned char is_open;
    unsigned char busnum;
    unsigned char devaddr;
};

struct cyusb_vpd {
    unsigned short vid;
    unsigned short pid;
    char desc[30];
};

// The storage of the exported logfile and pidfile (cyusbData.cpp), under names that bind inside
// the library: what the layer stores goes here, whatever an application defines.
extern __attribute__((visibility("hidden"))) char cyusbLogFile[256];
extern __attribute__((visibility("hidden"))) char cyusbPidFile[256];

constexpr int kCyusbMaxDevices = 10;
constexpr int kCyusbMaxVpd = 100;

extern cyusb_device cyusb_device_table[kCyusbMaxDevices];
extern int cyusb_device_count;
extern libusb_device** cyusb_device_list;
extern cyusb_vpd cyusb_vpd_table[kCyusbMaxVpd];
extern int cyusb_vpd_count;

// What cyusb_open() returns for a configuration file it cannot take (an unknown key).
constexpr int kCyusbConfigError = -22;

// Where an opened device sits: its bus and the port numbers from the root hub. A download
// through the flash programmer closes and reopens the layer, so table entries move, and the
// restarted device enumerates again under a new address on the same port: a device is found
// again by its port, not by its entry or address. The address only tells devices apart where
// libusb knows no port path. (A device that comes back at another speed may sit on the port's
// peer, another bus of the same controller.)
struct CyusbLocation {
    unsigned char busnum = 0;
    std::vector<uint8_t> ports;
    unsigned char devaddr = 0;
    bool SamePlace(const CyusbLocation& other) const;
};
// The locations of the devices now in the table, in table order.
std::vector<CyusbLocation> CyusbTableLocations();
// The handle of the opened table entry at `location`, or nullptr when none sits there.
libusb_device_handle* CyusbHandleAt(const CyusbLocation& location);
// Where the device of `handle` sits (nullptr: bus 0, no port, where no device sits).
CyusbLocation CyusbLocationOf(libusb_device_handle* handle);
// Where every USB device attached now sits, opened or not; nothing when the layer is not open
// (it lists through its own libusb context only) or libusb cannot list them.
std::optional<std::vector<CyusbLocation>> CyusbAttachedLocations();

// Reads the configuration text of `file` into logfile, pidfile (their storage above) and the
// device list: 0, or
// kCyusbConfigError after printing the first line it does not understand, naming `path`.
// Lines may end in CR LF; a UTF-8 byte-order mark at the start is skipped.
int CyusbParseConfig(FILE* file, const char* path);
