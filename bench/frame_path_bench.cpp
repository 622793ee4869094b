// The frame path of a grab, on YUY2 frames from a non-live test source: the current streamer's
// GetImage and the legacy LcGetRawImageCapture, each on its own pipeline of the same shape
// (source, caps, appsink) and the same source, beside (a) a bare appsink pull + map + memcpy loop
// on that same pipeline and (b) a plain memcpy of the same number of bytes. The source hands out
// one pre-filled block per frame without copying, so what is measured is the pull and the copy
// into the caller's buffer.
//
// On a shared machine separate loops swing with its load by more than the differences sought, so
// every figure comes from one run that alternates all readers frame by frame: the report gives
// each reader's median time per frame and its rate as a fraction of (a) and of (b).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gst/app/gstappsink.h>

#include "TestElements.h"
#include <LentaraSDK/LentaraCamSDK.h>
#include "foundation/LxLogger.h"
#include "foundation/UVCCameraStreamerLinux.h"
#include "legacy/LentaraCam.h"

namespace {

using Clock = std::chrono::steady_clock;

size_t FrameBytes(const benchmark::State& state) {
    return static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1)) * 2;
}

// At most a few frames alive: the source makes the next frame when a grab releases one, so a
// frame is always queued and no producer spins against the grab (or has its frames dropped by
// the appsink) while the other readers take their turn.
void NonLive(GstElement* source) {
    g_object_set(source, "is-live", FALSE, "max-outstanding", 3, nullptr);
}

// Both interfaces streaming from the non-live test source, each on its own pipeline.
class StreamingPipelines {
public:
    explicit StreamingPipelines(benchmark::State& state) {
        m_sources.Configure(NonLive);
        const auto width = static_cast<uint16_t>(state.range(0));
        const auto height = static_cast<uint16_t>(state.range(1));
        LxFormat format;
        format.width = width;
        format.height = height;
        format.framerate = 30;
        format.format = LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2;
        m_ok = m_streamer.SetFormat(format) == 0 && m_streamer.StartStreaming() == 0;
        m_currentSink = AppSinkOf(m_sources.source());

        LrFormat legacyFormat;
        legacyFormat.width = width;
        legacyFormat.height = height;
        legacyFormat.framerate = 30;
        legacyFormat.format = LR_IMAGE_FORMAT_YUY2;
        m_camera = LcCreateLentaraCamDevice();
        m_ok = m_ok && m_camera != nullptr && LcSetCaptureFormat(m_camera, legacyFormat) == 0;
        m_legacySink = m_ok ? GST_APP_SINK(m_camera->appsink) : nullptr;
        if (!m_ok) {
            state.SkipWithError("pipelines did not start");
        }
    }
    ~StreamingPipelines() {
        m_streamer.StopStreaming();
        if (m_camera != nullptr) {
            LcGstClose(m_camera);
            LcReleaseLentaraCamDevice(m_camera);
        }
    }

    bool ok() const { return m_ok; }
    UVCCameraStreamerLinux& streamer() { return m_streamer; }
    LentaraCam_t* camera() { return m_camera; }
    GstAppSink* currentSink() { return m_currentSink; }
    GstAppSink* legacySink() { return m_legacySink; }

private:
    static GstAppSink* AppSinkOf(GstElement* source) {
        GstObject* parent = source != nullptr ? gst_object_get_parent(GST_OBJECT(source)) : nullptr;
        if (parent == nullptr) {
            return nullptr;
        }
        GstElement* sink = testgst::ElementByName(GST_ELEMENT(parent), "sink");
        gst_object_unref(parent);
        return sink != nullptr ? GST_APP_SINK(sink) : nullptr;
    }

    testgst::CameraSourceRedirect m_sources;
    UVCCameraStreamerLinux m_streamer{cameraInfo{}};
    LentaraCam_t* m_camera = nullptr;
    GstAppSink* m_currentSink = nullptr;
    GstAppSink* m_legacySink = nullptr;
    bool m_ok = false;
};

// (a): what any appsink reader does, without a state check.
bool PullMapCopy(GstAppSink* appsink, std::vector<uint8_t>& buffer) {
    GstSample* sample = gst_app_sink_try_pull_sample(appsink, GST_SECOND);
    if (sample == nullptr) {
        return false;
    }
    GstBuffer* frame = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_buffer_map(frame, &map, GST_MAP_READ)) {
        std::memcpy(buffer.data(), map.data, std::min(map.size, buffer.size()));
        gst_buffer_unmap(frame, &map);
    }
    gst_sample_unref(sample);
    return true;
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The readers of one iteration, in the order the counters name them.
enum Reader { kGetImage, kBareCurrent, kLegacy, kBareLegacy, kMemcpy, kReaders };
const char* const kCounterNames[kReaders] = {"getimage_us", "appsink_us", "legacy_us",
                                             "appsink_legacy_us", "memcpy_us"};

