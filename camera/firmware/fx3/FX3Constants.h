// The numbers every FX3 path shares: the maker's vendor ID, the product IDs of a controller
// waiting in its programming mode, and the vendor requests and timeouts the downloads use.
#pragma once

#include <cstdint>

constexpr uint16_t kFx3Vendor = 0x04B4;
// The boot loader's product ID, also what the legacy download opens by when the listed open finds
// nothing.
constexpr uint16_t kFx3BootLoaderProduct = 0x4720;

// Whether `productId` is one of a controller in programming mode (boot loader or flash
// programmer), the devices a download goes to.
constexpr bool Fx3InProgrammingMode(int productId) {
    return productId == 0x00F3 || productId == kFx3BootLoaderProduct || productId == 0x0053;
}

constexpr uint8_t kFx3VendorOut = 0x40;
constexpr uint8_t kFx3VendorIn = 0xC0;
// Writes RAM at the address in value/index; a write of no data starts the code there.
constexpr uint8_t kFx3RamWrite = 0xA0;
// Sent after a successful download: the image is in place.
constexpr uint8_t kFx3FirmwareDone = 0xB1;
constexpr unsigned int kFx3DoneTimeoutMs = 1000;
