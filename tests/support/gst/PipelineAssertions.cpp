/*
 * gtest assertions on GStreamer elements for the streamer tests, each failure carrying what was
 * actually found: a capsfilter's caps, an element still held in its pipeline, an appsink's
 * settings or a frame's bytes against the test pattern. They read elements through the helpers of
 * TestElements.
 */
#include "PipelineAssertions.h"

#include "TestElements.h"

#include <chrono>

namespace testgst {

::testing::AssertionResult HasCaps(GstElement* capsfilter, const std::string& expected) {
    if (capsfilter == nullptr) {
        return ::testing::AssertionFailure() << "no capsfilter";
    }
    GstCaps* held = nullptr;
    g_object_get(capsfilter, "caps", &held, nullptr);
    GstCapsHandle actual(held);
    GstCapsHandle wanted(gst_caps_from_string(expected.c_str()));
    // gst_caps_is_equal compares the formats the caps describe, not their text, so field order in
    // `expected` does not matter; an unset "caps" property or an unparsable `expected` fails.
    if (actual && wanted && gst_caps_is_equal(actual.get(), wanted.get())) {
        return ::testing::AssertionSuccess();
    }
    // g_strdup for the empty case so both branches free the text the same way.
    gchar* text = actual ? gst_caps_to_string(actual.get()) : g_strdup("<none>");
    ::testing::AssertionResult failure = ::testing::AssertionFailure()
                                         << "caps " << text << ", expected " << expected;
    g_free(text);
    return failure;
}

GstState StateOf(GstElement* element) {
    GstState state = GST_STATE_VOID_PENDING;
    // A zero timeout returns at once, giving the current state even while a change is pending.
    gst_element_get_state(element, &state, nullptr, 0);
    return state;
}

::testing::AssertionResult LeavesItsPipeline(GstElement* element) {
    // Polls every 1 ms; an element with no parent has left its pipeline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        GstObject* parent = gst_object_get_parent(GST_OBJECT(element));
        if (parent == nullptr) {
            return ::testing::AssertionSuccess();
        }
        // Read before the unref below, since the reference gst_object_get_parent added is still
        // counted.
        const int references = GST_OBJECT_REFCOUNT_VALUE(parent) - 1;  // not counting ours
        gst_object_unref(parent);
        if (std::chrono::steady_clock::now() >= deadline) {
            return ::testing::AssertionFailure() << "still in its pipeline after 10 s, which "
                                                 << references << " references keep";
        }
        g_usleep(1000);
    }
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
    // Reports only the first differing byte, with its index.
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != PatternByte(i)) {
            return ::testing::AssertionFailure() << "byte " << i << " is " << int(data[i])
                                                 << ", expected " << int(PatternByte(i));
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace testgst
