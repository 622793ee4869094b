/*
 * Keeps the FX3 access layer's process-wide state: the device list read from the configuration
 * file, the table of opened devices, a count of libusb inits and the handles retired from the
 * table. cyusb_open parses the file, enumerates libusb devices and opens each whose vendor and
 * product IDs the list names. The ID form of cyusb_open opens only the first match, into entry 0.
 * Both forms retire still-open handles instead of closing them, and cyusb_close closes table and
 * retired handles and ends every counted init. Locations (bus plus port path) let callers find a
 * device again after the table moves, and every control transfer goes through the installed
 * transport.
 */
#include "camera/firmware/fx3/cyusb.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "camera/firmware/fx3/FX3ControlTransport.h"
#include "foundation/LxSleep.h"
#include "foundation/NeverDestroyed.h"

// Entries below cyusb_device_count belong to the current open; entries past it keep what an
// earlier open left until cyusb_close clears all kCyusbMaxDevices of them.
cyusb_device cyusb_device_table[kCyusbMaxDevices];
int cyusb_device_count = 0;
// The list from the last enumerating open; the next such open and cyusb_close free it with its
// devices unreferenced.
libusb_device** cyusb_device_list = nullptr;
cyusb_vpd cyusb_vpd_table[kCyusbMaxVpd];
int cyusb_vpd_count = 0;

namespace {

constexpr const char* kDefaultConfigPath = "/etc/cyusb.conf";
// At most kCyusbMaxVpd - 1 list lines are kept; AddVpdLine drops later ones without a message.
constexpr int kVpdUsed = kCyusbMaxVpd - 1;
// A "</VPD>" line is recognised by its first token; longer lines are device lines.
constexpr int kVpdProbe = 120;
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";
constexpr unsigned int kDescriptorTimeoutMs = 1000;
// Only the key also splits on '=', so "LogFile=/tmp/a" and "LogFile = /tmp/a" both give key
// LogFile and value /tmp/a; a value ends at its first space or tab.
constexpr const char* kKeyDelimiters = " =\t\r\n";
constexpr const char* kValueDelimiters = " \t\r\n";

// Passes every argument straight to libusb_control_transfer, so results are byte counts or
// negative libusb codes.
class LibusbTransport : public FX3ControlTransport {
public:
    int ControlTransfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request,
                        uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                        unsigned int timeoutMs) override {
        return libusb_control_transfer(handle, requestType, request, value, index, data, length,
                                       timeoutMs);
    }
};

// None of the layer's state is ever destroyed: an upgrade may still run on another thread while
// the process exits.
NeverDestroyed<LibusbTransport> s_libusbTransport;
// FX3SetControlTransport swaps this pointer; cyusb_control_transfer reads it on every call.
FX3ControlTransport* s_transport = &*s_libusbTransport;
NeverDestroyed<std::string> s_configPath(kDefaultConfigPath);

// Every libusb_init of either open form is matched by one libusb_exit in cyusb_close, so the
// default context really goes when the layer is closed.
int s_libusbInits = 0;
// Handles that left the table while still open (a later open reused their entries): they are
// closed with the rest by cyusb_close, and stay usable until then.
NeverDestroyed<std::vector<libusb_device_handle*>> s_retiredHandles;

// Runs before an open refills the table: nothing is closed, and only the count is reset, so the
// entries' old contents stay until overwritten or cleared by cyusb_close.
void RetireTableEntries() {
    for (int i = 0; i < cyusb_device_count && i < kCyusbMaxDevices; ++i) {
        if (cyusb_device_table[i].is_open != 0 && cyusb_device_table[i].handle != nullptr) {
            s_retiredHandles->push_back(cyusb_device_table[i].handle);
        }
    }
    cyusb_device_count = 0;
}

bool BlankLine(const char* line) {
    // A line holding only spaces, tabs and line ends lands strspn on the terminator and counts as
    // blank.
    return line[strspn(line, " \t\r\n")] == '\0';
}

bool SkippedLine(const char* line) {
    // Only a '#' in the first column marks a comment; a line like "  #x" is not skipped and is
    // later rejected as the unknown key "#x".
    return line[0] == '#' || line[0] == '\n' || line[0] == '\r' || BlankLine(line);
}

