// The checks the public camera functions make before their work: which cameras each call family
// accepts, what it logs when it refuses and what it returns.
#include <gtest/gtest.h>

#include <functional>
#include <ios>
#include <iterator>
#include <new>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include <LentaraSDK/LentaraSDK.h>
#include "LogCapture.h"
#include "camera/api/LxCallFamily.h"
#include "camera/cameras/LxGenericCamera.h"
#include "camera/manager/LxCameraManager.h"

namespace {

// A family's own failures are -1 or -3, so a result of 7 shows that the target ran and its value
// passed through.
constexpr int kTargetResult = 7;

// Stand-ins for the ISP and bridge classes: the families only need the class relations.
class IspCamera : public LxGenericCamera {
public:
    using LxGenericCamera::LxGenericCamera;
};
// Deriving from IspCamera lets a bridge camera also pass the ISP family, as the exception test
// below relies on.
class BridgeCamera : public IspCamera {
public:
    using IspCamera::IspCamera;
};

// Cameras are deleted through base pointers (a std::unique_ptr<LxCamera>, the Python handle).
static_assert(std::has_virtual_destructor_v<LxCamera>);

// The order must match the kinds[] names in CaseName, which are indexed by the enum's value.
enum class Kind { Empty, Base, GenericUsb, GenericMipi, Isp, Bridge };

cameraInfo Record(LX_CAMERA_INTERFACE_TYPE interface) {
    cameraInfo info;
    info.interfaceType = static_cast<int>(interface);
    info.deviceName = "Test Camera";
    // No such node: the USB lookups at construction find nothing and touch no device.
    info.devicePath = "/nonexistent/video0";
    return info;
}

// Base is a plain LxCamera, which the UVC family refuses. Bridge gets a USB record and Isp a MIPI
// record, so each family's interface check is met or missed as the cases need.
std::shared_ptr<LxCamera> Make(Kind kind) {
    const auto usb = Record(LX_CAMERA_INTERFACE_TYPE::INTERFACE_USB);
    const auto mipi = Record(LX_CAMERA_INTERFACE_TYPE::INTERFACE_MIPI_CSI2);
    switch (kind) {
        case Kind::Empty:
            return nullptr;
        case Kind::Base:
            return std::make_shared<LxCamera>(usb);
        case Kind::GenericUsb:
            return std::make_shared<LxGenericCamera>(usb);
        case Kind::GenericMipi:
            return std::make_shared<LxGenericCamera>(mipi);
        case Kind::Isp:
            return std::make_shared<IspCamera>(mipi);
        case Kind::Bridge:
            return std::make_shared<BridgeCamera>(usb);
    }
    // This is reached only for a value outside the enum.
    return nullptr;
}

// The order must match the families[] names in CaseName.
enum class Family { Direct, DirectGrab, RecordGetter, UVC, ISP, Bridge };

std::string CaseName(Family family, Kind kind) {
    const char* families[] = {"Direct", "DirectGrab", "RecordGetter", "UVC", "ISP", "Bridge"};
    const char* kinds[] = {"Empty", "Base", "GenericUsb", "GenericMipi", "Isp", "Bridge"};
    return std::string(families[static_cast<int>(family)]) + "_" + kinds[static_cast<int>(kind)];
}

// Runs one family with a target that records that it ran.
int Invoke(Family family, const std::shared_ptr<LxCamera>& camera, bool& ran) {
    // A generic lambda, so it accepts whatever camera reference each family passes to its target.
    auto any = [&](auto&) {
        ran = true;
        return kTargetResult;
    };
    switch (family) {
        case Family::Direct:
            return callfamily::Direct("LxOpen", camera, any);
        case Family::DirectGrab:
            // The grab variant passes its own failure value, -3, which an empty pointer must
            // return.
            return callfamily::Direct("LxGetImage", camera, any, -3);
        case Family::RecordGetter:
            // The record getter passes the camera's cameraInfo record, not the camera itself.
            return callfamily::RecordGetter("LxGetDevicePath", camera, [&](const cameraInfo&) {
                ran = true;
                return kTargetResult;
            });
        case Family::UVC:
            return callfamily::UVC("LxGetUSBDeviceSpeed", camera, any);
        case Family::ISP:
            return callfamily::ISP<IspCamera>("LxSetISPImageProcessing", camera, any);
        case Family::Bridge:
            return callfamily::Bridge<BridgeCamera>("LxResetUVC", camera, any);
    }
    return 0;
}

struct FamilyCase {
    Family family;
    Kind camera;
    int result;
    const char* log;  // the whole logged line; empty: nothing logged
};

const char* kUnsupported = "[error] Test Camera: Cannot Support this Function: ";

void PrintTo(const FamilyCase& c, std::ostream* os) {
    *os << CaseName(c.family, c.camera);
}

class CallFamilyTest : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(CallFamilyTest, AcceptsOrRefuses) {
    const FamilyCase& c = GetParam();
    LogCapture log;
    bool ran = false;
    std::shared_ptr<LxCamera> camera = Make(c.camera);
    EXPECT_EQ(Invoke(c.family, camera, ran), c.result);
    EXPECT_EQ(ran, c.result == kTargetResult);
    // The whole captured text is compared, so a case passes only if it logs exactly its one line,
    // or nothing at all.
    EXPECT_EQ(log.Text(), std::string(c.log).empty() ? "" : std::string(c.log) + "\n");
}

// An empty pointer makes the record getter return -1 without a log line. The other families log
// "Invalid Camera Pointer". A camera of the wrong class or interface gets the "Cannot Support"
// line.
INSTANTIATE_TEST_SUITE_P(
    Families, CallFamilyTest,
    ::testing::Values(
        FamilyCase{Family::Direct, Kind::Empty, -1, "[error] LxOpen: Invalid Camera Pointer"},
        FamilyCase{Family::DirectGrab, Kind::Empty, -3,
                   "[error] LxGetImage: Invalid Camera Pointer"},
        FamilyCase{Family::Direct, Kind::Base, kTargetResult, ""},
        FamilyCase{Family::RecordGetter, Kind::Empty, -1, ""},
        FamilyCase{Family::RecordGetter, Kind::Base, kTargetResult, ""},
        FamilyCase{Family::UVC, Kind::Empty, -1,
                   "[error] LxGetUSBDeviceSpeed: Invalid Camera Pointer"},
        FamilyCase{Family::UVC, Kind::GenericUsb, kTargetResult, ""},
        FamilyCase{Family::UVC, Kind::Bridge, kTargetResult, ""},
        // The cast succeeds, the interface does not.
        FamilyCase{Family::UVC, Kind::GenericMipi, -1,
                   "[error] Test Camera: Cannot Support this Function: LxGetUSBDeviceSpeed"},
        FamilyCase{Family::UVC, Kind::Base, -1,
                   "[error] Test Camera: Cannot Support this Function: LxGetUSBDeviceSpeed"},
        FamilyCase{Family::ISP, Kind::Empty, -1,
                   "[error] LxSetISPImageProcessing: Invalid Camera Pointer"},
        FamilyCase{Family::ISP, Kind::GenericUsb, -1,
                   "[error] Test Camera: Cannot Support this Function: LxSetISPImageProcessing"},
        FamilyCase{Family::ISP, Kind::Isp, kTargetResult, ""},
        FamilyCase{Family::Bridge, Kind::Isp, -1,
                   "[error] Test Camera: Cannot Support this Function: LxResetUVC"},
        FamilyCase{Family::Bridge, Kind::Bridge, kTargetResult, ""}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) {
        return CaseName(info.param.family, info.param.camera);
    });

// The family holds its own reference to the cast camera. The camera survives the caller dropping
// its last reference mid-call and is freed only once the call returns. Its hardware ID is empty
// because the device path does not exist, so the result is 0.
TEST(CallFamily, CastCameraLivesUntilTheCallReturns) {
    std::shared_ptr<LxCamera> holder = Make(Kind::GenericUsb);
    std::weak_ptr<LxCamera> watch = holder;
    int result = callfamily::UVC("LxGetHardwareID", holder, [&](LxGenericCamera& camera) {
        holder.reset();  // the caller's last reference goes during the call
        EXPECT_FALSE(watch.expired());
        return camera.GetHardwareID().empty() ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(watch.expired());
}

// Nothing a target throws leaves a family: it becomes the family's failure and an error line
// naming the public function, whatever was thrown.
TEST(CallFamily, EscapingExceptionsBecomeTheFailureResult) {
    // A bridge camera with a USB record passes every camera check below. Each failure therefore
    // comes from the throw, not from a refusal.
    const std::shared_ptr<LxCamera> usb = Make(Kind::Bridge);
    const std::function<void()> throws[] = {
        [] { throw std::ios_base::failure("basic_filebuf::underflow error reading the file"); },
        [] { throw std::bad_alloc(); },
        [] { throw 42; },
    };
    // The text each throw must be logged with, in the same order as `throws`. A thrown int carries
    // no message, so "unknown exception" is logged.
    const char* texts[] = {"basic_filebuf::underflow error reading the file", "std::bad_alloc",
                           "unknown exception"};
    for (size_t t = 0; t < std::size(throws); ++t) {
        // It is variadic, so it fits every family's target signature, including the no-argument
        // one.
        const auto target = [&](auto&&...) -> int {
            throws[t]();
            return kTargetResult;
        };
        const struct {
            const char* function;
            std::function<int()> call;
            int failure;
        } cases[] = {
            {"LxOpen", [&] { return callfamily::Direct("LxOpen", usb, target); }, -1},
            {"LxGetImage", [&] { return callfamily::Direct("LxGetImage", usb, target, -3); }, -3},
            {"LxGetDevicePath",
             [&] { return callfamily::RecordGetter("LxGetDevicePath", usb, target); }, -1},
            {"LxGetUSBDeviceSpeed",
             [&] { return callfamily::UVC("LxGetUSBDeviceSpeed", usb, target); }, -1},
            {"LxUpgradeSensorFW",
             [&] { return callfamily::ISP<IspCamera>("LxUpgradeSensorFW", usb, target); }, -1},
            {"LxResetUVC",
             [&] { return callfamily::Bridge<BridgeCamera>("LxResetUVC", usb, target); }, -1},
            {"LxUpgradeFX3FW",
             [&] { return callfamily::CameraIndependent("LxUpgradeFX3FW", -1, target); }, -1},
            {"LxInitialCameraDevice",
             [&] {
                 // The value returned on failure here is an empty camera pointer. So a throw must
                 // give null, and the case maps that to -1.
                 std::shared_ptr<LxCamera> none = callfamily::CameraIndependent(
                     "LxInitialCameraDevice", std::shared_ptr<LxCamera>{},
                     [&]() -> std::shared_ptr<LxCamera> {
                         target();
                         return Make(Kind::Base);
                     });
                 return none ? 0 : -1;
             },
             -1},
            {"LxSetLogLevel",
             [&] {
                 // This overload returns nothing. The case returns -1 itself only to fit the
                 // table, and only the log line is really checked.
                 callfamily::CameraIndependent("LxSetLogLevel", [&] { target(); });
                 return -1;
             },
             -1},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.function) + " / " + texts[t]);
            LogCapture log;
            EXPECT_EQ(c.call(), c.failure);
            EXPECT_TRUE(log.Contains(std::string("[error] ") + c.function +
                                     ": Failed to complete the call: " + texts[t]))
                << log.Text();
        }
    }
}

// The public functions, each in its family: what an empty pointer and a MIPI camera get.
struct PublicCase {
    const char* name;
    std::function<int(std::shared_ptr<LxCamera>)> call;
    int emptyResult;
    bool emptyLogged;
    // This is 0 for record getters, LxOpen and LxClose. It is -1, or -3 for grabs, for calls the
    // unopened camera or its interface cannot serve.
    int mipiResult;  // on an unopened generic MIPI camera
    bool mipiRefused;
};

// The captureless lambdas reach their out-values through these statics, which outlive every call.
std::vector<PublicCase> PublicCases() {
    using P = LX_UVC_IMAGE_PROPERTIES;
    static std::string text;
    static long value = 0;
    static int flag = 0;
    static std::vector<LxFormat> formats;
    static LX_CAMERA_INTERFACE_TYPE interface;
    static LX_CAMERA_PRODUCT_TYPE product;
    static LX_USB_DEVICE_SPEED speed;
    static uint8_t byte = 0;
    static int size = 0;
    // Record getters and LxIsLentaraCamera log nothing for an empty pointer. Only the UVC-family
    // calls refuse the MIPI camera with the "Cannot Support" line.
    return {
        {"LxIsLentaraCamera", [](auto c) { return LxIsLentaraCamera(c); }, -1, false, -1, false},
        {"LxGetDevicePath", [](auto c) { return LxGetDevicePath(c, text); }, -1, false, 0, false},
        {"LxGetDeviceName", [](auto c) { return LxGetDeviceName(c, text); }, -1, false, 0, false},
        {"LxGetDeviceInterfaceType", [](auto c) { return LxGetDeviceInterfaceType(c, interface); },
         -1, false, 0, false},
        {"LxGetDeviceProductType", [](auto c) { return LxGetDeviceProductType(c, product); }, -1,
         false, 0, false},
        {"LxOpen", [](auto c) { return LxOpen(c); }, -1, true, 0, false},
        {"LxClose", [](auto c) { return LxClose(c); }, -1, true, 0, false},
        {"LxGetFormatList", [](auto c) { return LxGetFormatList(c, formats); }, -1, true, -1,
         false},
        {"LxSetFormat", [](auto c) { return LxSetFormat(c, LxFormat{}); }, -1, true, -1, false},
        {"LxStartStreaming", [](auto c) { return LxStartStreaming(c); }, -1, true, -1, false},
        {"LxStopStreaming", [](auto c) { return LxStopStreaming(c); }, -1, true, -1, false},
        {"LxGetImage", [](auto c) { return LxGetImage(c, &byte, &size, 0); }, -3, true, -3, false},
        {"LxGetImageFd", [](auto c) { return LxGetImageFd(c, &size, 0); }, -3, true, -3, false},
        {"LxReleaseImageFd", [](auto c) { return LxReleaseImageFd(c, 5); }, -1, true, -1, false},
        {"LxGetUVCImageProcessing",
         [](auto c) { return LxGetUVCImageProcessing(c, P::UVC_IMAGE_GAIN, value, flag); }, -1,
         true, -1, true},
        {"LxSetUVCImageProcessing",
         [](auto c) { return LxSetUVCImageProcessing(c, P::UVC_IMAGE_GAIN, 1, 0); }, -1, true, -1,
         true},
        {"LxGetUVCImageProcessingRange",
         [](auto c) {
             return LxGetUVCImageProcessingRange(c, P::UVC_IMAGE_GAIN, value, value, value, value);
         },
         -1, true, -1, true},
        {"LxGetUSBDeviceSpeed", [](auto c) { return LxGetUSBDeviceSpeed(c, speed); }, -1, true, -1,
         true},
        {"LxGetHardwareID", [](auto c) { return LxGetHardwareID(c, text); }, -1, true, -1, true},
    };
}

TEST(PublicFunctions, EachChecksItsCameraByItsFamily) {
    for (const PublicCase& c : PublicCases()) {
        SCOPED_TRACE(c.name);
        {
            LogCapture log;
            EXPECT_EQ(c.call(nullptr), c.emptyResult);
            EXPECT_EQ(log.Contains(std::string(c.name) + ": Invalid Camera Pointer"),
                      c.emptyLogged);
        }
        {
            LogCapture log;
            // Each call gets a new unopened generic MIPI camera.
            EXPECT_EQ(c.call(Make(Kind::GenericMipi)), c.mipiResult);
            EXPECT_EQ(log.Contains(kUnsupported + std::string(c.name)), c.mipiRefused);
        }
    }
}

}  // namespace

namespace {

TEST(PublicFunctions, InitialCameraDeviceBeforeAnyDiscoveryGivesNoCamera) {
    m_cameraManager.reset();  // as before the process's first discovery
    LogCapture log;
    // With no manager there is nothing to initialise from, so any index gives null and a hint to
    // run discovery.
    EXPECT_EQ(LxInitialCameraDevice(0), nullptr);
    EXPECT_TRUE(log.Contains("please call LxDiscoverCameraDevices first"));
}

}  // namespace
