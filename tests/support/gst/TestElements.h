// GStreamer elements registered inside a test process, so that the real pipeline code runs
// without a camera:
//   lentaratestsrc   a camera source: frames in system memory, frames in dma-buf (memfd)
//                    memory, frames flagged corrupted, or nothing at all
//   nvv4l2camerasrc  the same source under the name of the Jetson camera source
//   icamerasrc       the same source under the name of the IPU6 camera source
//   nvvidconv        a pass-through standing in for the Jetson converter: it moves frames
//                    between system memory and "memory:NVMM" caps without touching them
//
// Properties of the source: "device" (string), "device-name" (int, default kUnsetDeviceName),
// "mode" (a SourceMode), "is-live" (default true: cameras are live), "stall-after" (frames
// before the source goes silent; -1 never), "offer-caps" (caps string that replaces what the
// pad offers), "fail-start" (the source refuses to start), "max-outstanding" (a non-live
// source waits while that many of its frames are alive downstream: it makes a frame when one is
// taken instead of spinning against the appsink; 0 no limit), "payload" (a GBytes every frame
// of the Frames and Corrupted modes carries in place of the pattern, whatever the caps say).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gst/gst.h>

#include "foundation/GstHandles.h"

namespace testgst {

enum class SourceMode : int {
    Frames = 0,     // every frame the same pattern bytes, PatternByte(i) at offset i
    DmaBuf = 1,     // each frame its own memfd, every byte (frame number + 1) & 0xff
    Corrupted = 2,  // pattern frames flagged GST_BUFFER_FLAG_CORRUPTED
    Silent = 3,     // negotiates, then never delivers a frame
    // dma-buf memory whose descriptor is no open file (a driver that lost its buffer): it can
    // be neither mapped nor duplicated
    StaleDmaBuf = 4,
};

// The descriptor number the stale dma-buf frames carry.
constexpr int kStaleDescriptor = 1 << 20;

constexpr int kUnsetDeviceName = -100;

inline uint8_t PatternByte(size_t offset) {
    return static_cast<uint8_t>(offset % 251);
}

// A frame of `size` pattern bytes, for the source's "payload" (the caller unrefs it).
GBytes* PatternBytes(size_t size);
// One JPEG image of `width` x `height`, encoded by GStreamer's own encoder (the caller unrefs
// it), for a source that delivers a size other than the caps it negotiated.
GBytes* EncodeJpeg(int width, int height);

// Calls gst_init and registers the elements above (once per process).
void RegisterTestElements();

// Takes an element factory out of the registry or puts it back, for the paths that run without
// a board element. Only the test elements can be put back.
void SetElementAvailable(const char* factory, bool available);

// Installs itself as the maker of every camera source the library builds while it lives.
// Sources asked for as "v4l2src" are made as lentaratestsrc; any other factory as itself (the
// stand-ins above), unless a test redirects or removes it. Several threads may build pipelines
// through it at once, and a test may read or change it meanwhile.
class CameraSourceRedirect {
public:
    CameraSourceRedirect();
    ~CameraSourceRedirect();
    CameraSourceRedirect(const CameraSourceRedirect&) = delete;
    CameraSourceRedirect& operator=(const CameraSourceRedirect&) = delete;

    // Sources asked for as `factory` are made from `replacement` ("" makes none).
    void Redirect(const std::string& factory, const std::string& replacement);
    // Applied to every test source made from now on (mode, liveness and the like).
    void Configure(std::function<void(GstElement*)> configure);
    // Applied to every source made from now on, whatever its element (a real GStreamer source
    // a test redirects to included), after Configure's settings.
    void ConfigureEverySource(std::function<void(GstElement*)> configure);
    void SetMode(SourceMode mode);

    // The factories the library asked for, in order.
    std::vector<std::string> requested() const;
    // The last source made (null when none); the redirect keeps it alive.
    GstElement* source() const;
    // The pipeline the last source was added to, or null.
    GstElement* pipeline() const;

private:
    GstElement* Make(const char* factory, const char* name);

    // Guards the members below. Not held while a source is made or configured: a configure
    // function may ask the redirect for what it made.
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_redirects;
    std::function<void(GstElement*)> m_configure;
    std::function<void(GstElement*)> m_configureEvery;
    std::vector<std::string> m_requested;
    std::vector<GstElementHandle> m_sources;
};

// A pipeline stand-in whose state query answers at once, GST_STATE_CHANGE_ASYNC with its state
// and PLAYING pending, and keeps the timeout of each query: a caller's wait for the state can be
// read without being waited for. A new reference (not floating), the caller's to drop.
GstElement* NewStateProbe();
// The timeouts the probe's state queries were asked with, in order.
std::vector<GstClockTime> StateQueryTimeouts(GstElement* probe);

// The element named `name` inside `bin`, borrowed (the bin keeps it); null when absent.
GstElement* ElementByName(GstElement* bin, const char* name);
// The names of the elements from the source downstream, following the linked pads.
std::vector<std::string> ChainFrom(GstElement* source);
// The factory name of an element.
std::string FactoryName(GstElement* element);
// A property as text (strings, numbers, caps), for comparisons.
std::string PropertyText(GstElement* element, const char* property);

}  // namespace testgst
