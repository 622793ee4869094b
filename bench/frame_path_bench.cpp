// The frame path of a grab: the streamer's GetImage on YUY2 frames from a non-live test source,
// beside (a) a bare appsink pull + map + memcpy loop on the same pipeline and (b) a memcpy of
// the same number of bytes. The source hands out one pre-filled block per frame without
// copying, so what is measured is the pull and the copy into the caller's buffer.
//
// Prints frames per second per size and the ratio of GetImage to (a), from separate loops and
// from a paired run that alternates the two on one pipeline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gst/app/gstappsink.h>

#include "foundation/LxLogger.h"
#include "TestElements.h"
#include "foundation/UVCCameraStreamerLinux.h"

namespace {

size_t FrameBytes(const benchmark::State& state) {
    return static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1)) * 2;
}

// A streaming UVC streamer whose camera is the non-live test source.
class StreamingPipeline {
public:
    explicit StreamingPipeline(benchmark::State& state) {
        // At most the appsink's two frames alive: the source makes the next frame when the
        // grab releases one, so a frame is always queued and no producer spins against the
        // grab (or has its frames dropped by the appsink).
        m_sources.Configure([](GstElement* source) {
            g_object_set(source, "is-live", FALSE, "max-outstanding", 3, nullptr);
        });
        LxFormat format;
        format.width = static_cast<uint16_t>(state.range(0));
        format.height = static_cast<uint16_t>(state.range(1));
        format.framerate = 30;
        format.format = LX_IMAGE_FORMAT::LX_IMAGE_FORMAT_YUY2;
        m_ok = m_streamer.SetFormat(format) == 0 && m_streamer.StartStreaming() == 0;
        if (!m_ok) {
            state.SkipWithError("pipeline did not start");
        }
    }
    ~StreamingPipeline() { m_streamer.StopStreaming(); }

    bool ok() const { return m_ok; }
    UVCCameraStreamerLinux& streamer() { return m_streamer; }
    GstAppSink* appsink() {
        return GST_APP_SINK(testgst::ElementByName(m_sources.pipeline(), "sink"));
    }

private:
    testgst::CameraSourceRedirect m_sources;
    UVCCameraStreamerLinux m_streamer{cameraInfo{}};
    bool m_ok = false;
};

// The caller's buffer, touched once so that page faults stay out of the loop.
std::vector<uint8_t> CallerBuffer(size_t bytes) {
    return std::vector<uint8_t>(bytes, 0x5A);
}

