// The FX3 USB access layer and FX3 boot downloads that libLentaraSDK exports: opening the FX3
// devices the system file "/etc/cyusb.conf" lists (or one by vendor and product ID), thin
// wrappers of the libusb calls on their handles, and putting a boot image into FX3 RAM, the I2C
// boot EEPROM or the SPI boot flash. The layer keeps one process-wide device table and is not
// locked: one FX3 operation at a time. Diagnostics go to the standard output and error streams.
//
// This header needs no libusb include path: the libusb types are only named here, declared as
// libusb declares them, so libusb's own header may be included before or after it.
#pragma once

#include <functional>

#include <LentaraSDK/LentaraExport.h>

struct libusb_device_handle;
struct libusb_device_descriptor;
struct libusb_config_descriptor;

// The data below is the library's own: an application may define data of the same names without
// the library ever writing into it. A program reads the library's copy through a pointer in its
// global offset table, which GCC on x86 is told to use here; a program built otherwise may hold
// a copy of its own, taken when it was loaded, instead.
#if !defined(LENTARA_FX3_DEFINES_DATA) && defined(__has_attribute)
#if __has_attribute(nodirect_extern_access)
#define LX_FX3_DATA __attribute__((nodirect_extern_access))
#endif
#endif
#ifndef LX_FX3_DATA
#define LX_FX3_DATA
#endif

// The LogFile value of the configuration file (read by cyusb_open(), used by nothing else).
extern LX_API LX_FX3_DATA char logfile[256];
// The PIDFile value of the configuration file (read by cyusb_open(), used by nothing else).
extern LX_API LX_FX3_DATA char pidfile[256];
// Zero; nothing in the library sets or reads it.
extern LX_API LX_FX3_DATA int logfd;
// Zero; nothing in the library sets or reads it.
extern LX_API LX_FX3_DATA int pidfd;

// Opens the listed devices (10 at most): count, -2 no file, -22 bad line, -13 open, -19 listing.
LX_API int cyusb_open();
// Opens the first device with these IDs as the table's only entry: 1, -13 or -19.
LX_API int cyusb_open(unsigned short vid, unsigned short pid);
// The handle of table entry `index` (below the count the last open gave); nullptr outside.
LX_API libusb_device_handle* cyusb_gethandle(int index);
// Closes every handle the layer opened, frees its device list and shuts libusb down.
LX_API void cyusb_close();

// idVendor of the device's descriptor.
LX_API int cyusb_getvendor(libusb_device_handle* h);
// idProduct of the device's descriptor.
LX_API int cyusb_getproduct(libusb_device_handle* h);
// The bus number of the device (0..255).
LX_API int cyusb_get_busnumber(libusb_device_handle* h);
// The device's address on its bus (0..255).
LX_API int cyusb_get_devaddr(libusb_device_handle* h);
// libusb_get_device_descriptor of the device.
LX_API int cyusb_get_device_descriptor(libusb_device_handle* h, libusb_device_descriptor* desc);
// libusb_get_max_packet_size of the device.
LX_API int cyusb_get_max_packet_size(libusb_device_handle* h, unsigned char endpoint);
// libusb_get_max_iso_packet_size of the device.
LX_API int cyusb_get_max_iso_packet_size(libusb_device_handle* h, unsigned char endpoint);
// libusb_get_configuration.
LX_API int cyusb_get_configuration(libusb_device_handle* h, int* config);
// libusb_set_configuration.
LX_API int cyusb_set_configuration(libusb_device_handle* h, int config);
// libusb_claim_interface.
LX_API int cyusb_claim_interface(libusb_device_handle* h, int interface);
// libusb_release_interface.
LX_API int cyusb_release_interface(libusb_device_handle* h, int interface);
// libusb_set_interface_alt_setting.
LX_API int cyusb_set_interface_alt_setting(libusb_device_handle* h, int interface, int altsetting);
// libusb_clear_halt.
LX_API int cyusb_clear_halt(libusb_device_handle* h, unsigned char endpoint);
// libusb_reset_device.
LX_API int cyusb_reset_device(libusb_device_handle* h);
// libusb_kernel_driver_active.
LX_API int cyusb_kernel_driver_active(libusb_device_handle* h, int interface);
// libusb_detach_kernel_driver.
LX_API int cyusb_detach_kernel_driver(libusb_device_handle* h, int interface);
// libusb_attach_kernel_driver.
LX_API int cyusb_attach_kernel_driver(libusb_device_handle* h, int interface);
// libusb_get_active_config_descriptor of the device; free it with cyusb_free_config_descriptor.
LX_API int cyusb_get_active_config_descriptor(libusb_device_handle* h,
                                              libusb_config_descriptor** config);
