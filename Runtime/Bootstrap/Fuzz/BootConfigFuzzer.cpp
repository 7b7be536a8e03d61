// Feeds outside bytes to the boot options reader as "boot.config" and the
// command line would: the text up to the first zero byte is the file (a zero
// byte ends a file's text there), and each further zero-separated piece is
// one command-line parameter. Whatever the bytes: no fault, every option the
// engine declares reads as its type or its default, and a path option never
// resolves to a path that leaves the data folder.
#include "Runtime/Bootstrap/BootConfig.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    void Check(bool condition)
    {
        if (!condition)
            std::abort();
    }

    // Every option name the engine declares, in each value type.
    const char* const kOptionNames[] = {
        "job-worker-count", "max-num-loops-no-job-before-going-idle", "preload-manager-thread-stack-size",
        "wait-for-native-debugger", "wait-for-managed-debugger", "profiler-log-file",
        "profiler-enable-deep-profiling-support", "gfx-enable-gfx-jobs", "gfx-enable-native-gfx-jobs",
        "gfx-disable-mt-rendering", "force-gfx-jobs", "force-gfx-direct", "force-gfx-st", "force-gfx-mt",
        "gfx-jobs-sync", "video-allow-hw-acceleration", "xrsdk-pre-init-library", "headless", "",
    };

    void ReadEveryOption(BootConfig::Data& config)
    {
        for (const char* name : kOptionNames)
        {
            for (int index = 0; index < 3; ++index)
            {
                BootConfig::ParameterData<bool>(config, name, true)[index];
                BootConfig::ParameterData<int>(config, name, -1)[index];
                BootConfig::ParameterData<unsigned int>(config, name, 7u)[index];
                const char* text = BootConfig::ParameterData<const char*>(config, name, nullptr)[index];
                if (text != nullptr)
                    Check(std::strlen(text) < (size_t(1) << 24));
            }
            Check(config.HasKey(name) || config.GetValue(name, 0) == nullptr);
            char resolved[256];
            if (BootConfig::PathParameter(config, name).Resolve("/data", resolved, sizeof(resolved)))
            {
                Check(std::strncmp(resolved, "/data/", 6) == 0);
                Check(BootConfig::IsSafeRelativePath(resolved + 6));
                Check(std::strstr(resolved, "/../") == nullptr);
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    // The file's text, zero-terminated as the reader makes it, then the
    // parameters.
    const char* begin = reinterpret_cast<const char*>(bytes);
    const char* end = begin + size;
    const char* textEnd = static_cast<const char*>(std::memchr(begin, 0, size));
    if (textEnd == nullptr)
        textEnd = end;
    std::string text(begin, textEnd);
    std::vector<std::string> pieces;
    for (const char* p = textEnd; p < end && pieces.size() < 16;)
    {
        ++p;  // the zero byte before the piece
        const char* next = static_cast<const char*>(std::memchr(p, 0, size_t(end - p)));
        if (next == nullptr)
            next = end;
        pieces.emplace_back(p, next);
        p = next;
    }
    std::vector<const char*> parameters;
    for (const std::string& piece : pieces)
        parameters.push_back(piece.c_str());

    BootConfig::Data config;
    config.InitFromString(parameters.data(), int(parameters.size()), text.c_str());
    ReadEveryOption(config);
    for (const std::string& piece : pieces)
    {
        // A parameter that names a key leaves that key present.
        if (piece.size() >= 2 && piece[0] == '-' && !(piece[1] >= '0' && piece[1] <= '9'))
            Check(config.HasKey(piece.c_str() + 1));
    }
    // Reading again replaces everything that was there.
    config.InitFromString(nullptr, 0, "");
    Check(!config.HasKey("job-worker-count") && !config.HasKey(""));
    return 0;
}
