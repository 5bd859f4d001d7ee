// The benchmark binaries' entry: Google Benchmark's own, plus the build the figures came from.
#include <benchmark/benchmark.h>

int main(int argc, char **argv) {
    benchmark::AddCustomContext("zo_build", ZO_BENCH_BUILD);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
