// The frame path of a grab, on YUY2 frames from a non-live test source: the current streamer's
// GetImage and the legacy LcGetRawImageCapture, each on its own pipeline of the same shape
// (source, caps, appsink) and the same source, beside (a) a bare appsink pull + map + memcpy loop
// on a pipeline of the same interface of its own and (b) a plain memcpy of the same number of
// bytes. The source hands out one pre-filled block per frame without copying, so what is
// measured is the pull and the copy into the caller's buffer. A second bare loop like (a), on a
// third current pipeline, is the control: the ratio of the two identical readers (A/A) shows how
// far the machine alone moves a ratio.
//
// Every reader has a pipeline to itself, as an application's one reader of a camera has: readers
// sharing one appsink take turns at its queue, and the wait for the source to refill it falls
// on whichever reader comes next, not on the one whose release let the source go on. Each grab
// and its bare loop (a) trade their two pipelines at random from frame to frame: two pipelines
// of one shape still differ in where their frames lie in memory, by up to a tenth of a grab's
// time at the largest size, which a fixed pairing would charge to one of them.
//
// On a shared machine separate loops swing with its load by more than the differences sought, so
// every figure comes from one run that takes all readers frame by frame, in an order shuffled
// anew for every frame: which reader follows which (and finds the caches and cores as the one
// before left them) then falls on every reader alike. The frames are counted in rounds of a
// fixed time (a round of a few dozen frames is over within a scheduler slice, so one preemption
// decides it); each round gives each grab's rate as a fraction of (a) and of (b), and the report
// prints each ratio's median, minimum and maximum over the rounds beside every reader's median
// time per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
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

// The pipelines of the readers, each its own, all streaming from the non-live test source.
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
        m_currentSinks[0] = AppSinkOf(m_sources.source());
        m_ok = m_ok && m_bare.SetFormat(format) == 0 && m_bare.StartStreaming() == 0;
        m_currentSinks[1] = AppSinkOf(m_sources.source());
        m_ok = m_ok && m_control.SetFormat(format) == 0 && m_control.StartStreaming() == 0;
        m_controlSink = AppSinkOf(m_sources.source());
        m_ok = m_ok && m_currentSinks[0] != nullptr && m_currentSinks[1] != nullptr &&
               m_controlSink != nullptr;

        LrFormat legacyFormat;
        legacyFormat.width = width;
        legacyFormat.height = height;
        legacyFormat.framerate = 30;
        legacyFormat.format = LR_IMAGE_FORMAT_YUY2;
        m_camera = LcCreateLentaraCamDevice();
        m_bareCamera = LcCreateLentaraCamDevice();
        m_ok = m_ok && m_camera != nullptr && LcSetCaptureFormat(m_camera, legacyFormat) == 0;
        m_ok =
            m_ok && m_bareCamera != nullptr && LcSetCaptureFormat(m_bareCamera, legacyFormat) == 0;
        if (m_ok) {
            m_legacySinks[0] = GST_APP_SINK(m_camera->appsink);
            m_legacySinks[1] = GST_APP_SINK(m_bareCamera->appsink);
        }
        if (!m_ok) {
            state.SkipWithError("pipelines did not start");
        }
    }
    ~StreamingPipelines() {
        m_streamer.StopStreaming();
        m_bare.StopStreaming();
        m_control.StopStreaming();
        for (LentaraCam_t* camera : {m_camera, m_bareCamera}) {
            if (camera != nullptr) {
                LcGstClose(camera);
                LcReleaseLentaraCamDevice(camera);
            }
        }
    }

    bool ok() const { return m_ok; }
    // Each grab and its bare loop read two pipelines of the same shape, and trade them at
    // random from frame to frame (`which` is the grab's: 0 or 1; the bare loop reads the other):
    // where a pipeline's frames and queue happen to lie in memory then weighs on both alike.
    UVCCameraStreamerLinux& streamer(int which) { return which == 0 ? m_streamer : m_bare; }
    GstAppSink* currentSink(int which) { return m_currentSinks[which]; }
    LentaraCam_t* camera(int which) { return which == 0 ? m_camera : m_bareCamera; }
    GstAppSink* legacySink(int which) { return m_legacySinks[which]; }
    GstAppSink* controlSink() { return m_controlSink; }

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
    UVCCameraStreamerLinux m_bare{cameraInfo{}};
    UVCCameraStreamerLinux m_control{cameraInfo{}};
    LentaraCam_t* m_camera = nullptr;
    LentaraCam_t* m_bareCamera = nullptr;
    GstAppSink* m_currentSinks[2] = {nullptr, nullptr};
    GstAppSink* m_controlSink = nullptr;
    GstAppSink* m_legacySinks[2] = {nullptr, nullptr};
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
enum Reader { kGetImage, kBareCurrent, kLegacy, kBareLegacy, kMemcpy, kBareControl, kReaders };
const char* const kCounterNames[kReaders] = {"getimage_us",       "appsink_us", "legacy_us",
                                             "appsink_legacy_us", "memcpy_us",  "appsink_aa_us"};

