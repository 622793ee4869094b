// The standard UVC controls of the opened node by CAPTURE_PROPETIES number, and the module MCU's
// bootstrap-loader mode.
#include <linux/videodev2.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "camera/formats/BridgeExtensionUnit.h"
#include "camera/formats/UVCPropertyControls.h"
#include "foundation/IoctlHelpers.h"
#include "foundation/LxSleep.h"
#include "legacy/LentaraCam.h"
#include "legacy/LrLog.h"

namespace {

using namespace std::chrono_literals;

// Tried first for the BSL mode on a MIPI node; the alternative ID is used only when this one
// fails.
constexpr uint32_t kBslModeControl = 0x98092D;
constexpr uint32_t kBslModeAlternativeControl = 0x982900;  // the ZEMS sensor driver's own
constexpr auto kBslSwitchTime = 1s;
// GetPropertyRange reports this bit of the control id returned by VIDIOC_G_CTRL as its flag.
constexpr uint32_t kReadBackFlagBit = 3;

// One VIDIOC_S_CTRL / VIDIOC_G_CTRL on the node; a failure is printed as perror does.
bool SetNodeControl(int fd, uint32_t id, int32_t value) {
    // errno is set from the ioctl result so perror prints that call's error, not a stale one.
    v4l2_control control{id, value};
    const IoctlResult result = VideoIoctl(fd, VIDIOC_S_CTRL, &control);
    if (!result.ok()) {
        errno = result.error;
        std::perror("VIDIOC_S_CTRL");
        return false;
    }
    return true;
}

bool GetNodeControl(int fd, uint32_t id, int32_t& value) {
    v4l2_control control{id, 0};
    const IoctlResult result = VideoIoctl(fd, VIDIOC_G_CTRL, &control);
    if (!result.ok()) {
        errno = result.error;
        std::perror("VIDIOC_G_CTRL");
        return false;
    }
    value = control.value;
    return true;
}

}  // namespace

uint32_t LentaraCam::PropIdToV4L2Control(int property) {
    // Numbers outside the table give 0, which every caller treats as an invalid property.
    return IsUVCPropertyNumber(property) ? kUVCPropertyControls[static_cast<size_t>(property)] : 0;
}

int LentaraCam::SetPropertyValue(CAPTURE_PROPETIES property, long value, int autoFlag) {
    const uint32_t id = PropIdToV4L2Control(property);
    if (id == 0) {
        LR_ERROR("Invalid property: %d", static_cast<int>(property));
        return -1;
    }
    // Only these two controls have an automatic companion, and it is set before the value.
    if (id == V4L2_CID_WHITE_BALANCE_TEMPERATURE || id == V4L2_CID_EXPOSURE_ABSOLUTE) {
        const bool whiteBalance = id == V4L2_CID_WHITE_BALANCE_TEMPERATURE;
        // The exposure-auto menu's 0 is automatic, 1 manual.
        const bool set =
            whiteBalance ? SetNodeControl(fd.get(), V4L2_CID_AUTO_WHITE_BALANCE, autoFlag)
                         : SetNodeControl(fd.get(), V4L2_CID_EXPOSURE_AUTO, autoFlag != 0 ? 0 : 1);
        if (!set) {
            return -1;
        }
        // In automatic mode the value itself is not written; any other non-zero flag still writes
        // it.
        if (autoFlag == 1) {
            return 0;
        }
    }
    // The long value is narrowed to the 32-bit field of v4l2_control.
    return SetNodeControl(fd.get(), id, static_cast<int32_t>(value)) ? 0 : -1;
}

int LentaraCam::GetPropertyValue(CAPTURE_PROPETIES property, long& value, int& autoFlag) {
    const uint32_t id = PropIdToV4L2Control(property);
    if (id == 0) {
        LR_ERROR("Invalid property: %d", static_cast<int>(property));
        return -1;
    }
    int32_t current = 0;
    if (!GetNodeControl(fd.get(), id, current)) {
        return -1;
    }
    int flag = 0;
    if (id == V4L2_CID_WHITE_BALANCE_TEMPERATURE) {
        int32_t automatic = 0;
        if (!GetNodeControl(fd.get(), V4L2_CID_AUTO_WHITE_BALANCE, automatic)) {
            return -1;
        }
        flag = automatic;
    } else if (id == V4L2_CID_EXPOSURE_ABSOLUTE) {
        int32_t exposureAuto = 0;
        if (!GetNodeControl(fd.get(), V4L2_CID_EXPOSURE_AUTO, exposureAuto)) {
            return -1;
        }
        // The reverse of SetPropertyValue's mapping, so menu value 0 reads back as autoFlag 1.
        flag = exposureAuto == 0 ? 1 : 0;
    }
    value = current;
    autoFlag = flag;
    return 0;
}

