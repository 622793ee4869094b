#include "PipelineAssertions.h"

#include "TestElements.h"

namespace testgst {

::testing::AssertionResult HasCaps(GstElement* capsfilter, const std::string& expected) {
    if (capsfilter == nullptr) {
        return ::testing::AssertionFailure() << "no capsfilter";
    }
    GstCaps* held = nullptr;
    g_object_get(capsfilter, "caps", &held, nullptr);
    GstCapsHandle actual(held);
    GstCapsHandle wanted(gst_caps_from_string(expected.c_str()));
    if (actual && wanted && gst_caps_is_equal(actual.get(), wanted.get())) {
        return ::testing::AssertionSuccess();
    }
    gchar* text = actual ? gst_caps_to_string(actual.get()) : g_strdup("<none>");
    ::testing::AssertionResult failure = ::testing::AssertionFailure()
                                         << "caps " << text << ", expected " << expected;
    g_free(text);
    return failure;
}

GstState StateOf(GstElement* element) {
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(element, &state, nullptr, 0);
    return state;
}

::testing::AssertionResult IsCaptureAppSink(GstElement* appsink) {
    if (appsink == nullptr || FactoryName(appsink) != "appsink") {
        return ::testing::AssertionFailure() << "not an appsink";
    }
    const std::string settings =
        PropertyText(appsink, "max-buffers") + " " + PropertyText(appsink, "drop") + " " +
        PropertyText(appsink, "emit-signals") + " " + PropertyText(appsink, "sync");
    if (settings != "2 true true false") {
        return ::testing::AssertionFailure() << "max-buffers drop emit-signals sync: " << settings;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult HoldsPattern(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != PatternByte(i)) {
            return ::testing::AssertionFailure() << "byte " << i << " is " << int(data[i])
                                                 << ", expected " << int(PatternByte(i));
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace testgst
