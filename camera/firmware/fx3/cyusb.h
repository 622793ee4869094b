// The FX3 USB access layer: opens the USB devices that "/etc/cyusb.conf" lists (or one by vendor
// and product ID), keeps them in one process-wide table and wraps the libusb calls the FX3
// downloads need. One FX3 operation runs at a time: the tables are not locked. Diagnostics go to
// the standard output and error streams.
#pragma once

#include <libusb-1.0/libusb.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include <LentaraSDK/LentaraExport.h>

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

constexpr int kCyusbMaxDevices = 10;
constexpr int kCyusbMaxVpd = 100;

extern cyusb_device cyusb_device_table[kCyusbMaxDevices];
extern int cyusb_device_count;
extern libusb_device** cyusb_device_list;
extern cyusb_vpd cyusb_vpd_table[kCyusbMaxVpd];
extern int cyusb_vpd_count;
extern LX_API char logfile[256];
extern LX_API char pidfile[256];
extern LX_API int logfd;
extern LX_API int pidfd;

// What cyusb_open() returns for a configuration file it cannot take (an unknown key).
constexpr int kCyusbConfigError = -22;

// Opens every attached device the configuration file lists: the number opened, -2 without the
// file, kCyusbConfigError for a line it does not understand (printed with the file's path),
// -13 when libusb cannot start or a device cannot be opened, -19 when enumeration fails.
// At most kCyusbMaxDevices devices are opened. The device list is read afresh on every call.
LX_API int cyusb_open();
// Opens the first device with these IDs into entry 0: 1, -13 or -19.
LX_API int cyusb_open(unsigned short vid, unsigned short pid);
LX_API libusb_device_handle* cyusb_gethandle(int index);
// Closes every handle the layer opened, frees the device list and shuts libusb down.
LX_API void cyusb_close();

LX_API int cyusb_getvendor(libusb_device_handle* h);
LX_API int cyusb_getproduct(libusb_device_handle* h);
LX_API int cyusb_get_busnumber(libusb_device_handle* h);
LX_API int cyusb_get_devaddr(libusb_device_handle* h);
LX_API int cyusb_get_device_descriptor(libusb_device_handle* h, libusb_device_descriptor* desc);
LX_API int cyusb_get_max_packet_size(libusb_device_handle* h, unsigned char endpoint);
LX_API int cyusb_get_max_iso_packet_size(libusb_device_handle* h, unsigned char endpoint);
LX_API int cyusb_get_configuration(libusb_device_handle* h, int* config);
LX_API int cyusb_set_configuration(libusb_device_handle* h, int config);
LX_API int cyusb_claim_interface(libusb_device_handle* h, int interface);
LX_API int cyusb_release_interface(libusb_device_handle* h, int interface);
LX_API int cyusb_set_interface_alt_setting(libusb_device_handle* h, int interface, int altsetting);
LX_API int cyusb_clear_halt(libusb_device_handle* h, unsigned char endpoint);
LX_API int cyusb_reset_device(libusb_device_handle* h);
LX_API int cyusb_kernel_driver_active(libusb_device_handle* h, int interface);
LX_API int cyusb_detach_kernel_driver(libusb_device_handle* h, int interface);
LX_API int cyusb_attach_kernel_driver(libusb_device_handle* h, int interface);
LX_API int cyusb_get_active_config_descriptor(libusb_device_handle* h,
                                              libusb_config_descriptor** config);
LX_API int cyusb_get_config_descriptor(libusb_device_handle* h, unsigned char index,
                                       libusb_config_descriptor** config);
LX_API int cyusb_get_config_descriptor_by_value(libusb_device_handle* h, unsigned char value,
                                                libusb_config_descriptor** config);
LX_API void cyusb_free_config_descriptor(libusb_config_descriptor* config);
LX_API int cyusb_get_string_descriptor_ascii(libusb_device_handle* h, unsigned char index,
                                             unsigned char* data, int length);
LX_API int cyusb_get_descriptor(libusb_device_handle* h, unsigned char type, unsigned char index,
                                unsigned char* buf, int length);
LX_API int cyusb_get_string_descriptor(libusb_device_handle* h, unsigned char index,
                                       unsigned short langid, unsigned char* buf, int length);
LX_API int cyusb_control_transfer(libusb_device_handle* h, unsigned char requestType,
                                  unsigned char request, unsigned short value, unsigned short index,
                                  unsigned char* data, unsigned short length, unsigned int timeout);
LX_API int cyusb_control_read(libusb_device_handle* h, unsigned char requestType,
                              unsigned char request, unsigned short value, unsigned short index,
                              unsigned char* data, unsigned short length, unsigned int timeout);
LX_API int cyusb_control_write(libusb_device_handle* h, unsigned char requestType,
                               unsigned char request, unsigned short value, unsigned short index,
                               unsigned char* data, unsigned short length, unsigned int timeout);
LX_API int cyusb_bulk_transfer(libusb_device_handle* h, unsigned char endpoint, unsigned char* data,
                               int length, int* transferred, int timeout);
LX_API int cyusb_interrupt_transfer(libusb_device_handle* h, unsigned char endpoint,
                                    unsigned char* data, int length, int* transferred,
                                    unsigned int timeout);

// Prints the text of a libusb error code to the standard error stream.
LX_API void cyusb_error(int code);

// Where an opened device sits: its bus and the port numbers from the root hub. A download
// through the flash programmer closes and reopens the layer, so table entries move, and the
// restarted device enumerates again under a new address on the same port: a device is found
// again by its port, not by its entry or address. The address only tells devices apart where
// libusb knows no port path.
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

// Reads the configuration text of `file` into logfile, pidfile and the device list: 0, or
// kCyusbConfigError after printing the first line it does not understand, naming `path`.
// Lines may end in CR LF; a UTF-8 byte-order mark at the start is skipped.
int CyusbParseConfig(FILE* file, const char* path);
// An Intel HEX file into an FX2's RAM through vendor request `request`: 0, or -1 when the file
// cannot be read, a record is malformed (not 11 + 2n characters, or a checksum that does not
// hold: nothing is sent then), or a transfer (the CPU's restart included) fails.
LX_API int cyusb_download_fx2(libusb_device_handle* h, char* filename, unsigned char request);
// An FX3 boot image into FX3 RAM: 0, -2 (no file) or -22 (a bad image, found before anything is
// sent, or a failed transfer; the image is not started then).
LX_API int cyusb_download_fx3(libusb_device_handle* h, const char* filename);
