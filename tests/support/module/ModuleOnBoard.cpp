/*
 * Attaches a simulated module's models to an emulated board description before the board is built.
 * A USB module's bridge becomes the extension-unit model of the camera's first video node. A MIPI
 * module's bus and sensor controls go to the I2C adapter and sensor sub-device that its sensor
 * name points at. Every check and lookup comes before any model is set, so a std::invalid_argument
 * leaves the description untouched.
 */
#include "ModuleOnBoard.h"

#include <regex>
#include <stdexcept>

namespace sim {

void PlugUsbModule(board::UsbCamera& camera, const std::shared_ptr<CameraModule>& module) {
    if (!module->IsUsb() || camera.videoNodes.empty()) {
        throw std::invalid_argument("a USB module needs a USB camera with a capture node");
    }
    camera.videoNodes.front().extensionUnit = ExtensionUnitModelOf(module);
}

void PlugMipiModule(board::Board& board, const std::string& sensorName,
                    const std::shared_ptr<CameraModule>& module) {
    // The kernel names an I2C client "<bus>-<address as four hex digits>".
    static const std::regex client(R"(.*\s(\d+)-([0-9a-fA-F]{4})$)");
    std::smatch match;
    // Example: "zems 2-0048" gives bus 2 and address 0x48, while "zems 2-48" fails the match
    // because the address needs exactly four hex digits.
    if (module->IsUsb() || !std::regex_match(sensorName, match, client)) {
        throw std::invalid_argument("not a MIPI sensor name with bus and address: " + sensorName);
    }
    const int bus = std::stoi(match[1].str());
    const auto address = static_cast<uint16_t>(std::stoi(match[2].str(), nullptr, 16));
    board::SubdevNode* sensor = board.FindSubdev(sensorName);
    board::I2cAdapter* adapter = board.FindI2cAdapter(bus);
    if (sensor == nullptr || adapter == nullptr) {
        throw std::invalid_argument("the board has no sensor sub-device or adapter for " +
                                    sensorName);
    }
    if (module->IspDevice().Address() != address) {
        throw std::invalid_argument("the module answers at another address than " + sensorName);
    }
    adapter->bus = I2cBusModelOf(module);
    sensor->controlModel = ControlModelOf(module);
}

}  // namespace sim
