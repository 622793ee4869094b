// A ZEMS module on the emulated board, behind the USB bridge (the VUR family) or on an i.MX
// board's MIPI path (the ZEMS family), with the camera discovery and the manager's family switch
// make for it, opened: for the tests that run the same module operations on both families
// (the MCU firmware upgrade, the stored profile). The MCU's register map behaves, the sensor
// driver passes its controls on to it, the header is of version 3 and waits are instant.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BootdataHeader.h"
#include "BoardPresets.h"
#include "EmulatedBoard.h"
#include "InstantSleep.h"
#include "McuModel.h"
#include "ModuleOnBoard.h"
#include "ZemsSensorDriver.h"
#include "tests/camera/families/vurzems_fixtures.h"

namespace zemsmodule {

constexpr uint16_t kMipiAddress = 0x1A;
constexpr const char* kMipiSensor = "zems 2-001a";

inline std::string KindName(const ::testing::TestParamInfo<sim::ModuleKind>& info) {
    return info.param == sim::ModuleKind::Vur ? "VUR" : "ZEMS";
}

class ZemsModuleTest : public ::testing::TestWithParam<sim::ModuleKind> {
protected:
    void SetUp() override {
        const bool usb = GetParam() == sim::ModuleKind::Vur;
        m_module =
            usb ? std::make_shared<sim::CameraModule>(sim::ModuleKind::Vur)
                : std::make_shared<sim::CameraModule>(sim::ModuleKind::ZemsMipi, kMipiAddress);
        m_mcu = &sim::PlugMcuRegisterMap(*m_module);
        sim::HeaderV3Fields header;
        header.productName = "ZEMS-1080";
        m_module->SetBootdataHeader(sim::MakeHeaderV3(header));
        board::Board description;
        ConfigMap config;
        ModuleProductNameReader readName;
        if (usb) {
            description.usbCameras.push_back(
                board::UvcCamera(0x2560, 0xc128, "VUR-130 Camera", "SN0001", "1", 0));
            sim::PlugUsbModule(description.usbCameras.back(), m_module);
            config["VUR"]["products"] = {"VUR-130"};
        } else {
            sim::AttachZemsSensorDriver(*m_module);
            description = board::ImxBoard({kMipiSensor});
            sim::PlugMipiModule(description, kMipiSensor, m_module);
            readName = ReadZEMSModuleProductName;
        }
        m_board = std::make_unique<board::EmulatedBoard>(description);
        m_camera = vurzems::OpenDiscoveredCamera(config, readName, "/dev/video0", m_record);
        ASSERT_NE(m_camera, nullptr);
        m_sleep.Clear();
    }

    void TearDown() override {
        if (m_camera) {
            LxClose(m_camera);
        }
    }

    bool Usb() const { return GetParam() == sim::ModuleKind::Vur; }

    std::shared_ptr<sim::CameraModule> m_module;
    sim::McuRegisterMap* m_mcu = nullptr;
    std::unique_ptr<board::EmulatedBoard> m_board;
    cameraInfo m_record;
    std::shared_ptr<LxCamera> m_camera;
    InstantSleep m_sleep;
};

}  // namespace zemsmodule
