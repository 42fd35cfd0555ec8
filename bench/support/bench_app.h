#pragma once

#include <functional>

// Benchmarks run against the real libraries; Qt needs an application object for fonts and images.
// LUMARET_BENCH_MAIN() replaces BENCHMARK_MAIN() in every Google Benchmark program here.
namespace lumaret::bench {
int runBenchmarks(int argc, char **argv);
// Runs `cleanup` after the benchmarks, while the application object still exists (last added, first
// run): what holds windows or widgets must go before it does.
void onShutdown(std::function<void()> cleanup);
}

#define LUMARET_BENCH_MAIN() \
    int main(int argc, char **argv) { return lumaret::bench::runBenchmarks(argc, argv); }
