// Writes the option reader's seeds: argument lists as a host would pass
// them, zero-separated.
#include "cmake/FuzzSeedWriter.h"

#include <string>
#include <vector>

namespace
{
    // The zero goes between arguments and not after the last: "a", "b" becomes a, 0, b. An empty
    // argument survives as two zeros in a row, which the "empty-values" seed relies on.
    std::vector<uint8_t> Arguments(std::initializer_list<const char*> list)
    {
        std::vector<uint8_t> bytes;
        bool first = true;
        for (const char* argument : list)
        {
            if (!first)
                bytes.push_back(0);
            first = false;
            for (const char* c = argument; *c != '\0'; ++c)
                bytes.push_back(uint8_t(*c));
        }
        return bytes;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    bool ok = true;
    // WriteSeed stands left of the &&, so each seed is still written after an earlier one failed,
    // while ok stays false for the exit code.
    ok = fuzzseeds::WriteSeed(argv[1], "program-only", Arguments({"/var/app/Tavrin"})) && ok;
    ok = fuzzseeds::WriteSeed(argv[1], "batch-headless", Arguments({"/var/app/Tavrin", "-batchMode", "-nographics", "-headless"})) && ok;
    // "-x" occurs twice, so that its values have to be gathered from two positions.
    ok = fuzzseeds::WriteSeed(argv[1], "values", Arguments({"app", "-x", "1", "-2", "-", "b", "-y", "3", "-x", "4"})) && ok;
    ok = fuzzseeds::WriteSeed(argv[1], "stack-traces",
                              Arguments({"app", "-stackTraceLogType", "Full", "-forceFullStacktrace", "Error", "Log", "Nope"})) && ok;
    ok = fuzzseeds::WriteSeed(argv[1], "empty-values", Arguments({"app", "-logfile", "", "x", "-runTests", "-automated"})) && ok;
    return ok ? 0 : 1;
}
