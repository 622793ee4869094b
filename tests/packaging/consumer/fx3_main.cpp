// Builds against the FX3 access-layer header alone (no libusb include path) and reaches every
// function and data item the library exports for it: the tests compare what this program
// imports with the library's list of exports.
#include <LentaraSDK/LxFX3AccessLayer.h>

#ifdef LENTARA_ALSO_LIBUSB
// After the header: its declarations of the libusb types must agree with libusb's own.
#include <libusb-1.0/libusb.h>
static_assert(sizeof(libusb_device_descriptor) == 18, "libusb's device descriptor is complete");
#endif

#include <cstdio>

namespace {

using Function = void (*)();

template <typename F>
Function Entry(F* function) {
    return reinterpret_cast<Function>(function);
}

}  // namespace

// Not static: the program keeps a reference to each.
extern const Function kFx3Functions[];
const Function kFx3Functions[] = {
    Entry(static_cast<int (*)()>(&cyusb_open)),
    Entry(static_cast<int (*)(unsigned short, unsigned short)>(&cyusb_open)),
    Entry(&cyusb_gethandle),
    Entry(&cyusb_close),
    Entry(&cyusb_getvendor),
    Entry(&cyusb_getproduct),
    Entry(&cyusb_get_busnumber),
    Entry(&cyusb_get_devaddr),
    Entry(&cyusb_get_device_descriptor),
    Entry(&cyusb_get_max_packet_size),
    Entry(&cyusb_get_max_iso_packet_size),
    Entry(&cyusb_get_configuration),
    Entry(&cyusb_set_configuration),
    Entry(&cyusb_claim_interface),
    Entry(&cyusb_release_interface),
    Entry(&cyusb_set_interface_alt_setting),
    Entry(&cyusb_clear_halt),
    Entry(&cyusb_reset_device),
    Entry(&cyusb_kernel_driver_active),
    Entry(&cyusb_detach_kernel_driver),
    Entry(&cyusb_attach_kernel_driver),
    Entry(&cyusb_get_active_config_descriptor),
    Entry(&cyusb_get_config_descriptor),
    Entry(&cyusb_get_config_descriptor_by_value),
    Entry(&cyusb_free_config_descriptor),
    Entry(&cyusb_get_string_descriptor_ascii),
    Entry(&cyusb_get_descriptor),
    Entry(&cyusb_get_string_descriptor),
    Entry(&cyusb_control_transfer),
    Entry(&cyusb_control_read),
    Entry(&cyusb_control_write),
    Entry(&cyusb_bulk_transfer),
    Entry(&cyusb_interrupt_transfer),
    Entry(&cyusb_error),
    Entry(&cyusb_download_fx2),
    Entry(&cyusb_download_fx3),
    Entry(&fx3_usbboot_download),
    Entry(&fx3_i2cboot_download),
    Entry(&fx3_spiboot_download),
    Entry(&print_usage_info),
};
extern const void* const kFx3Data[];
const void* const kFx3Data[] = {logfile, pidfile, &logfd, &pidfd};

int main() {
    // Nothing has opened the layer: its data is as the library was loaded, and no table entry
    // holds a handle.
    if (logfile[0] != '\0' || pidfile[0] != '\0' || logfd != 0 || pidfd != 0 ||
        cyusb_gethandle(0) != nullptr || cyusb_gethandle(-1) != nullptr) {
        std::puts("the FX3 access layer is not in its initial state");
        return 1;
    }
    std::printf("fx3 consumer ok (%zu functions, %zu data)\n",
                sizeof(kFx3Functions) / sizeof(kFx3Functions[0]),
                sizeof(kFx3Data) / sizeof(kFx3Data[0]));
    return 0;
}
