// lentara_test_camera: what the Python tests need to reach a camera without hardware, kept out of
// pyLentaraSDK. It puts cameras, one with a simulated module, on the emulated board (the process
// runs under umockdev-wrapper),
// redirects the camera source that every capture pipeline makes to a test source element, and
// hands Python cameras and formats made on the C++ side; pyLentaraSDK's own classes carry them
// (the module is imported first so that they are registered).
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "BootdataHeader.h"
#include "BoardPresets.h"
#include "BootstrapLoaderModel.h"
#include "CameraModule.h"
#include "EmulatedBoard.h"
#include "camera/cameras/LxLentaraUVCCamera.h"
#include "python/PyCameraHandle.h"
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

// pyLentaraSDK calls the shared library, a copy of the library code apart from the one linked
// into this module, so the redirect point that testgst::CameraSourceRedirect sets is not the one
// its pipelines read. For those, the camera source's factory name itself is taken over in
// GStreamer's registry, which the whole process shares: the element registered under that name
// is the replacement element, with the active redirect's settings applied as it is made.
class RegistryRedirect {
public:
    // The redirect that the elements made from now on follow (nullptr: none, they are plain
    // replacement elements).
    static void SetActive(RegistryRedirect* redirect) { s_active = redirect; }

    // Registers `factory` as `replacement` (once per pair, for the rest of the process).
    static void TakeOver(const std::string& factory, const std::string& replacement) {
        static std::map<std::string, std::string> takenOver;
        auto found = takenOver.find(factory);
        if (found != takenOver.end() && found->second == replacement) {
            return;
        }
        GstElementFactory* source = gst_element_factory_find(replacement.c_str());
        if (source == nullptr) {
            throw py::value_error("no such element: " + replacement);
        }
        auto* loaded = GST_ELEMENT_FACTORY(gst_plugin_feature_load(GST_PLUGIN_FEATURE(source)));
        gst_object_unref(source);
        if (loaded == nullptr) {
            throw py::value_error("cannot load element: " + replacement);
        }
        const GType parent = gst_element_factory_get_element_type(loaded);
        gst_object_unref(loaded);
        GTypeQuery query;
        g_type_query(parent, &query);
        std::string typeName = "LentaraRedirected_" + factory + "_" + replacement;
        for (char& c : typeName) {
            if (!g_ascii_isalnum(c) && c != '_') {
                c = '_';
            }
        }
        GType type = g_type_from_name(typeName.c_str());
        if (type == 0) {
            type = g_type_register_static_simple(parent, g_intern_string(typeName.c_str()),
                                                 query.class_size, &ClassInit, query.instance_size,
                                                 nullptr, static_cast<GTypeFlags>(0));
            g_type_set_qdata(type, FactoryQuark(),
                             const_cast<char*>(g_intern_string(factory.c_str())));
        }
        if (!gst_element_register(nullptr, factory.c_str(), GST_RANK_NONE, type)) {
            throw py::value_error("cannot register element: " + factory);
        }
        takenOver[factory] = replacement;
    }

    void Configure(std::function<void(GstElement*)> configure) {
        m_configure = std::move(configure);
    }
    void ConfigureEverySource(std::function<void(GstElement*)> configure) {
        m_configureEvery = std::move(configure);
    }
    const std::vector<std::string>& Requested() const { return m_requested; }

private:
    static GQuark FactoryQuark() {
        return g_quark_from_static_string("lentara-redirected-factory");
    }

    static void ClassInit(gpointer klass, gpointer) {
        G_OBJECT_CLASS(klass)->constructed = &Constructed;
    }

    static void Constructed(GObject* object) {
        // The parent of the redirected type, whatever type the object is.
        GType type = G_OBJECT_TYPE(object);
        while (g_type_get_qdata(type, FactoryQuark()) == nullptr) {
            type = g_type_parent(type);
        }
        auto* parentClass = G_OBJECT_CLASS(g_type_class_peek(g_type_parent(type)));
        if (parentClass->constructed != nullptr) {
            parentClass->constructed(object);
        }
        if (s_active == nullptr) {
            return;
        }
        s_active->m_requested.emplace_back(
            static_cast<const char*>(g_type_get_qdata(type, FactoryQuark())));
        // As the in-module redirect does: settings reach the test source elements.
        if (s_active->m_configure &&
            g_object_class_find_property(G_OBJECT_GET_CLASS(object), "mode")) {
            s_active->m_configure(GST_ELEMENT(object));
        }
        if (s_active->m_configureEvery) {
            s_active->m_configureEvery(GST_ELEMENT(object));
        }
    }

    static inline RegistryRedirect* s_active = nullptr;
    std::function<void(GstElement*)> m_configure;
    std::function<void(GstElement*)> m_configureEvery;
    std::vector<std::string> m_requested;
};