// Every iteration times one frame of each reader. The first reader moves by one place each
// iteration: the one right after a release meets the source making the next frame, and no
// reader should always be that one. The medians of the per-frame times compare the paths under
// the same conditions at the same moments.
void BM_PairedGrab(benchmark::State& state) {
    StreamingPipelines pipelines(state);
    if (!pipelines.ok()) {
        return;
    }
    std::vector<uint8_t> buffer(FrameBytes(state), 0x5A);  // touched: no page faults in the loop
    const std::vector<uint8_t> source(FrameBytes(state), 0xA5);
    std::vector<double> micros[kReaders];
    const std::function<bool()> readers[kReaders] = {
        [&] {
            int size = 0;
            return pipelines.streamer().GetImage(buffer.data(), &size, 1000) == 0;
        },
        [&] { return PullMapCopy(pipelines.currentSink(), buffer); },
        [&] {
            int size = 0;
            return LcGetRawImageCapture(pipelines.camera(), buffer.data(), &size, 1000) == 0;
        },
        [&] { return PullMapCopy(pipelines.legacySink(), buffer); },
        [&] {
            std::memcpy(buffer.data(), source.data(), buffer.size());
            return true;
        },
    };
    int first = 0;
    for (auto _ : state) {
        bool ok = true;
        for (int i = 0; i < kReaders && ok; ++i) {
            const int reader = (first + i) % kReaders;
            const Clock::time_point start = Clock::now();
            ok = readers[reader]();
            micros[reader].push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
        }
        first = (first + 1) % kReaders;
        if (!ok) {
            state.SkipWithError("grab failed");
            break;
        }
    }
    for (int reader = 0; reader < kReaders; ++reader) {
        state.counters[kCounterNames[reader]] = Median(micros[reader]);
    }
}

BENCHMARK(BM_PairedGrab)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

// The console report, then per size the median time per frame of every reader and each grab's
// rate as a fraction of the bare appsink loop on its own pipeline (a) and of the plain memcpy (b).
// With repetitions, the medians of the runs.
class PairedReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((!single && !median) || run.error_occurred || run.iterations == 0) {
                continue;
            }
            std::vector<std::vector<double>>& figures = m_figures[run.run_name.args];
            figures.resize(kReaders);
            for (int reader = 0; reader < kReaders; ++reader) {
                figures[reader].push_back(run.counters.at(kCounterNames[reader]));
            }
            m_sizes.emplace(Pixels(run.run_name.args), run.run_name.args);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-10s %9s %9s %9s %9s %9s | %10s %10s | %10s %10s\n", "size", "GetImage",
                    "(a) cur", "Lc grab", "(a) Lc", "(b) copy", "GetImage/a", "Lc/a", "GetImage/b",
                    "Lc/b");
        std::printf("%-10s %49s |\n", "", "median us per frame");
        for (const auto& entry : m_sizes) {
            std::vector<std::vector<double>>& figures = m_figures[entry.second];
            double us[kReaders];
            for (int reader = 0; reader < kReaders; ++reader) {
                us[reader] = Median(figures[reader]);
            }
            // Rates relative to a reference: the reference's time over the reader's.
            std::printf("%-10s %9.1f %9.1f %9.1f %9.1f %9.1f | %10.3f %10.3f | %10.3f %10.3f\n",
                        entry.second.c_str(), us[kGetImage], us[kBareCurrent], us[kLegacy],
                        us[kBareLegacy], us[kMemcpy], Ratio(us[kBareCurrent], us[kGetImage]),
                        Ratio(us[kBareLegacy], us[kLegacy]), Ratio(us[kMemcpy], us[kGetImage]),
                        Ratio(us[kMemcpy], us[kLegacy]));
        }
    }

private:
    // "640/480" gives 307200, to list the sizes in ascending order.
    static long Pixels(const std::string& args) {
        long width = 0;
        long height = 0;
        std::sscanf(args.c_str(), "%ld/%ld", &width, &height);
        return width * height;
    }
    static double Ratio(double reference, double value) {
        return value > 0 ? reference / value : 0.0;
    }

    std::map<std::string, std::vector<std::vector<double>>> m_figures;
    std::map<long, std::string> m_sizes;
};

}  // namespace

int main(int argc, char** argv) {
    testgst::RegisterTestElements();
    LxLogger::m_logger->set_level(spdlog::level::warn);
    LcSetLogLevel(LR_LOG_CRITICAL);  // releasing a never-opened handle logs an error
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    PairedReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