void CopyBounded(char* target, size_t capacity, const char* value) {
    // snprintf always terminates within capacity and truncates longer values; a null value, as
    // from a key line without a value, stores an empty string.
    snprintf(target, capacity, "%s", value != nullptr ? value : "");
}

// A list line needs three whitespace-separated tokens, vendor and product in hexadecimal and a
// one-word description; fewer tokens skip the line and extra ones are ignored. E.g. "abcd 1234
// cam" gives vid 0xABCD, pid 0x1234; a token with no hex digits parses as 0.
void AddVpdLine(char* line) {
    char* save = nullptr;
    const char* vid = strtok_r(line, kValueDelimiters, &save);
    const char* pid = strtok_r(nullptr, kValueDelimiters, &save);
    const char* desc = strtok_r(nullptr, kValueDelimiters, &save);
    if (vid == nullptr || pid == nullptr || desc == nullptr || cyusb_vpd_count >= kVpdUsed) {
        return;
    }
    cyusb_vpd& entry = cyusb_vpd_table[cyusb_vpd_count++];
    entry.vid = static_cast<unsigned short>(strtoul(vid, nullptr, 16));
    entry.pid = static_cast<unsigned short>(strtoul(pid, nullptr, 16));
    CopyBounded(entry.desc, sizeof(entry.desc), desc);
}

}  // namespace

// Reads whole lines with getline, which grows one buffer as needed. Outside a <VPD> block the
// first token is a key and the second its value; inside, each line is a list entry until a line
// whose first token is </VPD>. Entries stored before an error stay in the tables.
int CyusbParseConfig(FILE* file, const char* path) {
    char* line = nullptr;
    size_t capacity = 0;
    bool inVpd = false;
    bool first = true;
    int result = 0;
    // Whole lines, however long: a long comment or path is one line, not the start of another.
    while (getline(&line, &capacity, file) >= 0) {
        char* text = line;
        if (first && strncmp(text, kByteOrderMark, strlen(kByteOrderMark)) == 0) {
            text += strlen(kByteOrderMark);  // editors on other systems start the file with it
        }
        first = false;
        if (SkippedLine(text)) {
            continue;
        }
        if (inVpd) {
            char probe[kVpdProbe];
            // strtok_r writes into what it splits, so the end-marker test runs on a copy and text
            // stays whole for AddVpdLine.
            CopyBounded(probe, sizeof(probe), text);
            char* save = nullptr;
            const char* token = strtok_r(probe, kValueDelimiters, &save);
            if (token != nullptr && strcmp(token, "</VPD>") == 0) {
                inVpd = false;
            } else {
                AddVpdLine(text);
            }
            continue;
        }
        char* save = nullptr;
        const char* key = strtok_r(text, kKeyDelimiters, &save);
        // A key line with no value leaves value null, which CopyBounded stores as an empty path.
        const char* value = strtok_r(nullptr, kValueDelimiters, &save);
        if (key != nullptr && strcmp(key, "LogFile") == 0) {
            CopyBounded(cyusbLogFile, sizeof(cyusbLogFile), value);
        } else if (key != nullptr && strcmp(key, "PIDFile") == 0) {
            CopyBounded(cyusbPidFile, sizeof(cyusbPidFile), value);
        } else if (key != nullptr && strcmp(key, "<VPD>") == 0) {
            // Anything after <VPD> on the same line is ignored.
            inVpd = true;
        } else {
            // The file belongs to the system administrator: a key we do not know is a broken
            // installation, not something to guess around. It fails the open, never the process.
            printf("Error in config file %s: %s \n", path, key != nullptr ? key : "=");
            fflush(stdout);
            result = kCyusbConfigError;
            break;
        }
    }
    free(line);
    return result;
}

