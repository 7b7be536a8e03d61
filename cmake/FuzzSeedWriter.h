#pragma once
// For the seed writers of fuzz targets (tavrin_fuzz_target's SEED_WRITER):
// a program that makes the target's seed corpus with our own writers at
// build time, so no generated binary file is committed. It is run with the
// folder to fill as its only argument and returns non-zero on failure.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fuzzseeds
{
    inline bool WriteSeed(const char* folder, const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = std::string(folder) + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
        {
            std::fprintf(stderr, "seed writer: cannot write %s\n", path.c_str());
            return false;
        }
        const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        return std::fclose(file) == 0 && written;
    }
}