// The ratios reported: each grab's rate relative to a reference, the reference's time over the
// grab's.
struct RatioOf {
    const char* name;
    Reader reference;
    Reader reader;
};
const RatioOf kRatios[] = {{"getimage_per_a", kBareCurrent, kGetImage},
                           {"legacy_per_a", kBareLegacy, kLegacy},
                           {"getimage_per_b", kMemcpy, kGetImage},
                           {"legacy_per_b", kMemcpy, kLegacy},
                           {"a_per_a", kBareCurrent, kBareControl}};
constexpr int kRatioCount = sizeof(kRatios) / sizeof(kRatios[0]);
// The length of a round: many scheduler slices, so that a round's median is the machine's over
// that time and not one preemption's; short enough for a good number of rounds in a run.
constexpr std::chrono::milliseconds kRoundTime(250);
// The time each size runs for: some twenty rounds.
constexpr double kRunSeconds = 5.0;

double Ratio(double reference, double value) {
    return value > 0 ? reference / value : 0.0;
}

// Every iteration times one frame of each reader, in an order shuffled for that iteration (with
// a fixed seed, so runs are alike). The medians of the per-frame times compare the paths under
// the same conditions at the same moments.
void BM_PairedGrab(benchmark::State& state) {
    StreamingPipelines pipelines(state);
    if (!pipelines.ok()) {
        return;
    }
    std::vector<uint8_t> buffer(FrameBytes(state), 0x5A);  // touched: no page faults in the loop
    const std::vector<uint8_t> source(FrameBytes(state), 0xA5);
    std::vector<double> micros[kReaders];
    std::vector<double> round[kReaders];
    std::vector<double> ratios[kRatioCount];
    // The pipeline each grab reads this iteration (its bare loop reads the other).
    int current = 0;
    int legacy = 0;
    const std::function<bool()> readers[kReaders] = {
        [&] {
            int size = 0;
            return pipelines.streamer(current).GetImage(buffer.data(), &size, 1000) == 0;
        },
        [&] { return PullMapCopy(pipelines.currentSink(1 - current), buffer); },
        [&] {
            int size = 0;
            return LcGetRawImageCapture(pipelines.camera(legacy), buffer.data(), &size, 1000) == 0;
        },
        [&] { return PullMapCopy(pipelines.legacySink(1 - legacy), buffer); },
        [&] {
            std::memcpy(buffer.data(), source.data(), buffer.size());
            return true;
        },
        [&] { return PullMapCopy(pipelines.controlSink(), buffer); },
    };
    std::mt19937 random(20261216);
    int order[kReaders];
    for (int reader = 0; reader < kReaders; ++reader) {
        order[reader] = reader;
    }
    Clock::time_point roundStart = Clock::now();
    std::bernoulli_distribution coin;
    for (auto _ : state) {
        std::shuffle(std::begin(order), std::end(order), random);
        current = coin(random) ? 1 : 0;
        legacy = coin(random) ? 1 : 0;
        bool ok = true;
        for (int i = 0; i < kReaders && ok; ++i) {
            const int reader = order[i];
            const Clock::time_point start = Clock::now();
            ok = readers[reader]();
            const double us =
                std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            micros[reader].push_back(us);
            round[reader].push_back(us);
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
        }
        if (!ok) {
            state.SkipWithError("grab failed");
            break;
        }
        if (Clock::now() - roundStart >= kRoundTime) {
            roundStart = Clock::now();
            double medians[kReaders];
            for (int reader = 0; reader < kReaders; ++reader) {
                medians[reader] = Median(round[reader]);
                round[reader].clear();
            }
            for (int r = 0; r < kRatioCount; ++r) {
                ratios[r].push_back(
                    Ratio(medians[kRatios[r].reference], medians[kRatios[r].reader]));
            }
        }
    }
    for (int reader = 0; reader < kReaders; ++reader) {
        state.counters[kCounterNames[reader]] = Median(micros[reader]);
    }
    state.counters["rounds"] = static_cast<double>(ratios[0].size());
    for (int r = 0; r < kRatioCount; ++r) {
        const std::vector<double>& values = ratios[r];
        const bool any = !values.empty();
        const std::string name = kRatios[r].name;
        state.counters[name + "_med"] = Median(values);
        state.counters[name + "_min"] = any ? *std::min_element(values.begin(), values.end()) : 0;
        state.counters[name + "_max"] = any ? *std::max_element(values.begin(), values.end()) : 0;
    }
}

