// Replays a fuzz target's corpus without libFuzzer, so every input that once
// found a fault keeps running as an ordinary test in the normal (gcc,
// sanitizer) build. Arguments are files or folders; a folder is read file by
// file in name order, its hidden files (a .gitkeep) left out. A missing path
// fails the run, so a renamed corpus folder is noticed instead of silently
// replaying nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace
{
bool replayFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "fuzz replay: cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A fresh allocation of exactly the input's size, as libFuzzer gives it,
    // so AddressSanitizer sees a read one past the end. Never null, not even
    // for an empty input (libFuzzer's isn't either): a target may pass it on
    // to memcpy with a size of 0.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    LLVMFuzzerTestOneInput(exact.get(), bytes.size());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    size_t replayed = 0;
    for (int i = 1; i < argc; ++i)
    {
        std::filesystem::path root(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(root, ec))
        {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
                if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& file : files)
            {
                if (!replayFile(file))
                    return 1;
                ++replayed;
            }
        }
        else if (std::filesystem::is_regular_file(root, ec))
        {
            if (!replayFile(root))
                return 1;
            ++replayed;
        }
        else
        {
            std::fprintf(stderr, "fuzz replay: no such corpus %s\n", root.c_str());
            return 1;
        }
    }
    std::printf("fuzz replay: %zu inputs, no fault\n", replayed);
    return 0;
}
