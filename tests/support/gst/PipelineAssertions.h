// Assertions on the pipelines the streamers build, for the streamer and pipeline tests.
#pragma once

#include <string>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <LentaraSDK/LentaraSDK.h>

namespace testgst {

inline LxFormat Format(uint16_t width, uint16_t height, uint16_t fps, LX_IMAGE_FORMAT format) {
    LxFormat result;
    result.width = width;
    result.height = height;
    result.framerate = fps;
    result.format = format;
    return result;
}

// The "caps" of a capsfilter equal the caps `expected` describes.
::testing::AssertionResult HasCaps(GstElement* capsfilter, const std::string& expected);
// The current state of an element, waiting for nothing.
GstState StateOf(GstElement* element);
// Whether `element` leaves the pipeline it was in within 10 s. A pipeline its owner released
// is finalized, and its elements leave it, when its last reference goes: GStreamer's own work
// may hold one for a moment longer (a state change the pipeline continues on GStreamer's thread
// pool when the first frame arrives), so the owner's release is not yet the pipeline's end.
::testing::AssertionResult LeavesItsPipeline(GstElement* element);
// The appsink settings every capture pipeline uses.
::testing::AssertionResult IsCaptureAppSink(GstElement* appsink);
// Whether every one of `size` bytes is the source's pattern byte.
::testing::AssertionResult HoldsPattern(const uint8_t* data, size_t size);

}  // namespace testgst
