// The cost of storing one report in an error-report file that holds many small reports, most of which must go
// because the file is far above its size limit (a file grown by an older program or filled by a loop of faults).
// This runs inside the crash handler, so it must stay linear in the size of the file.
#include "crash/files/ReportStore.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace sigilbox::crash;

std::string FileWithReports(int count) {
    std::string file;
    for (int i = 0; i < count; ++i) {
        file.append(kReportBeginLine).append("\r\n");
        file.append("duplicate key      : K").append(std::to_string(i)).append("\r\n");
        file.append("count              : 1\r\n");
        file.append("exception message  : access violation at a small place\r\n");
        file.append(kReportEndLine).append("\r\n");
    }
    return file;
}

void StoreIntoCrowdedFile(benchmark::State& state) {
    const std::string file = FileWithReports(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        StoreResult result = StoreReport(file, "NEW", "exception message  : new\r\n", StoreMode::NewOccurrence, 100000);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(StoreIntoCrowdedFile)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
