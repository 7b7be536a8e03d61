#pragma once
// A folder under /tmp made once per process ("/tmp/<prefix>-XXXXXX") and
// removed with everything in it when the process exits normally (exit or a
// return from main): the scratch space of fuzz targets whose inputs must be
// files. A fuzz run or its replay in the suite then leaves nothing behind.
//
// The first call makes the folder and fixes the prefix for the process;
// make that call from one thread. Aborts when no folder can be made (a
// target without its files tests nothing).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport
{
inline const std::string& ProcessScratchFolder(const char* prefix)
{
    // Never destroyed, so the exit handler can still read it.
    static const std::string* const folder = [prefix] {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return new std::string(pattern);
    }();
    static const bool removedAtExit = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(*folder, ignored);
    }) == 0;
    (void)removedAtExit;
    return *folder;
}
} // namespace testsupport
