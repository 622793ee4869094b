/*
 * Opens, closes and describes one legacy camera. Open takes an entry that discovery put in
 * device_list and opens its /dev/videoN node. It then sets mipi_cam_flag, zems_flag and the
 * module's I2C address text, and picks the extension-unit block size from the bridge firmware.
 * Last, it reads the header version and the current flip mode. Close always releases the capture
 * pipeline first, then the descriptor. The free functions back exports that need no camera work of
 * their own.
 */
#include "legacy/LentaraCam.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "camera/formats/LxBootdataHeader.h"
#include "camera/formats/MCUImageCodec.h"
#include "foundation/LentaraVersion.h"
#include "legacy/LrLog.h"

namespace {

constexpr size_t kVersionTextSize = 16;

// An I2C address as the sub-address text holds it ("0x48").
std::string AddressText(uint8_t address) {
    // Four characters of text plus the NUL; %02x of a byte never gives more than two digits, so
    // eight bytes always suffice.
    char text[8] = {};
    std::snprintf(text, sizeof(text), "0x%02x", address);
    return text;
}

constexpr uint16_t kIspFlipRegister = 0x100C;
constexpr uint16_t kZemsFlipRegister = 0x3162;
constexpr uint32_t kHorizontalFlipControl = 0x980914;
constexpr uint32_t kVerticalFlipControl = 0x980915;
constexpr uint16_t kFlipBits = 0x0003;

// Bridge firmware from 24.x, or from 23.12 on, carries the generic-I2C tunnel in 256-byte
// blocks. The month counts only within year 23: 22.12 is older than 23.0 and keeps 512 bytes.
constexpr uint8_t kFirstSmallBlockYear = 24;
constexpr uint8_t kSmallBlockYearFromMonth = 23;
constexpr uint8_t kFirstSmallBlockMonth = 12;

// For example, {24,1} and {23,12} give true, while {23,11} and {22,12} give false. `version` must
// hold at least two bytes.
bool BridgeTakesSmallBlock(const uint8_t* version) {
    return version[0] >= kFirstSmallBlockYear ||
           (version[0] == kSmallBlockYearFromMonth && version[1] >= kFirstSmallBlockMonth);
}

}  // namespace

LentaraCam::LentaraCam() {
    // node_i2c_bus has no member initializer, so the loop is what sets every node to "no sensor
    // bus"; the one-argument constructor delegates here to get the same.
    for (int& bus : node_i2c_bus) {
        bus = -1;
    }
}

LentaraCam::LentaraCam(uint8_t videoIndex) : LentaraCam() {
    selected_dev_idx = videoIndex;
}

LentaraCam::~LentaraCam() {
    try {
        Close();
    } catch (...) {
        // Destruction goes on; the descriptor closes with its owner.
    }
}

int LentaraCam::Open(int index) {
    if (index < 0 || static_cast<size_t>(index) >= device_list.size()) {
        LR_ERROR("Invalid device index: %d, %zu devices listed", index, device_list.size());
        return -1;
    }
    // A second open on the same handle: the node opened before is closed first, so that its
    // descriptor does not stay open with nothing referring to it.
    if (fd.isValid()) {
        Close();
    }
    const DeviceInfo entry = device_list[static_cast<size_t>(index)];

    // Cleared first, so that a USB node does not inherit a previous open's bus or address.
    i2c_idx = -1;
    i2c_subaddr = "";
    // Any other deviceType leaves mipi_cam_flag as the previous open set it.
    if (entry.deviceType == 'm') {
        mipi_cam_flag = 1;
    } else if (entry.deviceType == 'u') {
        mipi_cam_flag = 0;
    }
    LR_TRACE("GST_STATE_CHANGE_ASYNC: %d", mipi_cam_flag);

    device_path = "/dev/video" + std::to_string(entry.videoIndex);
    int opened = ::open(device_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) {
        LR_PLAIN(error, "Error opening device");
        LR_ERROR("Error opening device");
        return -1;
    }
    fd.reset(opened);

    zems_flag = entry.driverName == "zems";
    if (zems_flag) {
        LR_INFO("Getvideo Type: ZEMS ");
    } else {
        LR_INFO("Getvideo Type: ZEMI ");
    }

    if (mipi_cam_flag == 1) {
        i2c_idx = entry.i2cIndex;
        i2c_subaddr = entry.i2cSubAddress;
        subdev = entry.subdevPath;
        LR_TRACE("Getvideo i2c_idx: %d", i2c_idx);
        LR_TRACE("Getvideo i2c_subaddr: %s", i2c_subaddr.c_str());
        LR_DEBUG("Getvideo subdev: %s", subdev.c_str());
        if (i2c_idx == -1) {
            LR_ERROR("i2c load or driver not set i2c_idx: %d", i2c_idx);
        }
        if (i2c_subaddr.empty()) {
            LR_ERROR("no i2c sub address");
        }
    } else if (zems_flag) {
        // ZEMS modules always take 256-byte blocks; their version is read here only so that a
        // failure gets logged.
        i2c_subaddr = AddressText(kVURMcuI2cAddress);
        xu_block_256 = true;
        char version[kVersionTextSize] = {};
        if (GetZEMSFirmwareVersion(version) != 0) {
            LR_ERROR("GetZEMSFirmwareVersion failed");
        }
    } else {
        i2c_subaddr = AddressText(kBootdataEepromI2cAddress);
        uint8_t version[4] = {0, 0, 0, 0};
        if (GetUSBFirmwareVersion(version) != 0) {
            LR_ERROR("GetUSBFirmwareVersion failed");
            // An unreadable bridge version falls back to 512-byte blocks.
            xu_block_256 = false;
        } else {
            xu_block_256 = BridgeTakesSmallBlock(version);
        }
    }

    CheckHeaderVer();

    selected_dev_idx = entry.videoIndex;
    LR_DEBUG("Open selected_dev_idx: %d", selected_dev_idx);
    device_name = entry.deviceName;
    // The result is ignored; on failure flip_mode keeps its earlier value.
    GetFlipMode(flip_mode);
    return mipi_cam_flag;
}

