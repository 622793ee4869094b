// lentara_test_camera: what the Python tests need to reach a camera without hardware, kept out of
// pyLentaraSDK. It redirects the camera source that every capture pipeline makes to a test
// source element, and hands Python cameras and formats made on the C++ side; pyLentaraSDK's
// own classes carry them (the module is imported first so that they are registered).
#include <memory>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "LxGenericCamera.h"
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

std::shared_ptr<LxCamera> MakeCamera(const std::string& devicePath, const std::string& name,
                                     LX_CAMERA_INTERFACE_TYPE interfaceType) {
    cameraInfo info;
    info.interfaceType = static_cast<int>(interfaceType);
    info.productType = static_cast<int>(LX_CAMERA_PRODUCT_TYPE::LXCAM_PRODUCT_TYPE_GENERIC_CAMERA);
    info.cardName = name;
    info.deviceName = name;
    info.devicePath = devicePath;
    return std::make_shared<LxGenericCamera>(info);
}

}  // namespace

PYBIND11_MODULE(lentara_test_camera, m) {
    py::module_::import("pyLentaraSDK");

    py::class_<TestSource>(m, "TestSource")
        .def(py::init<const std::string&>(), py::arg("element") = "lentaratestsrc")
        .def("set_mode", &TestSource::SetMode)
        .def("stall_after", &TestSource::StallAfter)
        .def_property_readonly("requested", &TestSource::Requested)
        .def("close", &TestSource::Close)
        .def("__enter__", [](TestSource& self) -> TestSource& { return self; })
        .def("__exit__", [](TestSource& self, py::args) { self.Close(); });

    m.def("make_camera", &MakeCamera, py::arg("device_path"), py::arg("name") = "Test Camera",
          py::arg("interface") = LX_CAMERA_INTERFACE_TYPE::INTERFACE_USB);
    m.def("make_format", &testgst::Format);
}