// The redirect as a Python object that can be ended before it is collected.
class TestSource {
public:
    explicit TestSource(const std::string& element)
        : m_redirect(std::make_unique<testgst::CameraSourceRedirect>()),
          m_registry(std::make_unique<RegistryRedirect>()) {
        m_redirect->Redirect("v4l2src", element);
        RegistryRedirect::TakeOver("v4l2src", element);
        RegistryRedirect::SetActive(m_registry.get());
    }
    ~TestSource() { Close(); }
    void SetMode(const std::string& mode) {
        const int value = static_cast<int>(ModeByName(mode));
        Configure([value](GstElement* source) { g_object_set(source, "mode", value, nullptr); });
    }
    // Sources made from now on deliver `frames` frames, then fall silent like a camera that
    // stopped (a start needs the first frame, so the pipeline still starts).
    void StallAfter(int frames) {
        Configure(
            [frames](GstElement* source) { g_object_set(source, "stall-after", frames, nullptr); });
    }
    // Properties set on every source made from now on, whatever element it is (a source that
    // lacks one of them is left without it), as gst-launch would parse them.
    void ConfigureProperties(std::map<std::string, std::string> properties) {
        auto configure = [properties](GstElement* source) {
            for (const auto& [name, value] : properties) {
                if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), name.c_str())) {
                    gst_util_set_object_arg(G_OBJECT(source), name.c_str(), value.c_str());
                }
            }
        };
        Redirect().ConfigureEverySource(configure);
        m_registry->ConfigureEverySource(std::move(configure));
    }
    std::vector<std::string> Requested() {
        std::vector<std::string> requested = Redirect().requested();
        const auto& registry = m_registry->Requested();
        requested.insert(requested.end(), registry.begin(), registry.end());
        return requested;
    }
    void Close() {
        if (m_registry) {
            RegistryRedirect::SetActive(nullptr);
            m_registry.reset();
        }
        m_redirect.reset();
    }

private:
    void Configure(std::function<void(GstElement*)> configure) {
        Redirect().Configure(configure);
        m_registry->Configure(std::move(configure));
    }
    testgst::CameraSourceRedirect& Redirect() {
        if (!m_redirect) {
            throw py::value_error("the test source is closed");
        }
        return *m_redirect;
    }

    std::unique_ptr<testgst::CameraSourceRedirect> m_redirect;
    std::unique_ptr<RegistryRedirect> m_registry;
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
// The stand-in as Python holds it: pyLentaraSDK's camera handle, which every function takes, with
// the stand-in's own view beside it.
struct UpgradeStandInHandle : pylentara::CameraHandle {
    std::shared_ptr<UpgradeStandInCamera> standIn;
};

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
    UpgradeStandInHandle ModuleCamera() {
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
        UpgradeStandInHandle handle;
        handle.camera = camera;
        handle.standIn = std::move(camera);
        return handle;
    }

    sim::RegisterFile& McuRegisters() { return m_module->McuRegisters(); }
    size_t BridgeTransfers() const { return m_module->ExtensionUnit().Log().size(); }
    sim::CameraModule& Module() { return *m_module; }

    // The module's MCU gets a bootstrap loader that knows `password` (32 bytes); its flash
    // starts erased.
    void PlugLoader(const std::vector<uint8_t>& password) {
        sim::BootstrapLoaderModel::Password bytes{};
        if (password.size() != bytes.size()) {
            throw py::value_error("the loader password has 32 bytes");
        }
        std::copy(password.begin(), password.end(), bytes.begin());
        m_loader = &sim::PlugBootstrapLoader(*m_module, bytes);
    }
    sim::BootstrapLoaderModel& Loader() {
        if (m_loader == nullptr) {
            throw py::value_error("no loader plugged in");
        }
        return *m_loader;
    }

private:
    std::shared_ptr<sim::CameraModule> m_module;
    std::unique_ptr<board::EmulatedBoard> m_board;
    sim::BootstrapLoaderModel* m_loader = nullptr;
};

}  // namespace

PYBIND11_MODULE(lentara_test_camera, m) {
    py::module_::import("pyLentaraSDK");

    py::class_<TestSource>(m, "TestSource")
        .def(py::init<const std::string&>(), py::arg("element") = "lentaratestsrc")
        .def("set_mode", &TestSource::SetMode)
        .def("stall_after", &TestSource::StallAfter)
        .def("configure", &TestSource::ConfigureProperties)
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
        .def_property_readonly("bridge_transfers", &TestBoard::BridgeTransfers)
        .def("plug_loader", &TestBoard::PlugLoader)
        .def("loader_flash",
             [](TestBoard& b, uint32_t address, size_t length) {
                 return b.Loader().Flash(address, length);
             })
        .def_property_readonly("loader_commands",
                               [](TestBoard& b) { return b.Loader().Commands(); })
        .def_property_readonly("loader_mode", [](TestBoard& b) { return b.Module().LoaderMode(); })
        .def("set_header_v3",
             [](TestBoard& b, const std::string& productName) {
                 sim::HeaderV3Fields fields;
                 fields.productName = productName;
                 b.Module().SetBootdataHeader(sim::MakeHeaderV3(fields));
             })
        .def("set_stored_profile",
             [](TestBoard& b, std::vector<uint8_t> record) { b.Module().SetStoredProfile(record); })
        .def("stored_profile", [](TestBoard& b) { return b.Module().StoredProfile(); });

    // The stand-in is an LxCamera to pyLentaraSDK; its own view adds what it wrote.
    py::class_<UpgradeStandInHandle, pylentara::CameraHandle>(m, "UpgradeStandInCamera")
        .def_property_readonly("written", [](const UpgradeStandInHandle& handle) {
            return handle.standIn->Written();
        });

    m.def("make_format", &testgst::Format);
}