namespace {

// Linear scan; a pair listed twice matches at its first entry.
bool Listed(const libusb_device_descriptor& desc) {
    for (int i = 0; i < cyusb_vpd_count; ++i) {
        if (cyusb_vpd_table[i].vid == desc.idVendor && cyusb_vpd_table[i].pid == desc.idProduct) {
            return true;
        }
    }
    return false;
}

// IDs are read back through the opened handle; bus number and address are narrowed to one byte.
void FillEntry(cyusb_device& entry, libusb_device* dev, libusb_device_handle* handle) {
    entry.dev = dev;
    entry.handle = handle;
    entry.vid = static_cast<unsigned short>(cyusb_getvendor(handle));
    entry.pid = static_cast<unsigned short>(cyusb_getproduct(handle));
    entry.is_open = 1;
    entry.busnum = static_cast<unsigned char>(cyusb_get_busnumber(handle));
    entry.devaddr = static_cast<unsigned char>(cyusb_get_devaddr(handle));
}

// Both open forms call this on each call, even while the layer is open; each success is counted so
// cyusb_close can call libusb_exit the same number of times.
bool InitLibusb() {
    if (libusb_init(nullptr) != 0) {
        printf("Error in initializing libusb library...\n");
        return false;
    }
    ++s_libusbInits;
    return true;
}

libusb_device_descriptor DeviceDescriptor(libusb_device_handle* h) {
    libusb_device_descriptor desc{};
    libusb_get_device_descriptor(libusb_get_device(h), &desc);
    return desc;
}

}  // namespace

FX3ControlTransport* FX3SetControlTransport(FX3ControlTransport* transport) {
    // The built-in transport is reported as nullptr, so passing the returned value back restores
    // exactly the earlier transport.
    FX3ControlTransport* previous = s_transport == &*s_libusbTransport ? nullptr : s_transport;
    s_transport = transport != nullptr ? transport : &*s_libusbTransport;
    return previous;
}

// An empty path restores the default, so the returned path can always be handed back to undo a
// change.
std::string FX3SetConfigFilePath(const std::string& path) {
    std::string previous = *s_configPath;
    *s_configPath = path.empty() ? kDefaultConfigPath : path;
    return previous;
}

int cyusb_open() {
    // The 'e' mode flag (a glibc extension) opens the file close-on-exec.
    FILE* file = fopen(s_configPath->c_str(), "re");
    if (file == nullptr) {
        printf("/etc/cyusb.conf file not found. Exiting\n");
        return -2;
    }
    // The list is the file as it is now: entries of an earlier read (a device since removed from
    // the file, or the same entries again) must not be opened.
    for (cyusb_vpd& entry : cyusb_vpd_table) {
        entry = cyusb_vpd{};
    }
    cyusb_vpd_count = 0;
    const int parsed = CyusbParseConfig(file, s_configPath->c_str());
    fclose(file);
    if (parsed != 0) {
        return parsed;
    }

    // libusb is initialised only after the file parsed, so a missing or rejected file leaves the
    // init count unchanged.
    if (!InitLibusb()) {
        return -13;
    }
    // Old handles are retired before enumeration, so a failure below still leaves them for
    // cyusb_close to close.
    RetireTableEntries();
    if (cyusb_device_list != nullptr) {
        libusb_free_device_list(cyusb_device_list, 1);
        cyusb_device_list = nullptr;
    }
    const ssize_t found = libusb_get_device_list(nullptr, &cyusb_device_list);
    if (found < 0) {
        printf("Library: Error in enumerating devices...\n");
        cyusb_device_list = nullptr;
        return -19;
    }
    // Listed devices past kCyusbMaxDevices are not opened; with three listed devices attached the
    // loop opens three and the function returns 3.
    for (ssize_t i = 0; i < found && cyusb_device_count < kCyusbMaxDevices; ++i) {
        libusb_device* dev = cyusb_device_list[i];
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(dev, &desc) != 0 || !Listed(desc)) {
            continue;
        }
        libusb_device_handle* handle = nullptr;
        if (libusb_open(dev, &handle) != 0) {
            printf("Error in opening device\n");
            // Entries opened earlier in this loop stay counted in the table, so cyusb_close still
            // closes them.
            return -13;
        }
        FillEntry(cyusb_device_table[cyusb_device_count], dev, handle);
        ++cyusb_device_count;
    }
    // 0 when no attached device is on the list; failures are negative: -2 missing file, -13 init
    // or open, -19 enumeration, kCyusbConfigError.
    return cyusb_device_count;
}

