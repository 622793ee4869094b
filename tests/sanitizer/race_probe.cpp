// Checks the ThreadSanitizer build and its suppressions: what the system libraries do under
// their own (invisible) locks must not be reported, while a race in our code must be, also when
// it runs inside the logging library or on a thread GLib or GStreamer made.
//
//   race_probe none           logs from two threads through a locked sink, counts under a lock
//                             on a GLib thread and on a GStreamer streaming thread, and reads
//                             the frames an appsink hands over: nothing to report
//   race_probe <kind>         also races on a counter: log-sink (in a sink the logging library
//                             calls from two threads), glib-thread (a GLib thread and the main
//                             thread), streaming-thread (a callback on a streaming thread and
//                             the main thread)
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace {

std::mutex g_lock;
long g_counter = 0;

// Counts under g_lock, or without any lock for the kind that races.
void Count(bool racing) {
    if (racing) {
        ++g_counter;
        return;
    }
    const std::lock_guard<std::mutex> guard(g_lock);
    ++g_counter;
}

// A sink whose own lock is `Mutex`: a real mutex, or none at all for the racing kind.
template <typename Mutex>
class CountingSink final : public spdlog::sinks::base_sink<Mutex> {
public:
    long lines = 0;

protected:
    void sink_it_(const spdlog::details::log_msg&) override { ++lines; }
    void flush_() override {}
};

void LogFromTwoThreads(bool racing) {
    std::shared_ptr<spdlog::sinks::sink> sink;
    if (racing) {
        sink = std::make_shared<CountingSink<spdlog::details::null_mutex>>();
    } else {
        sink = std::make_shared<CountingSink<std::mutex>>();
    }
    spdlog::logger logger("race-probe", sink);
    // Both threads are alive while either logs: the sanitizer hands a finished thread's slot to
    // the next thread it sees, ordering the two. Relaxed atomics order nothing for it.
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    auto body = [&] {
        started.fetch_add(1, std::memory_order_relaxed);
        while (started.load(std::memory_order_relaxed) < 2) {
            std::this_thread::yield();
        }
        for (int i = 0; i < 2000; ++i) {
            logger.info("line {}", i);
        }
        finished.fetch_add(1, std::memory_order_relaxed);
        while (finished.load(std::memory_order_relaxed) < 2) {
            std::this_thread::yield();
        }
    };
    std::thread first(body);
    std::thread second(body);
    first.join();
    second.join();
}

gpointer CountOnGLibThread(gpointer racing) {
    for (int i = 0; i < 2000; ++i) {
        Count(racing != nullptr);
        g_thread_yield();
    }
    return nullptr;
}

void CountOnGLibThreadAndHere(bool racing) {
    GThread* thread =
        g_thread_new("race-probe", CountOnGLibThread, racing ? GINT_TO_POINTER(1) : nullptr);
    for (int i = 0; i < 2000; ++i) {
        Count(racing);
        g_thread_yield();
    }
    g_thread_join(thread);
}

void OnHandoff(GstElement*, GstBuffer*, GstPad*, gpointer racing) {
    Count(racing != nullptr);
}

// A live test source into a fakesink whose handoff callback counts on the streaming thread
// while this thread counts too; then frames through an appsink, read here.
bool StreamAndCount(bool racing) {
    GstElement* pipeline = gst_parse_launch(
        "videotestsrc num-buffers=200 ! video/x-raw,width=64,height=48 ! "
        "fakesink name=sink signal-handoffs=true sync=false",
        nullptr);
    if (pipeline == nullptr) {
        return false;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_signal_connect(sink, "handoff", G_CALLBACK(OnHandoff), racing ? GINT_TO_POINTER(1) : nullptr);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (int i = 0; i < 2000; ++i) {
        Count(racing);
        g_thread_yield();
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(
        bus, 10 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended = end != nullptr && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    if (end != nullptr) {
        gst_message_unref(end);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ended;
}

bool ReadFramesFromAppsink() {
    GstElement* pipeline = gst_parse_launch(
        "videotestsrc num-buffers=50 ! video/x-raw,width=64,height=48 ! appsink name=sink",
        nullptr);
    if (pipeline == nullptr) {
        return false;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    int frames = 0;
    unsigned sum = 0;
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)) {
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            for (gsize i = 0; i < map.size; ++i) {
                sum += map.data[i];
            }
            gst_buffer_unmap(buffer, &map);
            ++frames;
        }
        gst_sample_unref(sample);
    }
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    std::printf("%d frames (sum %u)\n", frames, sum);
    return frames == 50;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc == 2 ? argv[1] : "";
    if (kind != "none" && kind != "log-sink" && kind != "glib-thread" &&
        kind != "streaming-thread") {
        std::fprintf(stderr, "usage: %s none|log-sink|glib-thread|streaming-thread\n", argv[0]);
        return 2;
    }
    gst_init(nullptr, nullptr);
    LogFromTwoThreads(kind == "log-sink");
    CountOnGLibThreadAndHere(kind == "glib-thread");
    const bool streamed = StreamAndCount(kind == "streaming-thread");
    const bool read = ReadFramesFromAppsink();
    {
        const std::lock_guard<std::mutex> guard(g_lock);
        std::printf("counted %ld\n", g_counter);
    }
    return streamed && read ? 0 : 1;
}