int LentaraCam::Close() {
    // Runs before the descriptor check, so a pipeline is released even when no node is open.
    GstClose();
    if (!fd.isValid()) {
        LR_ERROR("Invalid file descriptor");
        return -1;
    }
    int result = fd.reset();
    // reset gives a negative errno value on failure, hence the negation for strerror.
    if (result < 0) {
        LR_ERROR("Error closing file descriptor: %s", std::strerror(-result));
        return -1;
    }
    return 0;
}

int LentaraCam::GetSubaddress() {
    if (i2c_subaddr.empty()) {
        return zems_flag ? kVURMcuI2cAddress : kBootdataEepromI2cAddress;
    }
    try {
        // Base 16 accepts an optional 0x prefix, so "48" and "0x48" both give 72. Trailing
        // characters are ignored. Text with no hex digits throws and yields -1.
        return std::stoi(i2c_subaddr, nullptr, 16);
    } catch (const std::exception& error) {
        LR_ERROR("%s", error.what());
    }
    return -1;
}

int LentaraCam::GetLentaraCamDeviceName(char* name) {
    if (device_name.empty() || name == nullptr) {
        return -1;
    }
    // Copies size+1 bytes, so the caller's buffer must hold the whole name and its NUL.
    std::memcpy(name, device_name.c_str(), device_name.size() + 1);
    return 0;
}

int LentaraCam::GetFlipMode(FLIP_MODE& mode) {
    if (mipi_cam_flag == 1) {
        v4l2_control horizontal{kHorizontalFlipControl, 0};
        v4l2_control vertical{kVerticalFlipControl, 0};
        if (V4L2_Read(horizontal) != 0 || V4L2_Read(vertical) != 0) {
            LR_DEBUG("V4L2_Read HFlip or VFlip Failed");
            return -1;
        }
        // Each nonzero control sets its own bit; for example, hflip=1 and vflip=0 give
        // FLIP_MODE_HFLIP alone.
        mode = static_cast<FLIP_MODE>((horizontal.value != 0 ? FLIP_MODE_HFLIP : 0) |
                                      (vertical.value != 0 ? FLIP_MODE_VFLIP : 0));
        return 0;
    }
    uint16_t value = 0;
    int result = UVC_AP1302_I2C_Read(zems_flag ? kZemsFlipRegister : kIspFlipRegister, value);
    if (result != 0) {
        return result;
    }
    // Only the two low bits are kept; for example, a register value of 0x0103 gives 3.
    mode = static_cast<FLIP_MODE>(value & kFlipBits);
    return 0;
}

int LcReleaseCamera(LentaraCam* camera) {
    // The destructor runs Close, so the node and the pipeline go with the object.
    delete camera;
    return 0;
}

int LcWriteSDKVersion(char* version) {
    if (version == nullptr) {
        return -1;
    }
    // Copies sizeof(kLentaraLegacyVersionText) bytes, so the caller's buffer must be at least that
    // large.
    std::memcpy(version, kLentaraLegacyVersionText, sizeof(kLentaraLegacyVersionText));
    return 0;
}

int LcNoPortNumber(LentaraCam* camera) {
    (void)camera;
    return -1;  // the interface has no port number to report
}