int cyusb_open(unsigned short vid, unsigned short pid) {
    if (!InitLibusb()) {
        return -13;
    }
    // libusb opens the first device with these IDs it finds; the configuration file and the list
    // are not consulted.
    libusb_device_handle* handle = libusb_open_device_with_vid_pid(nullptr, vid, pid);
    if (handle == nullptr) {
        printf("Device not found\n");
        return -19;
    }
    RetireTableEntries();
    // dev is taken from the handle, so CyusbTableLocations and CyusbHandleAt work on this entry as
    // on enumerated ones.
    FillEntry(cyusb_device_table[0], libusb_get_device(handle), handle);
    cyusb_device_count = 1;
    return 1;
}

namespace {

// USB allows at most seven tiers of hubs below the root.
constexpr int kMaxPortDepth = 7;

// A null device gives bus 0, address 0 and no ports; a port query that fails or reports depth 0
// leaves ports empty, and SamePlace then falls back to the address.
CyusbLocation LocationOfDevice(libusb_device* dev) {
    CyusbLocation location;
    if (dev == nullptr) {
        return location;
    }
    location.busnum = libusb_get_bus_number(dev);
    location.devaddr = libusb_get_device_address(dev);
    uint8_t ports[kMaxPortDepth];
    const int depth = libusb_get_port_numbers(dev, ports, kMaxPortDepth);
    if (depth > 0) {
        location.ports.assign(ports, ports + depth);
    }
    return location;
}

}  // namespace

// Buses must match; then port paths decide when both have them, e.g. bus 2 ports {1,3} matches bus
// 2 ports {1,3} at any address. When either lacks ports, both must lack them and share the
// address, so a location with ports never matches one without.
bool CyusbLocation::SamePlace(const CyusbLocation& other) const {
    if (busnum != other.busnum) {
        return false;
    }
    if (ports.empty() || other.ports.empty()) {
        return ports.empty() && other.ports.empty() && devaddr == other.devaddr;
    }
    return ports == other.ports;
}

std::vector<CyusbLocation> CyusbTableLocations() {
    std::vector<CyusbLocation> locations;
    // Reads each entry's dev, so the entries must have been filled by an open since the last
    // cyusb_close.
    for (int i = 0; i < cyusb_device_count && i < kCyusbMaxDevices; ++i) {
        locations.push_back(LocationOfDevice(cyusb_device_table[i].dev));
    }
    return locations;
}

libusb_device_handle* CyusbHandleAt(const CyusbLocation& location) {
    for (int i = 0; i < cyusb_device_count && i < kCyusbMaxDevices; ++i) {
        const cyusb_device& entry = cyusb_device_table[i];
        // Each entry's location is asked of libusb at call time; the first opened match wins.
        if (entry.is_open != 0 && LocationOfDevice(entry.dev).SamePlace(location)) {
            return entry.handle;
        }
    }
    return nullptr;
}

CyusbLocation CyusbLocationOf(libusb_device_handle* handle) {
    return LocationOfDevice(handle != nullptr ? libusb_get_device(handle) : nullptr);
}

