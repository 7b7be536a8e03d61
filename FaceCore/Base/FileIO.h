#pragma once
// The reader behind the tracker configuration files. A file is loaded whole
// into one text; each look-up finds the key at its first occurrence anywhere
// in that text (a plain substring search, so also inside a longer word or a
// comment) and reads the value or values that follow it after white space.
// There are no sections, comments or quoting.
//
// A value that does not parse stores 0 into a numeric output and ends the
// look-up: the remaining elements of the same list keep what they held. A
// word at the end of the text leaves its output unchanged. Either way the
// look-up reports the key as found.

#include <opencv2/core/core_c.h>

#include <cstddef>
#include <string>

namespace KalethSDK
{
    class FileIO
    {
    public:
        // Configuration files are small; a file larger than this is refused
        // (with a message) rather than read in part.
        static constexpr std::size_t kMaxFileSize = 4u << 20;

        // The whole file `directory` + `fileName`, resolved inside the data
        // bundle. Empty (after a message on standard output) when the file
        // cannot be opened, read, or is too large.
        static std::string read_file(const std::string& fileName, const char* directory);

        static bool read_setting(const std::string& text, const std::string& key, unsigned int& value);
        static bool read_setting(const std::string& text, const std::string& key, float& value);
        static bool read_setting(const std::string& text, const std::string& key, std::string& value);

        // As many values as the matrix has rows, into column 0. The matrix
        // must be single-channel 32-bit float (resp. 32-bit signed int);
        // false for a null or wrongly typed matrix.
        static bool read_settings_list_f32(const std::string& text, const std::string& key, CvMat* list);
        static bool read_settings_list_iu32(const std::string& text, const std::string& key, CvMat* list);

        // `count` words into `words[0 .. count-1]`.
        static bool read_settings_list_string(const std::string& text, const std::string& key, int count,
                                              std::string* words);
    };
}
