#pragma once

#include <benchmark/benchmark.h>

// Runs the benchmarks the command line picks, then `summarise` prints what
// they measured side by side.
inline int runBenchmarks(int argc, char **argv, void (*summarise)())
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summarise();
    return 0;
}
