// Puts an FX3 boot image where the controller boots from: its RAM (through the boot loader's
// vendor requests), the I2C boot EEPROM(s) or the SPI boot flash (both through the flash
// programmer firmware, loaded into RAM first when the device does not run it yet). "Info:" lines
// go to the standard output, "Error:" lines to the standard error stream. The exported downloads
// are declared by the public header; these are what the library's callers share besides.
#pragma once

#include <libusb-1.0/libusb.h>

#include <functional>

#include <LentaraSDK/LxFX3AccessLayer.h>

#include "camera/formats/FX3BootImage.h"

// EEPROM size in bytes by bits 1..3 of the image's control byte.
extern const int fx3_i2c_size_table[8];

constexpr int kFx3MaxImageSize = static_cast<int>(kFx3BootImageMaxSize);

// fx3_i2cboot_download and fx3_spiboot_download, leaving in *handle the handle they ended with:
// loading the flash programmer closes the access layer (the handle passed in included) and reopens
// the restarted device.
int Fx3I2cBootDownload(libusb_device_handle** handle, const char* filename,
                       std::function<void(int)> progress);
int Fx3SpiBootDownload(libusb_device_handle** handle, const char* filename,
                       std::function<void(int)> progress);

// Reads a boot image into `buffer` (kFx3MaxImageSize bytes, zeroed by the caller) after checking
// its signature: 0, or -1 stat, -2 too large, -3 open/read, -4 no "CY", -5 no code, -6 not a
// normal image with checksum. `romSize` (optional) receives the EEPROM size the image selects.
int fx3_load_image_file(const char* filename, unsigned char* buffer, int* romSize, int* fileSize);
// Compares `length` bytes of EEPROM `device` from address 0 with `expected`: 0, -1 read failure,
// -2 mismatch.
int fx3_i2c_readback_check(libusb_device_handle* h, const unsigned char* expected, int device,
                           int length);
// Makes *handle a handle to the flash programmer: 0, -1 (no programmer image or its load
// failed), -2 (the restarted device was not found again: neither on its bus and port nor as the
// one device in programming mode that appeared elsewhere).
int fx3_attach_flash_programmer(libusb_device_handle** handle);
