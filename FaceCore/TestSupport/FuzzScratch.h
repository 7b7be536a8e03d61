#pragma once
// For the face core's fuzz targets: its readers take paths, so every input
// goes to a file in a scratch folder of this process (made on first use,
// removed at exit). One thread, like the fuzzer that calls it.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace FaceCoreFuzzing
{
    inline const std::string& ScratchFolder()
    {
        // Never destroyed: the removal at exit still needs the name.
        static const std::string* folder = [] {
            const std::filesystem::path path =
                std::filesystem::temp_directory_path() / ("tavrin-fuzz-" + std::to_string(::getpid()));
            std::filesystem::create_directories(path);
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(ScratchFolder(), ignored);
            });
            return new std::string(path.string());
        }();
        return *folder;
    }

    // <scratch>/<name>, holding exactly the given bytes.
    inline std::string WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size)
    {
        const std::string path = ScratchFolder() + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            std::abort(); // a harness that cannot write its input tests nothing
        if (size > 0 && std::fwrite(data, 1, size, file) != size)
            std::abort();
        std::fclose(file);
        return path;
    }
}
