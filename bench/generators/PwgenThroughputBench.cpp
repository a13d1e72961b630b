// Throughput of sigilbox-gen against `pwgen -s`: 200,000 ten-character passwords from letters and digits (62
// characters, repeats allowed, as pwgen -s draws them), each program started as a child and its whole output read.
// Each iteration runs both, one after the other, so a change of the machine's load falls on both alike; the
// counters give the two times and their ratio. Without pwgen on PATH the benchmark is skipped with a note.
//   bench_pwgen_throughput [--benchmark_repetitions=N]    SIGILBOX_GEN=path picks another sigilbox-gen
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr char kPasswords[] = "200000";

// Runs `command`, reads all of its output and returns the seconds it took; negative when it failed.
double SecondsToRead(const std::string& command, std::size_t& bytes) {
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char chunk[1 << 16];
    bytes = 0;
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        bytes += got;
    }
    const int status = pclose(pipe);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return status == 0 ? elapsed.count() : -1;
}

std::string SigilboxGenPath() {
    const char* chosen = std::getenv("SIGILBOX_GEN");
    return chosen != nullptr ? chosen : SIGILBOX_GEN_PATH;
}

void BM_TenCharLettersAndDigitsAgainstPwgen(benchmark::State& state) {
    if (std::system("command -v pwgen >/dev/null 2>&1") != 0) {
        state.SkipWithError("pwgen is not installed (apt-get install pwgen)");
        return;
    }
    const std::string ours =
        SigilboxGenPath() + " --count " + kPasswords + " --length 10 --classes uld --zero --similar --repeat";
    const std::string theirs = std::string("pwgen -s -c -n -1 10 ") + kPasswords;
    double oursTotal = 0;
    double theirsTotal = 0;
    for (auto _ : state) {
        std::size_t oursBytes = 0;
        std::size_t theirsBytes = 0;
        const double a = SecondsToRead(ours, oursBytes);
        const double b = SecondsToRead(theirs, theirsBytes);
        if (a < 0 || b < 0 || oursBytes != theirsBytes) {
            state.SkipWithError("a generator failed or their outputs differ in size");
            return;
        }
        oursTotal += a;
        theirsTotal += b;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["sigilbox_ms"] = 1000 * oursTotal / iterations;
    state.counters["pwgen_ms"] = 1000 * theirsTotal / iterations;
    state.counters["pwgen_per_sigilbox"] = theirsTotal / oursTotal;
}

BENCHMARK(BM_TenCharLettersAndDigitsAgainstPwgen)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
