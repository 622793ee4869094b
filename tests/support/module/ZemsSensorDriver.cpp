/*
 * Gives each sensor control of a ZEMS module a handler that encodes the new value and writes it
 * into the module's MCU register map. A table binds each listed control to its register and an
 * encoder: a 16-bit word, a low byte, a 32-bit time or a menu code. The two flip controls share
 * one handler, which rebuilds a combined mode from both cached values. Each handler returns the
 * map's result, or EIO while the module is in loader mode.
 */
#include "ZemsSensorDriver.h"

#include <cerrno>
#include <functional>
#include <vector>

#include <linux/videodev2.h>

namespace sim {

namespace {

// The driver's private controls.
constexpr uint32_t kMaxFpsControl = 0x00982901;
constexpr uint32_t kDenoiseControl = 0x00982902;
constexpr uint32_t kExposureMinimumControl = 0x00982903;
constexpr uint32_t kExposureMaximumControl = 0x00982904;

// This encodes the low 16 bits big-endian: 0x0123 becomes {0x01, 0x23}, and -1 becomes {0xFF,
// 0xFF}.
std::vector<uint8_t> Word(int32_t value) {
    return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

std::vector<uint8_t> LowByte(int32_t value) {
    return {0x00, static_cast<uint8_t>(value)};
}

// This encodes all 32 bits big-endian, so a negative value keeps its two's-complement bits.
std::vector<uint8_t> ExposureTime(int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    return {static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
}

// The menu index selects the MCU code: exposure-auto index 1 writes {0x00, 0x0C}, and an index
// past the list throws std::out_of_range from at().
std::function<std::vector<uint8_t>(int32_t)> Menu(std::vector<uint16_t> codes) {
    return [codes](int32_t index) { return Word(codes.at(static_cast<size_t>(index))); };
}

}  // namespace

void AttachZemsSensorDriver(CameraModule& module) {
    // The handlers keep this raw pointer, so they are valid only while this module object lives.
    CameraModule* owner = &module;
    auto writeMcu = [owner](uint32_t reg, const std::vector<uint8_t>& bytes) {
        if (owner->LoaderMode()) {
            return EIO;  // the MCU's application, and its map, are not running
        }
        // The map is looked up on each set, not once when the handlers are bound.
        return owner->SpaceFor(Space::McuRegisters).Write(reg, bytes.data(), bytes.size());
    };
    struct Binding {
        uint32_t control;
        uint32_t reg;
        std::function<std::vector<uint8_t>(int32_t)> bytes;
    };
    const std::vector<Binding> bindings = {
        {V4L2_CID_BRIGHTNESS, 0x313E, Word},
        {V4L2_CID_CONTRAST, 0x3144, Word},
        {V4L2_CID_SATURATION, 0x314A, Word},
        {V4L2_CID_GAMMA, 0x3150, Word},
        {kDenoiseControl, 0x3156, Word},
        {V4L2_CID_SHARPNESS, 0x315C, Word},
        {V4L2_CID_BACKLIGHT_COMPENSATION, 0x3130, Word},
        {V4L2_CID_ZOOM_ABSOLUTE, 0x3168, Word},
        {V4L2_CID_PAN_ABSOLUTE, 0x316E, Word},
        {V4L2_CID_TILT_ABSOLUTE, 0x3170, Word},
        {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 0x3138, Word},
        {V4L2_CID_GAIN, 0x3124, LowByte},
        {kMaxFpsControl, 0x310A, LowByte},
        {V4L2_CID_EXPOSURE, 0x3118, ExposureTime},
        {kExposureMinimumControl, 0x310C, ExposureTime},
        {kExposureMaximumControl, 0x3110, ExposureTime},
        {V4L2_CID_EXPOSURE_AUTO, 0x3116, Menu({0x0000, 0x000C, 0x0009})},
        {V4L2_CID_AUTO_WHITE_BALANCE, 0x3136, Menu({0x0007, 0x000F})},
        {V4L2_CID_COLORFX, 0x3164, Menu({0x0000, 0x0003, 0x0006, 0x0007, 0x000F})},
        {V4L2_CID_POWER_LINE_FREQUENCY, 0x317C, Menu({0x0000, 0x3201, 0x3C01, 0x000E})},
    };
    ControlTable& controls = module.SensorControls();
    for (const Binding& binding : bindings) {
        // Each handler holds its own copy of the binding and of writeMcu.
        controls.SetHandler(binding.control, [writeMcu, binding](int32_t value) {
            return writeMcu(binding.reg, binding.bytes(value));
        });
    }
    // One flip mode for both controls: bit 0 horizontal, bit 1 vertical.
    auto writeFlip = [writeMcu, owner](int32_t) {
        const ControlTable& table = owner->SensorControls();
        // The handler ignores its argument and reads both flips from the table, so it depends on
        // the table already holding the new value. For example, HFLIP 1 with VFLIP 1 writes mode 3
        // as {0x00, 0x03} to 0x3162.
        const int32_t mode =
            (table.Value(V4L2_CID_HFLIP) != 0 ? 1 : 0) | (table.Value(V4L2_CID_VFLIP) != 0 ? 2 : 0);
        return writeMcu(0x3162, LowByte(mode));
    };
    controls.SetHandler(V4L2_CID_HFLIP, writeFlip);
    controls.SetHandler(V4L2_CID_VFLIP, writeFlip);
}

}  // namespace sim
