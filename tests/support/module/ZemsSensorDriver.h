// The ZEMS sensor driver's side of its sub-device controls. The driver keeps each control's value
// (the control framework's cache, which VIDIOC_G_CTRL answers) and hands every accepted set to
// the module MCU's register map, as it does over its own I2C client: the fixed-point words as
// they are, the menus as the MCU's codes, the two flip controls as one flip mode, the exposure
// times as their register pairs. A set the MCU refuses, or one made while the MCU runs its loader,
// fails with EIO (the value stays cached, as drivers commit before they act).
//
// The driver's own transfers do not pass the host's adapter, so they are not in the bus's log
// nor in the MCU device's accesses; the map's contents show them.
#pragma once

#include "CameraModule.h"

namespace sim {

// Binds the sensor controls of a ZEMS module on MIPI to its MCU register map (plug the behaving
// map first when the test wants the MCU's refusals). The loader-mode control keeps its own
// behaviour.
void AttachZemsSensorDriver(CameraModule& module);

}  // namespace sim
