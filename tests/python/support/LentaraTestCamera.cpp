// lentara_test_camera: what the Python tests need to reach a camera without hardware, kept out of
// pyLentaraSDK. It puts cameras, one with a simulated module, on the emulated board (the process
// runs under umockdev-wrapper),
// redirects the camera source that every capture pipeline makes to a test source element, and
// hands Python cameras and formats made on the C++ side; pyLentaraSDK's own classes carry them
// (the module is imported first so that they are registered).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "BoardPresets.h"
#include "CameraModule.h"
#include "EmulatedBoard.h"
#include "camera/cameras/LxLentaraUVCCamera.h"
#include "ModuleOnBoard.h"
#include "PipelineAssertions.h"
#include "TestElements.h"

namespace py = pybind11;

namespace {

testgst::SourceMode ModeByName(const std::string& name) {
    if (name == "frames") {
        return testgst::SourceMode::Frames;
    }
    if (name == "corrupted") {
        return testgst::SourceMode::Corrupted;
    }
    if (name == "silent") {
        return testgst::SourceMode::Silent;
    }
    throw py::value_error("unknown source mode: " + name);
}

// The redirect as a Python object that can be ended before it is collected.
class TestSource {
public:
    explicit TestSource(const std::string& element)
        : m_redirect(std::make_unique<testgst::CameraSourceRedirect>()) {
        m_redirect->Redirect("v4l2src", element);
    }
    void SetMode(const std::string& mode) { Redirect().SetMode(ModeByName(mode)); }
    // Sources made from now on deliver `frames` frames, then fall silent like a camera that
    // stopped (a start needs the first frame, so the pipeline still starts).
    void StallAfter(int frames) {
        Redirect().Configure(
            [frames](GstElement* source) { g_object_set(source, "stall-after", frames, nullptr); });
    }
    // Properties set on every source made from now on, as gst-launch would parse them.
    void Configure(std::map<std::string, std::string> properties) {
        Redirect().Configure([properties](GstElement* source) {
            for (const auto& [name, value] : properties) {
                gst_util_set_object_arg(G_OBJECT(source), name.c_str(), value.c_str());
            }
        });
    }
    std::vector<std::string> Requested() { return Redirect().requested(); }
    void Close() { m_redirect.reset(); }

private:
    testgst::CameraSourceRedirect& Redirect() {
        if (!m_redirect) {
            throw py::value_error("the test source is closed");
        }
        return *m_redirect;
    }

    std::unique_ptr<testgst::CameraSourceRedirect> m_redirect;
};

// A module camera whose firmware upgrade is a stand-in: it "writes" five blocks, reporting
// progress after each, so that the Python progress path runs inside a real LxUpgradeSensorFW
// call. Every other operation is the USB module transport's.
class UpgradeStandInCamera : public LxLentaraUVCCamera {
public:
    using LxLentaraUVCCamera::LxLentaraUVCCamera;

    int UpgradeSensorFW(std::string path, std::function<void(int)> progress) override {
        m_path = path;
        m_written.clear();
        for (int block = 1; block <= 5; ++block) {
            m_written.push_back(block);
            if (progress) {
                progress(block * 20);
            }
        }
        return 0;
    }
    std::vector<int> Written() const { return m_written; }

private:
    std::string m_path;
    std::vector<int> m_written;
};

// The board of a whole test run (one testbed per process): a plain UVC camera, capture node
// /dev/video0, and a camera with a simulated VUR module behind its bridge, capture node
// /dev/video2.
class TestBoard {
public:
    TestBoard() : m_module(std::make_shared<sim::CameraModule>(sim::ModuleKind::Vur)) {
        board::Board description;
        description.usbCameras.push_back(
            board::UvcCamera(0x1209, 0x4c01, "Lentara UVC A", "SN01", "1", 0));
        board::UsbCamera moduleCamera =
            board::UvcCamera(0x2560, 0xc128, "VUR Camera", "SN00042", "2", 2);
        sim::PlugUsbModule(moduleCamera, m_module);
        description.usbCameras.push_back(moduleCamera);
        m_board = std::make_unique<board::EmulatedBoard>(description);
    }

    // A new, opened camera on the module, wired as the VUR family is (MCU and header at 0x48,
    // header at 0x4000).
    std::shared_ptr<UpgradeStandInCamera> ModuleCamera() {
        cameraInfo record;
        record.interfaceType = static_cast<int>(LX_CAMERA_INTERFACE_TYPE::INTERFACE_USB);
        record.productType = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_ZEMS);
        record.cardName = record.deviceName = "VUR Camera";
        record.devicePath = "/dev/video2";
        record.serialNumber = "SN00042";
        auto camera = std::make_shared<UpgradeStandInCamera>(record);
        camera->SetI2CAddresses(sim::CameraModule::kMcuAddress, sim::CameraModule::kMcuAddress);
        camera->SetHeaderRegBase(sim::CameraModule::kMcuBootdataRegister);
        camera->Open();
        m_module->ExtensionUnit().ClearLog();
        return camera;
    }

    sim::RegisterFile& McuRegisters() { return m_module->McuRegisters(); }
    size_t BridgeTransfers() const { return m_module->ExtensionUnit().Log().size(); }

private:
    std::shared_ptr<sim::CameraModule> m_module;
    std::unique_ptr<board::EmulatedBoard> m_board;
};

}  // namespace

PYBIND11_MODULE(lentara_test_camera, m) {
    py::module_::import("pyLentaraSDK");

    py::class_<TestSource>(m, "TestSource")
        .def(py::init<const std::string&>(), py::arg("element") = "lentaratestsrc")
        .def("set_mode", &TestSource::SetMode)
        .def("stall_after", &TestSource::StallAfter)
        .def("configure", &TestSource::Configure)
        .def_property_readonly("requested", &TestSource::Requested)
        .def("close", &TestSource::Close)
        .def("__enter__", [](TestSource& self) -> TestSource& { return self; })
        .def("__exit__", [](TestSource& self, py::args) { self.Close(); });

    py::class_<TestBoard>(m, "TestBoard")
        .def(py::init<>())
        .def("module_camera", &TestBoard::ModuleCamera)
        .def("set_mcu_bytes",
             [](TestBoard& b, uint32_t reg, std::vector<uint8_t> bytes) {
                 b.McuRegisters().SetBytes(reg, bytes);
             })
        .def("mcu_bytes", [](TestBoard& b, uint32_t reg,
                             size_t length) { return b.McuRegisters().Bytes(reg, length); })
        .def_property_readonly("bridge_transfers", &TestBoard::BridgeTransfers);

    // The stand-in is an LxCamera to pyLentaraSDK; its own view adds what it wrote.
    py::class_<UpgradeStandInCamera, LxCamera, std::shared_ptr<UpgradeStandInCamera>>(
        m, "UpgradeStandInCamera")
        .def_property_readonly("written", &UpgradeStandInCamera::Written);

    m.def("make_format", &testgst::Format);
}
