// The main of every engine benchmark executable. Weak: a benchmark source
// that still brings its own main (BENCHMARK_MAIN) links and keeps it; the
// engine's own ones call RunEngineBenchmarks (see EngineBenchmarkMain.h).
#include "cmake/EngineBenchmarkMain.h"

__attribute__((weak)) int main(int argc, char** argv)
{
    return RunEngineBenchmarks(argc, argv);
}
