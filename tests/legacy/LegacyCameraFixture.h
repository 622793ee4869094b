// The one fixture of the legacy interface's tests: an emulated board with one simulated module,
// a legacy camera object whose device list holds that module's node as discovery would list it,
// and the handle opened through LcOpen. Waits are instant.
//
//   LentaraCam_t* camera = OpenCamera(LegacyModule::UsbRez, {23, 12, 0, 0});
//   EXPECT_EQ(LcGetUSBFirmwareVersion(camera, text), 0);
//
// Until discovery lists the nodes itself, the device list is filled here directly.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "AP1302Model.h"
#include "BoardPresets.h"
#include "CameraModule.h"
#include "EmulatedBoard.h"
#include "InstantSleep.h"
#include "LrLogCapture.h"
#include "ModuleBoards.h"
#include "ModuleOnBoard.h"
#include <LentaraSDK/LentaraCamSDK.h>
#include "legacy/LentaraCam.h"

enum class LegacyModule {
    UsbZems,   // a ZEMS (VUR) module behind the USB bridge: driver "zems"
    UsbRez,    // a REZ module behind the USB bridge: driver "zemi", AP1302 on selector 5
    Mipi,      // a ZEMS module on MIPI: sensor "zems 2-0048", /dev/i2c-2, /dev/v4l-subdev0
    MipiZemi,  // a ZEMI module on MIPI: sensor "zemi 2-003d", the AP1302 at 0x3D of /dev/i2c-2
};

class LegacyCameraTest : public ::testing::Test {
protected:
    static constexpr const char* kUsbCard = "Module Camera";
    static constexpr const char* kMipiSensor = "zems 2-0048";
    static constexpr const char* kMipiZemiSensor = "zemi 2-003d";

    void TearDown() override {
        if (m_camera != nullptr) {
            LcReleaseLentaraCamDevice(m_camera);
            m_camera = nullptr;
        }
    }

    // The board with one module of `kind` and a camera object that lists its node, not opened
    // (any camera and board made before are released first).
    // `bridgeVersion` is what the USB bridge reports.
    LentaraCam_t* CreateCamera(LegacyModule kind,
                               const std::array<uint8_t, 4>& bridgeVersion = {24, 7, 3, 1}) {
        // A test may go on with another module: the camera and board before it go first.
        if (m_camera != nullptr) {
            LcReleaseLentaraCamDevice(m_camera);
            m_camera = nullptr;
        }
        m_board.reset();
        m_kind = kind;
        m_board.reset();  // one testbed at a time
        switch (kind) {
            case LegacyModule::UsbZems:
                m_module = std::make_shared<sim::CameraModule>(sim::ModuleKind::Vur);
                break;
            case LegacyModule::UsbRez:
                m_module = std::make_shared<sim::CameraModule>(sim::ModuleKind::Rez);
                break;
            case LegacyModule::Mipi:
                m_module = std::make_shared<sim::CameraModule>(sim::ModuleKind::ZemsMipi);
                break;
            case LegacyModule::MipiZemi:
                m_module = std::make_shared<sim::CameraModule>(sim::ModuleKind::ZemiMipi,
                                                               sim::CameraModule::kIspAddress);
                break;
        }
        if (m_module->IsUsb()) {
            m_module->ExtensionUnit().SetFirmwareVersion(bridgeVersion);
            m_board = sim::UsbModuleBoard(m_module).board;
        } else {
            m_board = sim::MipiModuleBoard(
                          m_module, kind == LegacyModule::Mipi ? kMipiSensor : kMipiZemiSensor)
                          .board;
        }
        m_camera = LcCreateLentaraCamDevice();
        m_camera->device_list.push_back(ListedNode(kind));
        return m_camera;
    }

    // CreateCamera, then LcOpen of the node; the open must succeed.
    LentaraCam_t* OpenCamera(LegacyModule kind,
                             const std::array<uint8_t, 4>& bridgeVersion = {24, 7, 3, 1}) {
        CreateCamera(kind, bridgeVersion);
        const int expected = IsMipi(kind) ? 1 : 0;
        EXPECT_EQ(LcOpen(m_camera, 0), expected);
        ClearLogs();
        return m_camera;
    }

    // The node as discovery lists it.
    static LentaraCam::DeviceInfo ListedNode(LegacyModule kind) {
        LentaraCam::DeviceInfo node;
        node.videoIndex = 0;
        node.devicePath = "/dev/video0";
        if (kind == LegacyModule::Mipi) {
            node.deviceType = 'm';
            node.displayName = kMipiSensor;
            node.deviceName = kMipiSensor;
            node.i2cIndex = 2;
            node.i2cSubAddress = "48";
            node.subdevPath = "/dev/v4l-subdev0";
            node.driverName = "zems";
        } else if (kind == LegacyModule::MipiZemi) {
            node.deviceType = 'm';
            node.displayName = kMipiZemiSensor;
            node.deviceName = kMipiZemiSensor;
            node.i2cIndex = 2;
            node.i2cSubAddress = "3d";
            node.subdevPath = "/dev/v4l-subdev0";
            node.driverName = "zemi";
        } else {
            node.deviceType = 'u';
            node.displayName = kUsbCard;
            node.deviceName = kUsbCard;
            node.serialNumber = "SN1";
            node.driverName = kind == LegacyModule::UsbZems ? "zems" : "zemi";
        }
        return node;
    }

    static bool IsMipi(LegacyModule kind) {
        return kind == LegacyModule::Mipi || kind == LegacyModule::MipiZemi;
    }

    sim::BridgeExtensionUnit& Bridge() { return m_module->ExtensionUnit(); }
    // The device that holds the ISP's registers as the legacy object reaches them: the AP1302
    // on a REZ or ZEMI module, the MCU (whose register map the object then uses) on a ZEMS one.
    sim::I2cDevice& RegisterDevice() { return m_module->IspDevice(); }

    void ClearLogs() {
        if (m_module->IsUsb()) {
            Bridge().ClearLog();
        } else {
            m_module->SensorControls().ClearLog();
        }
        RegisterDevice().ClearAccesses();
        m_sleep.Clear();
    }

    InstantSleep m_sleep;
    LegacyModule m_kind = LegacyModule::UsbRez;
    std::shared_ptr<sim::CameraModule> m_module;
    std::unique_ptr<board::EmulatedBoard> m_board;
    LentaraCam_t* m_camera = nullptr;
};
