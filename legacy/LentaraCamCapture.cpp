// The legacy capture pipeline.
#include <chrono>
#include <exception>

#include "foundation/LxSleep.h"
#include "legacy/LentaraCam.h"
#include "legacy/LrLog.h"

namespace {

using namespace std::chrono_literals;

// Gives the device time to settle after its stream stopped, before it is opened again.
constexpr auto kPipelineReleasePause = 1500ms;

}  // namespace

int LentaraCam::GstClose() {
    if (pipeline == nullptr) {
        return 0;
    }
    try {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        if (gst_element_get_state(pipeline, &state, &pending_state, GST_CLOCK_TIME_NONE) ==
            GST_STATE_CHANGE_FAILURE) {
            LR_ERROR("Failed to set pipeline to GST_STATE_NULL");
        }
        gst_object_unref(pipeline);
        pipeline = nullptr;
        source = nullptr;
        appsink = nullptr;
        nvvidconv_nvmm = nullptr;
        nvvidconv_cpu = nullptr;
        video_converter = nullptr;
        LxSleepFor(kPipelineReleasePause);
        return 0;
    } catch (const std::exception&) {
        LR_ERROR("Error closing pipeline.");
    }
    return -1;
}
