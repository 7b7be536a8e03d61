#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace NeuralNetTesting
{
    class TempFolder
    {
    public:
        TempFolder()
        {
            char pattern[] = "/tmp/neuralnet-test-XXXXXX";
            const char* made = mkdtemp(pattern);
            path = made != nullptr ? made : "/tmp";
        }
        ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
        std::string File(const std::string& name) const { return path + "/" + name; }
        std::string Write(const std::string& name, const std::string& text) const
        {
            std::ofstream(File(name)) << text;
            return File(name);
        }
        std::string path;
    };

    // The folder of the running test executable (where the build puts the
    // plug-in's Frameworks folder and the stand-in plug-ins).
    inline std::string ExecutableFolder()
    {
        char buffer[4096];
        const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        std::string exe(buffer, n > 0 ? size_t(n) : 0);
        return exe.substr(0, exe.rfind('/'));
    }
}
