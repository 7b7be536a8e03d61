#include "FaceCore/NeuralNet/Config.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace Qett
{
    namespace
    {
        // The names are written once as an enumerator list and cut into entries,
        // each ending at its first '=', blank, tab or newline.
        const std::array<std::string, 4>& BackendNames()
        {
            static const std::array<std::string, 4> names = [] {
                std::array<std::string, 4> out;
                const std::string text = "TF_CPU = 1,TF_GPU,AUTO,UNDEFINED,";
                size_t start = 0;
                for (size_t i = 0; i < out.size(); ++i)
                {
                    const size_t comma = text.find(',', start);
                    std::string entry = text.substr(start, comma - start);
                    out[i] = entry.substr(0, entry.find_first_of("= \t\n"));
                    start = comma + 1;
                }
                return out;
            }();
            return names;
        }
        [[maybe_unused]] const bool kNamesPrepared = !BackendNames().empty();
    }

    bool EBackendFromString(const char* text, EBackend& out)
    {
        if (text == nullptr)
            return false;
        const auto& names = BackendNames();
        for (size_t i = 0; i < names.size(); ++i)
        {
            if (names[i] == text)
            {
                out = EBackend(i + 1);
                return true;
            }
        }
        return false;
    }

    const char* EBackendToString(EBackend backend)
    {
        const int value = int(backend);
        if (value < 1 || value > 4)
            return nullptr;
        return BackendNames()[size_t(value - 1)].c_str();
    }

    EBackend EBackendFromIntegral(int value)
    {
        if (value < 1 || value > 4)
            throw std::runtime_error("EBackend::_from_integral: invalid argument");
        return EBackend(value);
    }

    Config& GetGlobalConfig()
    {
        static Config config;
        return config;
    }
    namespace
    {
        [[maybe_unused]] Config& kGlobalConfigBuilt = GetGlobalConfig();
    }

    bool Config::Read(const char* path)
    {
        std::ifstream file(path != nullptr ? path : "");
        if (path == nullptr || !file.is_open())
        {
            std::printf("Qettie: Missing config file named %s\n", path != nullptr ? path : "(null)");
            std::fflush(stdout);
            return false;
        }
        std::string folder = path;
        std::replace(folder.begin(), folder.end(), '\\', '/');
        const size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);

        std::string key, value;
        while (file >> key && file >> value)
        {
            if (key == "ThreadCount")
                ThreadCount = std::atoi(value.c_str());
            else if (key == "EBackend")
            {
                EBackend parsed = EBackend::AUTO;
                if (!EBackendFromString(value.c_str(), parsed))
                {
                    std::printf("Qettie: Unsupported backend name: %s\n", value.c_str());
                    parsed = EBackend::AUTO;
                }
                backend = parsed == EBackend::UNDEFINED ? EBackend::AUTO : parsed;
            }
            else if (key == "DataPath")
                DataPath = folder + (value == "." ? std::string() : value);
            else
                std::printf("Qettie: Unsupported config key named: %s\n", key.c_str());
        }
        std::fflush(stdout);
        return true;
    }
}
