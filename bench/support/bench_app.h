#pragma once

// Benchmarks run against the real libraries; Qt needs an application object for fonts and images.
// LUMARET_BENCH_MAIN() replaces BENCHMARK_MAIN() in every Google Benchmark program here.
namespace lumaret::bench {
int runBenchmarks(int argc, char **argv);
}

#define LUMARET_BENCH_MAIN() \
    int main(int argc, char **argv) { return lumaret::bench::runBenchmarks(argc, argv); }
