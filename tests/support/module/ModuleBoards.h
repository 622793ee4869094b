// Emulated boards that hold one simulated module, for the tests of the module cameras (their
// transports and families): the module behind a USB camera's capture node, or on the I2C
// adapter and sensor sub-device of a MIPI board, with the camera description record a camera
// object for it is made from.
//
//   auto module = std::make_shared<sim::CameraModule>(sim::ModuleKind::Rez);
//   sim::ModuleBoard onBoard = sim::UsbModuleBoard(module);
//   auto camera = std::make_shared<LxLentaraUVCCamera>(onBoard.record);
#pragma once

#include <memory>
#include <string>

#include "foundation/CameraInfo.h"
#include "CameraModule.h"
#include "EmulatedBoard.h"

namespace sim {

struct ModuleBoard {
    std::unique_ptr<board::EmulatedBoard> board;
    // Interface, product type (ZEMI for REZ modules, ZEMS otherwise), nodes and, on MIPI, the
    // I2C adapter and address, as discovery would find them.
    cameraInfo record;
};

// A USB camera "Module Camera" whose capture node /dev/video0 answers extension unit 3 from the
// module's bridge.
ModuleBoard UsbModuleBoard(const std::shared_ptr<CameraModule>& module);

// An i.MX board with the sensor entity `sensor` ("zems 2-0048": capture node /dev/video0,
// sensor sub-device /dev/v4l-subdev0, adapter /dev/i2c-2) whose bus and controls are the
// module's. The module's MCU (a ZEMI module's AP1302) must answer at the address the name gives.
ModuleBoard MipiModuleBoard(const std::shared_ptr<CameraModule>& module,
                            const std::string& sensor = "zems 2-0048");

// A board whose only device is the I2C adapter /dev/i2c-`bus` onto the module's bus: no video
// node, no sub-device (the bare bus that an EEPROM is programmed on without a camera).
std::unique_ptr<board::EmulatedBoard> I2cBusBoard(const std::shared_ptr<CameraModule>& module,
                                                  int bus);

}  // namespace sim