// libusb_get_config_descriptor of the device; free it with cyusb_free_config_descriptor.
LX_API int cyusb_get_config_descriptor(libusb_device_handle* h, unsigned char index,
                                       libusb_config_descriptor** config);
// libusb_get_config_descriptor_by_value of the device; free it with cyusb_free_config_descriptor.
LX_API int cyusb_get_config_descriptor_by_value(libusb_device_handle* h, unsigned char value,
                                                libusb_config_descriptor** config);
// libusb_free_config_descriptor.
LX_API void cyusb_free_config_descriptor(libusb_config_descriptor* config);
// libusb_get_string_descriptor_ascii.
LX_API int cyusb_get_string_descriptor_ascii(libusb_device_handle* h, unsigned char index,
                                             unsigned char* data, int length);
// GET_DESCRIPTOR of `type` and `index` (language 0), 1000 ms: the bytes read or a libusb error.
LX_API int cyusb_get_descriptor(libusb_device_handle* h, unsigned char type, unsigned char index,
                                unsigned char* buf, int length);
// GET_DESCRIPTOR of string `index` in `langid`, 1000 ms: the bytes read or a libusb error.
LX_API int cyusb_get_string_descriptor(libusb_device_handle* h, unsigned char index,
                                       unsigned short langid, unsigned char* buf, int length);
// A control transfer (timeout in ms): the bytes moved or a negative libusb error.
LX_API int cyusb_control_transfer(libusb_device_handle* h, unsigned char requestType,
                                  unsigned char request, unsigned short value, unsigned short index,
                                  unsigned char* data, unsigned short length, unsigned int timeout);
// cyusb_control_transfer with the direction bit of `requestType` set (device to host).
LX_API int cyusb_control_read(libusb_device_handle* h, unsigned char requestType,
                              unsigned char request, unsigned short value, unsigned short index,
                              unsigned char* data, unsigned short length, unsigned int timeout);
// cyusb_control_transfer with the direction bit of `requestType` cleared (host to device).
LX_API int cyusb_control_write(libusb_device_handle* h, unsigned char requestType,
                               unsigned char request, unsigned short value, unsigned short index,
                               unsigned char* data, unsigned short length, unsigned int timeout);
// libusb_bulk_transfer (timeout in ms).
LX_API int cyusb_bulk_transfer(libusb_device_handle* h, unsigned char endpoint, unsigned char* data,
                               int length, int* transferred, int timeout);
// libusb_interrupt_transfer (timeout in ms).
LX_API int cyusb_interrupt_transfer(libusb_device_handle* h, unsigned char endpoint,
                                    unsigned char* data, int length, int* transferred,
                                    unsigned int timeout);
// Prints the text of a libusb error code, with a line end, to the standard error stream.
LX_API void cyusb_error(int code);

// An Intel HEX file into an FX2's RAM through vendor request `request`: 0, or -1 on any failure.
// The file needs a data record and its end record; it is judged whole before the CPU is stopped.
LX_API int cyusb_download_fx2(libusb_device_handle* h, char* filename, unsigned char request);
// An FX3 boot image into FX3 RAM, started when whole: 0, -2 no file, -22 bad image or transfer.
LX_API int cyusb_download_fx3(libusb_device_handle* h, const char* filename);

// An FX3 boot image into RAM: 0, -1 allocation, -2 image file, -3 RAM write, -4 checksum.
LX_API int fx3_usbboot_download(libusb_device_handle* h, const char* filename,
                                std::function<void(int)> progress);
// An image into the I2C EEPROM(s): 0, -1 no programmer, -2 image (or one larger than the eight
// EEPROMs of the size its control byte names), -3 read-back, -4 write.
LX_API int fx3_i2cboot_download(libusb_device_handle* h, const char* filename,
                                std::function<void(int)> progress);
// An image into the SPI flash: 0, -1 no programmer or write, -2 allocation, -3 image, -4 erase.
LX_API int fx3_spiboot_download(libusb_device_handle* h, const char* filename,
                                std::function<void(int)> progress);
// Prints the usage text of a stand-alone FX3 programmer named `programName`.
LX_API void print_usage_info(const char* programName);
