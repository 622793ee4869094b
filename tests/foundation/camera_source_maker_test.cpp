// The maker every pipeline gets its camera source from, used from several threads at once while
// another thread replaces it: each source comes whole from one of the makers set.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "RunTogether.h"
#include "TestElements.h"
#include "foundation/CapturePipeline.h"

namespace {

TEST(CameraSourceMakerTest, SourcesMadeFromSeveralThreadsWhileAnotherReplacesTheMaker) {
    testgst::RegisterTestElements();
    const auto install = [](int round) {
        const std::string factory = round % 2 == 0 ? "lentaratestsrc" : "fakesrc";
        capture::SetCameraSourceMakerForTesting([factory](const char*, const char* name) {
            return gst_element_factory_make(factory.c_str(), name);
        });
    };
    install(0);
    std::atomic<bool> stop{false};
    std::thread replacer([&stop, &install] {
        for (int round = 1; !stop; ++round) {
            install(round);
            std::this_thread::yield();
        }
    });
    together::WrongAnswers wrong;
    together::RunTogether(3, [&wrong](int) {
        for (int i = 0; i < 2000; ++i) {
            GstElementHandle made = capture::MakeCameraSource("v4l2src", "camera-source");
            const std::string factory = made ? testgst::FactoryName(made.get()) : "no source";
            if (factory != "lentaratestsrc" && factory != "fakesrc") {
                wrong.Add(factory);
            } else if (made && g_object_is_floating(made.get())) {
                wrong.Add(factory + " still floating");
            }
        }
    });
    stop = true;
    replacer.join();
    capture::SetCameraSourceMakerForTesting(nullptr);
    EXPECT_EQ(wrong.Count(), 0) << wrong.First();
}

}  // namespace