int LentaraCam::GetPropertyRange(CAPTURE_PROPETIES property, long& minimum, long& maximum,
                                 long& step, long& defaultValue, long& flag) {
    const uint32_t id = PropIdToV4L2Control(property);
    if (id == 0) {
        LR_ERROR("Invalid property: %d", static_cast<int>(property));
        return -1;
    }
    v4l2_queryctrl query{};
    query.id = id;
    if (!VideoIoctl(fd.get(), VIDIOC_QUERYCTRL, &query).ok()) {
        LR_DEBUG("GetPropertyRange VIDIOC_QUERYCTRL failed");
        return -1;
    }
    // A disabled control is refused even though the query succeeded.
    if ((query.flags & V4L2_CTRL_FLAG_DISABLED) != 0) {
        LR_ERROR("Failed to get the range of control 0x%08X: the control is disabled", id);
        return -1;
    }
    v4l2_control control{id, 0};
    if (!VideoIoctl(fd.get(), VIDIOC_G_CTRL, &control).ok()) {
        LR_DEBUG("GetPropertyRange VIDIOC_G_CTRL failed");
        return -1;
    }
    minimum = query.minimum;
    maximum = query.maximum;
    step = query.step;
    defaultValue = query.default_value;
    flag = (control.id >> kReadBackFlagBit) & 1;
    return 0;
}

int LentaraCam::GetBslMode(BSL_MODE& mode) {
    // Only a MIPI node answers; every other camera returns -1.
    if (mipi_cam_flag != 1) {
        LR_TRACE("No need to get BSL Mode");
        return -1;
    }
    v4l2_control control{kBslModeControl, 0};
    // A value above BSL_MODE_ON from the first ID is treated like a failed read, and the
    // alternative ID is tried.
    if (V4L2_Read(control) != 0 || control.value > BSL_MODE_ON) {
        LR_TRACE("V4L2_Read BSL Mode Failed");
        control = {kBslModeAlternativeControl, 0};
        if (V4L2_Read(control) != 0) {
            LR_ERROR("V4L2_Read BSL Mode Failed with both IDs");
            return -1;
        }
    }
    // Checked again because the alternative ID's value is not range-checked above.
    if (control.value != BSL_MODE_OFF && control.value != BSL_MODE_ON) {
        LR_ERROR("Invalid BSL Mode");
        return -1;
    }
    mode = static_cast<BSL_MODE>(control.value);
    return 0;
}

int LentaraCam::SetBslMode(BSL_MODE mode) {
    // Only ZEMS modules can switch; on a MIPI node a mode other than off or on is refused before
    // any write.
    if (!zems_flag) {
        LR_ERROR("Not support BSL Mode ");
        return -1;
    }
    if (mipi_cam_flag == 1) {
        if (mode == BSL_MODE_OFF) {
            LR_DEBUG("Normal Mode");
        } else if (mode == BSL_MODE_ON) {
            LR_DEBUG("BSL Mode");
        } else {
            LR_ERROR("Invalid BSL Mode");
            return -1;
        }
        if (V4L2_Write({kBslModeControl, mode}) != 0) {
            LR_TRACE("V4L2_Write BSL Mode Failed, trying alternative ID");
            if (V4L2_Write({kBslModeAlternativeControl, mode}) != 0) {
                LR_ERROR("V4L2_Write BSL Mode Failed with both IDs");
                return -1;
            }
        }
        // The MCU restarts into the other mode.
        LxSleepFor(kBslSwitchTime);
        return 0;
    }
    // On the USB route no validation is done: any mode other than BSL_MODE_ON writes 0 to the
    // bridge's loader-mode control.
    uint8_t byte = mode == BSL_MODE_ON ? 1 : 0;
    if (write_to_UVC_extension(fd.get(), bridgexu::kLoaderMode, 1, &byte) != 0) {
        return -1;
    }
    LR_DEBUG("Set BSL Mode: %d Success", static_cast<int>(mode));
    return 0;
}
