// A REZ module on the emulated board: a UVC camera whose card the configuration lists under the
// REZ family, the simulated module behind its extension unit with the AP1302 and an image sensor
// that behave, and the camera the manager makes for it, opened. Waits are instant.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "AP1302Model.h"
#include "BoardPresets.h"
#include "EmulatedBoard.h"
#include "InstantSleep.h"
#include <LentaraSDK/LentaraSDK.h>
#include "camera/manager/LxCameraManagerLinux.h"
#include "camera/families/LxREZCamera.h"
#include "ModuleOnBoard.h"

class RezModuleTest : public ::testing::Test {
protected:
    static constexpr uint16_t kSensorChipId = 0x0A5A;  // keeps its fuse words at 0x3800

    void SetUp() override {
        setenv("LENTARASDK_CONFIG_PATH",
               (std::string(std::getenv("LENTARA_TEST_DATA")) + "/rez_family").c_str(), 1);
        m_module = std::make_shared<sim::CameraModule>(sim::ModuleKind::Rez);
        m_isp = &sim::PlugAP1302(*m_module);
        m_sensor = &sim::PlugImageSensor(*m_module, kSensorChipId, 0x3800);
        board::UsbCamera usb = board::UvcCamera(0x2560, 0xc129, "REZ-Cam 2", "RZ01", "1", 0);
        sim::PlugUsbModule(usb, m_module);
        board::Board description;
        description.usbCameras.push_back(usb);
        m_board = std::make_unique<board::EmulatedBoard>(description);
        LxCameraManagerLinux manager;
        m_camera = manager.InitialCameraDevice(0);
        m_rez = std::dynamic_pointer_cast<LxREZCamera>(m_camera);
        ASSERT_NE(m_rez, nullptr) << "the manager made no REZ camera";
        ASSERT_EQ(LxOpen(m_camera), 0);
        ClearLogs();
    }

    void TearDown() override {
        if (m_camera) {
            LxClose(m_camera);
        }
        unsetenv("LENTARASDK_CONFIG_PATH");
    }

    void ClearLogs() {
        Bridge().ClearLog();
        IspDevice().ClearAccesses();
        m_sleep.Clear();
    }

    sim::BridgeExtensionUnit& Bridge() { return m_module->ExtensionUnit(); }
    sim::I2cDevice& IspDevice() { return m_module->IspDevice(); }
    sim::RegisterFile& Registers() { return m_module->Ap1302(); }
    // The AP1302 registers the host wrote, in order.
    std::vector<uint32_t> WrittenRegisters() {
        std::vector<uint32_t> written;
        for (const sim::RegisterAccess& access : IspDevice().Accesses()) {
            if (access.write) {
                written.push_back(access.reg);
            }
        }
        return written;
    }
    // What the bridge firmware reports (it also decides the tunnel size).
    void SetBridgeVersion(std::array<uint8_t, 4> version) { Bridge().SetFirmwareVersion(version); }

    InstantSleep m_sleep;
    std::shared_ptr<sim::CameraModule> m_module;
    sim::AP1302Model* m_isp = nullptr;
    sim::ImageSensorModel* m_sensor = nullptr;
    std::unique_ptr<board::EmulatedBoard> m_board;
    std::shared_ptr<LxCamera> m_camera;
    std::shared_ptr<LxREZCamera> m_rez;
};
