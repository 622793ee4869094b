// Putting simulated modules on an emulated board description, before the board is built:
//
//   auto module = std::make_shared<sim::CameraModule>(sim::ModuleKind::Vur);
//   board::UsbCamera camera = board::UvcCamera(0x2560, 0xc128, "VUR Camera", "SN1", "1", 0);
//   sim::PlugUsbModule(camera, module);          // /dev/video0 answers extension unit 3
//   desc.usbCameras.push_back(camera);
//
//   board::Board desc = board::ImxBoard({"zems 2-0048"});
//   auto mipi = std::make_shared<sim::CameraModule>(sim::ModuleKind::ZemsMipi, 0x48);
//   sim::PlugMipiModule(desc, "zems 2-0048", mipi);  // /dev/i2c-2 and the sensor sub-device
//
// On a board already built, EmulatedBoard::Set...Model with ExtensionUnitModelOf and friends
// does the same.
#pragma once

#include <memory>
#include <string>

#include "BoardDescription.h"
#include "CameraModule.h"

namespace sim {

// The camera's capture node (its first video node) answers UVCIOC_CTRL_QUERY from the module's
// bridge. Throws std::invalid_argument for a MIPI module or a camera without video nodes.
void PlugUsbModule(board::UsbCamera& camera, const std::shared_ptr<CameraModule>& module);

// The module's bus answers I2C_RDWR on the adapter the sensor's name gives ("zems 2-0048":
// /dev/i2c-2), and its sensor controls answer on that sensor's sub-device. Throws
// std::invalid_argument when the description lacks either, when the name carries no bus and
// address, or when the module's MCU answers at another address than the name says.
void PlugMipiModule(board::Board& board, const std::string& sensorName,
                    const std::shared_ptr<CameraModule>& module);

}  // namespace sim
