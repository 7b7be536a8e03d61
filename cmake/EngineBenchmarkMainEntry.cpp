// The main of every engine benchmark executable without OWN_MAIN.
#include "cmake/EngineBenchmarkMain.h"

int main(int argc, char** argv)
{
    return RunEngineBenchmarks(argc, argv);
}