std::optional<std::vector<CyusbLocation>> CyusbAttachedLocations() {
    // Only inits counted by this layer are checked; the layer's opens all use libusb's default
    // context.
    if (s_libusbInits == 0) {
        return std::nullopt;  // a handle of another libusb context: the layer lists nothing
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(nullptr, &list);
    if (count < 0) {
        return std::nullopt;
    }
    std::vector<CyusbLocation> locations;
    for (ssize_t i = 0; i < count; ++i) {
        locations.push_back(LocationOfDevice(list[i]));
    }
    // The list and its device references are released here; only plain locations leave the
    // function.
    libusb_free_device_list(list, 1);
    return locations;
}

libusb_device_handle* cyusb_gethandle(int index) {
    // Any in-range index is answered, past the count too, where an entry holds whatever an earlier
    // open left or nullptr once cleared.
    if (index < 0 || index >= kCyusbMaxDevices) {
        return nullptr;
    }
    return cyusb_device_table[index].handle;
}

// Order: table handles, then retired ones, then the device list, then every counted libusb_exit,
// so no handle is still open when the context ends.
void cyusb_close() {
    for (int i = 0; i < cyusb_device_count && i < kCyusbMaxDevices; ++i) {
        if (cyusb_device_table[i].handle != nullptr) {
            libusb_close(cyusb_device_table[i].handle);
        }
    }
    // Entries past the count may still name retired handles: none may outlive the close.
    for (cyusb_device& entry : cyusb_device_table) {
        entry = cyusb_device{};
    }
    cyusb_device_count = 0;
    for (libusb_device_handle* handle : *s_retiredHandles) {
        libusb_close(handle);
    }
    s_retiredHandles->clear();
    if (cyusb_device_list != nullptr) {
        libusb_free_device_list(cyusb_device_list, 1);
        cyusb_device_list = nullptr;
    }
    // Counts down to 0, e.g. two opens without a close give two exits.
    for (; s_libusbInits > 0; --s_libusbInits) {
        libusb_exit(nullptr);
    }
}

int cyusb_getvendor(libusb_device_handle* h) {
    return DeviceDescriptor(h).idVendor;
}

int cyusb_getproduct(libusb_device_handle* h) {
    return DeviceDescriptor(h).idProduct;
}

int cyusb_get_busnumber(libusb_device_handle* h) {
    return libusb_get_bus_number(libusb_get_device(h));
}

int cyusb_get_devaddr(libusb_device_handle* h) {
    return libusb_get_device_address(libusb_get_device(h));
}

int cyusb_get_device_descriptor(libusb_device_handle* h, libusb_device_descriptor* desc) {
    return libusb_get_device_descriptor(libusb_get_device(h), desc);
}

int cyusb_get_max_packet_size(libusb_device_handle* h, unsigned char endpoint) {
    return libusb_get_max_packet_size(libusb_get_device(h), endpoint);
}

int cyusb_get_max_iso_packet_size(libusb_device_handle* h, unsigned char endpoint) {
    return libusb_get_max_iso_packet_size(libusb_get_device(h), endpoint);
}

int cyusb_get_configuration(libusb_device_handle* h, int* config) {
    return libusb_get_configuration(h, config);
}

int cyusb_set_configuration(libusb_device_handle* h, int config) {
    return libusb_set_configuration(h, config);
}

int cyusb_claim_interface(libusb_device_handle* h, int interface) {
    return libusb_claim_interface(h, interface);
}

int cyusb_release_interface(libusb_device_handle* h, int interface) {
    return libusb_release_interface(h, interface);
}

int cyusb_set_interface_alt_setting(libusb_device_handle* h, int interface, int altsetting) {
    return libusb_set_interface_alt_setting(h, interface, altsetting);
}

int cyusb_clear_halt(libusb_device_handle* h, unsigned char endpoint) {
    return libusb_clear_halt(h, endpoint);
}

int cyusb_reset_device(libusb_device_handle* h) {
    return libusb_reset_device(h);
}

int cyusb_kernel_driver_active(libusb_device_handle* h, int interface) {
    return libusb_kernel_driver_active(h, interface);
}

int cyusb_detach_kernel_driver(libusb_device_handle* h, int interface) {
    return libusb_detach_kernel_driver(h, interface);
}

int cyusb_attach_kernel_driver(libusb_device_handle* h, int interface) {
    return libusb_attach_kernel_driver(h, interface);
}

int cyusb_get_active_config_descriptor(libusb_device_handle* h, libusb_config_descriptor** config) {
    return libusb_get_active_config_descriptor(libusb_get_device(h), config);
}

int cyusb_get_config_descriptor(libusb_device_handle* h, unsigned char index,
                                libusb_config_descriptor** config) {
    return libusb_get_config_descriptor(libusb_get_device(h), index, config);
}

int cyusb_get_config_descriptor_by_value(libusb_device_handle* h, unsigned char value,
                                         libusb_config_descriptor** config) {
    return libusb_get_config_descriptor_by_value(libusb_get_device(h), value, config);
}

void cyusb_free_config_descriptor(libusb_config_descriptor* config) {
    libusb_free_config_descriptor(config);
}

int cyusb_get_string_descriptor_ascii(libusb_device_handle* h, unsigned char index,
                                      unsigned char* data, int length) {
    return libusb_get_string_descriptor_ascii(h, index, data, length);
}

int cyusb_get_descriptor(libusb_device_handle* h, unsigned char type, unsigned char index,
                         unsigned char* buf, int length) {
    // wValue puts the descriptor type in the high byte and the index in the low one, e.g. type 2,
    // index 0 gives 0x0200; a length above 65535 is cut to 16 bits by the cast.
    return cyusb_control_transfer(h, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                  static_cast<unsigned short>((type << 8) | index), 0, buf,
                                  static_cast<unsigned short>(length), kDescriptorTimeoutMs);
}

int cyusb_get_string_descriptor(libusb_device_handle* h, unsigned char index, unsigned short langid,
                                unsigned char* buf, int length) {
    // The language ID goes in wIndex, as the USB string descriptor request requires.
    return cyusb_control_transfer(h, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                  static_cast<unsigned short>((LIBUSB_DT_STRING << 8) | index),
                                  langid, buf, static_cast<unsigned short>(length),
                                  kDescriptorTimeoutMs);
}

int cyusb_control_transfer(libusb_device_handle* h, unsigned char requestType,
                           unsigned char request, unsigned short value, unsigned short index,
                           unsigned char* data, unsigned short length, unsigned int timeout) {
    // The one route for control transfers, including the descriptor helpers and the read and write
    // forms below; the ASCII string read and bulk or interrupt transfers call libusb directly and
    // never reach the installed transport.
    return s_transport->ControlTransfer(h, requestType, request, value, index, data, length,
                                        timeout);
}

int cyusb_control_read(libusb_device_handle* h, unsigned char requestType, unsigned char request,
                       unsigned short value, unsigned short index, unsigned char* data,
                       unsigned short length, unsigned int timeout) {
    // Sets the direction bit whatever the caller passed, e.g. 0x40 becomes 0xC0.
    return cyusb_control_transfer(h, static_cast<unsigned char>(requestType | LIBUSB_ENDPOINT_IN),
                                  request, value, index, data, length, timeout);
}

int cyusb_control_write(libusb_device_handle* h, unsigned char requestType, unsigned char request,
                        unsigned short value, unsigned short index, unsigned char* data,
                        unsigned short length, unsigned int timeout) {
    // Clears the direction bit, e.g. 0xC0 becomes 0x40.
    return cyusb_control_transfer(h, static_cast<unsigned char>(requestType & ~LIBUSB_ENDPOINT_IN),
                                  request, value, index, data, length, timeout);
}

int cyusb_bulk_transfer(libusb_device_handle* h, unsigned char endpoint, unsigned char* data,
                        int length, int* transferred, int timeout) {
    return libusb_bulk_transfer(h, endpoint, data, length, transferred,
                                static_cast<unsigned int>(timeout));
}

int cyusb_interrupt_transfer(libusb_device_handle* h, unsigned char endpoint, unsigned char* data,
                             int length, int* transferred, unsigned int timeout) {
    return libusb_interrupt_transfer(h, endpoint, data, length, transferred, timeout);
}

void cyusb_error(int code) {
    static const char* const kTexts[] = {
        "Input/output error",
        "Invalid parameter",
        "Access denied (insufficient permissions)",
        "No such device. Disconnected...?",
        "Entity not found",
        "Resource busy",
        "Operation timed out",
        "Overflow",
        "Pipe error",
        "System call interrupted, ( due to signal ? )",
        "Insufficient memory",
        "Operation not supported/implemented",
    };
    const int count = static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0]));
    // Codes -1 to -12 index the texts from the start, e.g. -7 gives index 6, "Operation timed
    // out"; 0, positive codes and anything below -12 print the unknown text.
    if (code <= -1 && code >= -count) {
        fprintf(stderr, "%s\n", kTexts[-code - 1]);
    } else {
        fprintf(stderr, "Unknown internal error\n");
    }
}
