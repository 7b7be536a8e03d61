#pragma once
// A fresh folder under the system's temporary directory, removed with
// everything in it when the test ends.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace KalethSDK::Testing
{
    class TempFolder
    {
    public:
        TempFolder()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-face-XXXXXX").string();
            if (char* made = ::mkdtemp(pattern.data()))
                m_Path = made;
        }
        ~TempFolder()
        {
            std::error_code ignored;
            if (!m_Path.empty())
                std::filesystem::remove_all(m_Path, ignored);
        }
        TempFolder(const TempFolder&) = delete;
        TempFolder& operator=(const TempFolder&) = delete;

        const std::string& path() const { return m_Path; }
        std::string file(const std::string& relative) const { return m_Path + "/" + relative; }

        // Writes the bytes as given (no line-ending translation); creates the
        // folders on the way.
        std::string write(const std::string& relative, const std::string& content) const
        {
            const std::string full = file(relative);
            std::filesystem::create_directories(std::filesystem::path(full).parent_path());
            std::ofstream out(full, std::ios::binary | std::ios::trunc);
            out << content;
            return full;
        }

    private:
        std::string m_Path;
    };
}
