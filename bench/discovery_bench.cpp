// The first discovery of both interfaces on emulated Jetson boards of 1, 4, 16 and 64 MIPI
// sensors: the current interface's first LxDiscoverCameraDevices (the process-wide manager is
// dropped before each, so each one is a first discovery) and the legacy LcCreateLentaraCamDevice
// followed by LcGetVideoDeviceList. Every discovery gets a fresh board; building and removing the
// board is not timed, and neither are the pauses of the product-name reads (the library's waits
// are made instant).
//
// Discovery reads the media graph and looks every node up under /dev, so its cost should grow with
// the board and no faster: the report ends with a table of the median time per discovery and per
// sensor, and the per-sensor time at 64 sensors as a fraction of that at 4.
//
// Run under umockdev-wrapper: umockdev-wrapper build/bench/discovery_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BoardPresets.h"
#include "EmulatedBoard.h"
#include "InstantSleep.h"
#include <LentaraSDK/LentaraCamSDK.h>
#include <LentaraSDK/LentaraSDK.h>
#include "camera/manager/LxCameraManager.h"
#include "foundation/LxLogger.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSensorCounts[] = {1, 4, 16, 64};
constexpr int kDiscoveries = 5;  // fresh boards per figure

// ZEMS and ZEMI sensors in turn, each on its own I2C bus, as a carrier board with many modules.
std::vector<std::string> SensorNames(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const int bus = 10 + i;
        names.push_back(i % 2 == 0 ? "zems " + std::to_string(bus) + "-0048"
                                   : "zemi-ap1302 " + std::to_string(bus) + "-003c");
    }
    return names;
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One first discovery: the number of cameras it listed, and in `end` when the listing was done
// (what is left is cleaning up).
size_t CurrentDiscovery(Clock::time_point& end) {
    m_cameraManager.reset();
    std::vector<std::string> devices;
    LxDiscoverCameraDevices(devices);
    end = Clock::now();
    m_cameraManager.reset();
    return devices.size();
}

size_t LegacyDiscovery(Clock::time_point& end) {
    LentaraCam_t* camera = LcCreateLentaraCamDevice();
    std::vector<std::string> names;
    if (camera != nullptr) {
        LcGetVideoDeviceList(camera, names);
    }
    end = Clock::now();
    if (camera != nullptr) {
        LcReleaseLentaraCamDevice(camera);
    }
    return names.size();
}

// Times `discover` on a fresh board per iteration; the median goes to the counters.
void TimeFirstDiscoveries(benchmark::State& state, size_t (*discover)(Clock::time_point&)) {
    const int sensors = static_cast<int>(state.range(0));
    const board::Board description = board::JetsonBoard(SensorNames(sensors));
    std::vector<double> milliseconds;
    for (auto _ : state) {
        board::EmulatedBoard emulated(description);
        const Clock::time_point start = Clock::now();
        Clock::time_point end;
        const size_t found = discover(end);
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        milliseconds.push_back(seconds * 1e3);
        if (found != static_cast<size_t>(sensors)) {
            state.SkipWithError("discovery did not list every sensor");
            break;
        }
    }
    state.counters["ms_per_discovery"] = Median(milliseconds);
    state.counters["ms_per_sensor"] = Median(milliseconds) / sensors;
}

void BM_CurrentFirstDiscovery(benchmark::State& state) {
    TimeFirstDiscoveries(state, CurrentDiscovery);
}

void BM_LegacyFirstDiscovery(benchmark::State& state) {
    TimeFirstDiscoveries(state, LegacyDiscovery);
}

void SensorArguments(benchmark::internal::Benchmark* benchmark) {
    for (int count : kSensorCounts) {
        benchmark->Arg(count);
    }
    benchmark->Iterations(kDiscoveries)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_CurrentFirstDiscovery)->Apply(SensorArguments);
BENCHMARK(BM_LegacyFirstDiscovery)->Apply(SensorArguments);

// The console report, then the table of both interfaces by sensor count. With repetitions each
// figure is the median of the runs' medians.
class DiscoveryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) {
                continue;
            }
            const bool current = run.run_name.function_name == "BM_CurrentFirstDiscovery";
            Figures& figures = m_figures[std::stoi(run.run_name.args)];
            (current ? figures.current : figures.legacy)
                .push_back(run.counters.at("ms_per_discovery"));
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%8s | %14s %14s | %14s %14s\n", "sensors", "current ms", "per sensor",
                    "legacy ms", "per sensor");
        for (const auto& [sensors, figures] : m_figures) {
            const double current = Median(figures.current);
            const double legacy = Median(figures.legacy);
            std::printf("%8d | %14.2f %14.3f | %14.2f %14.3f\n", sensors, current,
                        current / sensors, legacy, legacy / sensors);
        }
        auto ratio = [this](std::vector<double> Figures::*series) {
            const auto four = m_figures.find(4);
            const auto sixtyFour = m_figures.find(64);
            if (four == m_figures.end() || sixtyFour == m_figures.end()) {
                return 0.0;
            }
            const double perSensorAtFour = Median(four->second.*series) / 4;
            return perSensorAtFour > 0 ? Median(sixtyFour->second.*series) / 64 / perSensorAtFour
                                       : 0.0;
        };
        std::printf("\nper sensor at 64 / per sensor at 4: current %.2f, legacy %.2f\n",
                    ratio(&Figures::current), ratio(&Figures::legacy));
    }

private:
    struct Figures {
        std::vector<double> current;
        std::vector<double> legacy;
    };
    std::map<int, Figures> m_figures;
};

}  // namespace

int main(int argc, char** argv) {
    // Sensors without a module behind them fail their product-name reads: errors, not findings.
    LxLogger::m_logger->set_level(spdlog::level::critical);
    LcSetLogLevel(LR_LOG_CRITICAL);
    // What is timed is discovery's own work, not the settling pauses of those reads.
    InstantSleep instant;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    DiscoveryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    m_cameraManager.reset();
    return 0;
}