void BM_StreamerGetImage(benchmark::State& state) {
    StreamingPipeline pipeline(state);
    if (!pipeline.ok()) {
        return;
    }
    std::vector<uint8_t> buffer = CallerBuffer(FrameBytes(state));
    for (auto _ : state) {
        int size = 0;
        if (pipeline.streamer().GetImage(buffer.data(), &size, 1000) != 0) {
            state.SkipWithError("grab failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FrameBytes(state)));
}

// (a): what any appsink reader does, without the streamer's state check.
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

void BM_AppSinkPullMapCopy(benchmark::State& state) {
    StreamingPipeline pipeline(state);
    if (!pipeline.ok()) {
        return;
    }
    GstAppSink* appsink = pipeline.appsink();
    std::vector<uint8_t> buffer = CallerBuffer(FrameBytes(state));
    for (auto _ : state) {
        if (!PullMapCopy(appsink, buffer)) {
            state.SkipWithError("pull failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FrameBytes(state)));
}

// GetImage and (a) in turn, frame by frame, on one pipeline: each iteration times one grab of
// each. The medians of the per-frame times compare the two paths under the same conditions at
// the same moment, so a busy machine (where separate runs vary by more than the difference
// sought) and preempted frames do not decide the ratio.
void BM_PairedGrab(benchmark::State& state) {
    StreamingPipeline pipeline(state);
    if (!pipeline.ok()) {
        return;
    }
    GstAppSink* appsink = pipeline.appsink();
    std::vector<uint8_t> buffer = CallerBuffer(FrameBytes(state));
    std::vector<double> streamerMicros;
    std::vector<double> appsinkMicros;
    using Clock = std::chrono::steady_clock;
    auto timeGetImage = [&]() {
        int size = 0;
        const Clock::time_point start = Clock::now();
        const bool grabbed = pipeline.streamer().GetImage(buffer.data(), &size, 1000) == 0;
        streamerMicros.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        return grabbed;
    };
    auto timeAppSink = [&]() {
        const Clock::time_point start = Clock::now();
        const bool pulled = PullMapCopy(appsink, buffer);
        appsinkMicros.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        return pulled;
    };
    bool streamerFirst = true;
    for (auto _ : state) {
        // Each goes first every other time: the one right after a release meets the source
        // making the next frame.
        const bool ok =
            streamerFirst ? timeGetImage() && timeAppSink() : timeAppSink() && timeGetImage();
        streamerFirst = !streamerFirst;
        if (!ok) {
            state.SkipWithError("grab failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    auto median = [](std::vector<double>& values) {
        if (values.empty()) {
            return 0.0;
        }
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    state.counters["getimage_us"] = median(streamerMicros);
    state.counters["appsink_us"] = median(appsinkMicros);
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> source = CallerBuffer(FrameBytes(state));
    std::vector<uint8_t> buffer = CallerBuffer(FrameBytes(state));
    for (auto _ : state) {
        std::memcpy(buffer.data(), source.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FrameBytes(state)));
}

void Sizes(benchmark::internal::Benchmark* bench) {
    bench->Args({640, 480})->Args({1920, 1080})->Args({3840, 2160});
    bench->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
}

BENCHMARK(BM_StreamerGetImage)->Apply(Sizes);
BENCHMARK(BM_AppSinkPullMapCopy)->Apply(Sizes);
BENCHMARK(BM_Memcpy)->Apply(Sizes);
BENCHMARK(BM_PairedGrab)->Apply(Sizes);

// The console report, then per size: frames per second (wall clock) of the three loops and the
// ratio of GetImage to the bare appsink loop, then the paired run's median time per frame of
// both and their ratio in frames per second. With repetitions, medians.
class FrameRateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Single runs, or the median when only aggregates are reported.
            const bool single = run.run_type == Run::RT_Iteration;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((!single && !median) || run.error_occurred || run.iterations == 0) {
                continue;
            }
            const double frames = static_cast<double>(run.iterations);
            Figures& figures = m_figures[run.run_name.args][run.run_name.function_name];
            if (run.run_name.function_name == "BM_PairedGrab") {
                figures.pairedStreamer.push_back(run.counters.at("getimage_us"));
                figures.pairedAppsink.push_back(run.counters.at("appsink_us"));
            }
            figures.fps.push_back(frames / run.real_accumulated_time);
            m_sizes.emplace(Pixels(run.run_name.args), run.run_name.args);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-10s %13s %13s %13s %9s %12s %12s %9s\n", "size", "GetImage fps",
                    "appsink fps", "memcpy fps", "fps/(a)", "GetImage us", "appsink us", "paired");
        for (const auto& entry : m_sizes) {
            auto& byKind = m_figures[entry.second];
            const Figures& streamer = byKind["BM_StreamerGetImage"];
            const Figures& appsink = byKind["BM_AppSinkPullMapCopy"];
            const Figures& copy = byKind["BM_Memcpy"];
            const Figures& paired = byKind["BM_PairedGrab"];
            const double pairedStreamer = Median(paired.pairedStreamer);
            const double pairedAppsink = Median(paired.pairedAppsink);
            // The paired ratio is in frames per second too: (a)'s time over GetImage's.
            std::printf("%-10s %13.1f %13.1f %13.1f %9.3f %12.1f %12.1f %9.3f\n",
                        entry.second.c_str(), Median(streamer.fps), Median(appsink.fps),
                        Median(copy.fps), Ratio(Median(streamer.fps), Median(appsink.fps)),
                        pairedStreamer, pairedAppsink, Ratio(pairedAppsink, pairedStreamer));
        }
    }

private:
    struct Figures {
        std::vector<double> fps;
        std::vector<double> pairedStreamer;  // median per-frame time of GetImage, paired run
        std::vector<double> pairedAppsink;   // median per-frame time of (a), paired run
    };

    // "640/480" gives 307200, to list the sizes in ascending order.
    static long Pixels(const std::string& args) {
        long width = 0;
        long height = 0;
        std::sscanf(args.c_str(), "%ld/%ld", &width, &height);
        return width * height;
    }
    static double Median(std::vector<double> values) {
        if (values.empty()) {
            return 0;
        }
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
    static double Ratio(double value, double reference) {
        return reference > 0 ? value / reference : 0.0;
    }

    std::map<std::string, std::map<std::string, Figures>> m_figures;
    std::map<long, std::string> m_sizes;
};

}  // namespace

int main(int argc, char** argv) {
    testgst::RegisterTestElements();
    LxLogger::m_logger->set_level(spdlog::level::warn);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    FrameRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