BENCHMARK(BM_PairedGrab)
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(kRunSeconds);

// The console report, then per size the median time per frame of every reader and each grab's
// rate as a fraction of the bare appsink loop on its own pipeline (a) and of the plain memcpy (b),
// and the control's (the bare loop on the second pipeline as a fraction of (a)), as the median
// over the rounds with the smallest and largest round beside it. With repetitions:
// the medians of the runs' medians, the smallest minimum and the largest maximum.
class PairedReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) {
                continue;
            }
            Figures& figures = m_figures[run.run_name.args];
            for (int reader = 0; reader < kReaders; ++reader) {
                figures.us[reader].push_back(run.counters.at(kCounterNames[reader]));
            }
            for (int r = 0; r < kRatioCount; ++r) {
                const std::string name = kRatios[r].name;
                figures.median[r].push_back(run.counters.at(name + "_med"));
                figures.minimum[r].push_back(run.counters.at(name + "_min"));
                figures.maximum[r].push_back(run.counters.at(name + "_max"));
            }
            figures.rounds += run.counters.at("rounds");
            m_sizes.emplace(Pixels(run.run_name.args), run.run_name.args);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-10s %9s %9s %9s %9s %9s %9s %7s\n", "size", "GetImage", "(a) cur",
                    "Lc grab", "(a) Lc", "(b) copy", "(a') A/A", "rounds");
        std::printf("%-10s %59s\n", "", "median us per frame");
        for (const auto& entry : m_sizes) {
            Figures& figures = m_figures[entry.second];
            std::printf("%-10s", entry.second.c_str());
            for (int reader = 0; reader < kReaders; ++reader) {
                std::printf(" %9.1f", Median(figures.us[reader]));
            }
            std::printf(" %7.0f\n", figures.rounds);
        }
        std::printf("\n%-10s", "size");
        for (const char* name : {"GetImage/a", "Lc/a", "GetImage/b", "Lc/b", "A/A: a'/a"}) {
            std::printf(" | %-22s", name);
        }
        std::printf("\n%-10s", "");
        for (int r = 0; r < kRatioCount; ++r) {
            std::printf(" | %-22s", "median [min, max]");
        }
        std::printf("\n");
        for (const auto& entry : m_sizes) {
            Figures& figures = m_figures[entry.second];
            std::printf("%-10s", entry.second.c_str());
            for (int r = 0; r < kRatioCount; ++r) {
                const std::vector<double>& minimum = figures.minimum[r];
                const std::vector<double>& maximum = figures.maximum[r];
                std::printf(" | %6.3f [%5.3f, %5.3f]", Median(figures.median[r]),
                            *std::min_element(minimum.begin(), minimum.end()),
                            *std::max_element(maximum.begin(), maximum.end()));
            }
            std::printf("\n");
        }
    }

private:
    struct Figures {
        std::vector<double> us[kReaders];
        std::vector<double> median[kRatioCount];
        std::vector<double> minimum[kRatioCount];
        std::vector<double> maximum[kRatioCount];
        double rounds = 0;
    };

    // "640/480" gives 307200, to list the sizes in ascending order.
    static long Pixels(const std::string& args) {
        long width = 0;
        long height = 0;
        std::sscanf(args.c_str(), "%ld/%ld", &width, &height);
        return width * height;
    }

    std::map<std::string, Figures> m_figures;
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
