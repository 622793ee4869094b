/*
 * Builds emulated boards around a simulated CameraModule. There are three kinds: a USB board whose
 * single UVC camera is plugged to the module, a MIPI board with the module behind a named sensor,
 * and a bare board whose one I2C adapter carries the module's bus. The USB and MIPI builders also
 * fill a device record matching the board, giving ZEMS as product type when the module has an MCU
 * and ZEMI otherwise.
 */
#include "ModuleBoards.h"

#include "BoardPresets.h"
#include <LentaraSDK/LentaraSDK.h>
#include "ModuleOnBoard.h"

namespace sim {

namespace {

int ProductTypeOf(const CameraModule& module) {
    return static_cast<int>(module.HasMcu() ? LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMS
                                            : LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMI);
}

}  // namespace

ModuleBoard UsbModuleBoard(const std::shared_ptr<CameraModule>& module) {
    board::UsbCamera camera = board::UvcCamera(0x2560, 0xc128, "Module Camera", "SN1", "1", 0);
    // The module is plugged before push_back copies the camera into the description, so the copy
    // carries the plug.
    PlugUsbModule(camera, module);
    board::Board description;
    description.usbCameras.push_back(camera);

    ModuleBoard onBoard;
    onBoard.board = std::make_unique<board::EmulatedBoard>(description);
    onBoard.record.interfaceType = static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_USB);
    onBoard.record.productType = ProductTypeOf(*module);
    onBoard.record.cardName = "Module Camera";
    onBoard.record.deviceName = "Module Camera";
    onBoard.record.devicePath = "/dev/video0";
    onBoard.record.serialNumber = "SN1";
    return onBoard;
}

ModuleBoard MipiModuleBoard(const std::shared_ptr<CameraModule>& module,
                            const std::string& sensor) {
    board::Board description = board::ImxBoard({sensor});
    PlugMipiModule(description, sensor, module);

    ModuleBoard onBoard;
    onBoard.board = std::make_unique<board::EmulatedBoard>(description);
    // The record's bus number and device path come from the description's first adapter. Its
    // address comes from the module's ISP device, cast to 8 bits.
    const board::I2cAdapter& adapter = description.i2cAdapters.front();
    onBoard.record.interfaceType = static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_MIPI_CSI2);
    onBoard.record.productType = ProductTypeOf(*module);
    onBoard.record.cardName = sensor;
    onBoard.record.deviceName = sensor;
    onBoard.record.devicePath = "/dev/video0";
    onBoard.record.i2cBus = static_cast<uint8_t>(adapter.number);
    onBoard.record.i2cDevicePath = board::DevicePath(adapter);
    onBoard.record.i2cAddress = static_cast<uint8_t>(module->IspDevice().Address());
    onBoard.record.subdevPath = board::DevicePath(*description.FindSubdev(sensor));
    return onBoard;
}

std::unique_ptr<board::EmulatedBoard> I2cBusBoard(const std::shared_ptr<CameraModule>& module,
                                                  int bus) {
    board::I2cAdapter adapter;
    adapter.number = bus;
    // Example: bus 3 gives an adapter numbered 3 and named i2c-3, whose transfers go to the
    // module's bus model.
    adapter.name = "i2c-" + std::to_string(bus);
    adapter.bus = I2cBusModelOf(module);
    board::Board description;
    description.i2cAdapters.push_back(adapter);
    return std::make_unique<board::EmulatedBoard>(description);
}

}  // namespace sim
