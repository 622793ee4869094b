// lentara_test_camera: what the Python tests need to reach a camera without hardware, kept out of
// pyLentaraSDK. It puts cameras on the emulated board (the process runs under umockdev-wrapper),
// redirects the camera source that every capture pipeline makes to a test source element, and
// hands Python formats made on the C++ side; pyLentaraSDK's own class carries them (the module
// is imported first so that it is registered).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "BoardPresets.h"
#include "EmulatedBoard.h"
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

// A board with one UVC camera on USB port 1: capture node /dev/video<firstNode> with the
// preset's formats and controls, its metadata node right after it.
std::unique_ptr<board::EmulatedBoard> UvcBoard(const std::string& product,
                                               const std::string& serial, uint16_t vendorId,
                                               uint16_t productId, int firstNode) {
    board::Board description;
    description.usbCameras.push_back(
        board::UvcCamera(vendorId, productId, product, serial, "1", firstNode));
    return std::make_unique<board::EmulatedBoard>(description);
}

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

    py::class_<board::EmulatedBoard>(m, "EmulatedBoard")
        .def_property_readonly("nodes", &board::EmulatedBoard::Nodes);
    m.def("uvc_board", &UvcBoard, py::arg("product") = "Lentara UVC A", py::arg("serial") = "SN01",
          py::arg("vendor_id") = 0x1209, py::arg("product_id") = 0x4c01, py::arg("first_node") = 0);

    m.def("make_format", &testgst::Format);
}
