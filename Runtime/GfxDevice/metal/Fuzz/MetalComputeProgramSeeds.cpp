// Writes the compute-program fuzzer's seeds the way a compute shader asset
// stores a kernel: Metal source followed by the three group sizes.
#include "cmake/FuzzSeedWriter.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
std::vector<uint8_t> Kernel(const std::string& source, uint32_t x, uint32_t y, uint32_t z)
{
    std::vector<uint8_t> bytes(source.begin(), source.end());
    const uint32_t trailer[3] = {x, y, z};
    bytes.resize(bytes.size() + sizeof(trailer));
    std::memcpy(bytes.data() + source.size(), trailer, sizeof(trailer));
    return bytes;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    const std::string kernel = "#include <metal_stdlib>\nusing namespace metal;\n"
                               "kernel void computeMain(device uint* data [[buffer(0)]], uint id [[thread_position_in_grid]]) { data[id] = id; }\n";
    const std::string other = "kernel void otherMain(device uint* data [[buffer(0)]]) {}\n";
    bool ok = fuzzseeds::WriteSeed(argv[1], "seed0", Kernel(kernel, 8, 8, 1));
    ok = fuzzseeds::WriteSeed(argv[1], "seed1", Kernel(kernel, 32, 32, 2)) && ok;
    ok = fuzzseeds::WriteSeed(argv[1], "seed2", Kernel(other, 1, 1, 1)) && ok;
    return ok ? 0 : 1;
}
