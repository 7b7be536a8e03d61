/*
 * Loads a configuration file into one string and pulls typed values out of it by key. A look-up
 * goes through ValuesStart to find the offset just past the key, then a Scanner started there
 * converts what follows. List look-ups share one Scanner across their elements, so its position
 * and failure flag carry from one element to the next. No state is kept between calls: each
 * look-up searches the text from its start again, and true means the key was found, not that a
 * value parsed.
 */
#include "FaceCore/Base/FileIO.h"
#include "FaceCore/Base/Utilities.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace KalethSDK
{
    namespace
    {
        bool IsSpace(char c)
        {
            return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        }

        bool IsDigit(char c)
        {
            return c >= '0' && c <= '9';
        }

        // Reads values the way formatted stream input does (locale-free): once
        // an extraction fails, every later one leaves its output alone.
        class Scanner
        {
        public:
            // Holds a reference, so the text must outlive the scanner. A position past the end is
            // pulled back to the end, where a read finds nothing and fails.
            Scanner(const std::string& text, std::size_t position)
                : m_Text(text)
                , m_Pos(position < text.size() ? position : text.size())
            {
            }

            // Measures the longest decimal number by hand and converts only that stretch, so "inf"
            // and "nan" are not numbers here. "-.5e2x" gives -50 and leaves the position at "x".
            void read(float& value)
            {
                if (m_Failed)
                    return;
                skipSpace();
                const std::size_t start = m_Pos;
                std::size_t p = m_Pos;
                if (p < m_Text.size() && (m_Text[p] == '+' || m_Text[p] == '-'))
                    ++p;
                std::size_t digits = 0;
                while (p < m_Text.size() && IsDigit(m_Text[p]))
                    ++p, ++digits;
                if (p < m_Text.size() && m_Text[p] == '.')
                {
                    ++p;
                    while (p < m_Text.size() && IsDigit(m_Text[p]))
                        ++p, ++digits;
                }
                if (digits == 0)
                {
                    fail(value);
                    return;
                }
                // The exponent counts only when a digit follows it. In "1.5e+x" the number ends
                // after 1.5, and the next read begins at "e+x".
                if (p < m_Text.size() && (m_Text[p] == 'e' || m_Text[p] == 'E'))
                {
                    std::size_t q = p + 1;
                    if (q < m_Text.size() && (m_Text[q] == '+' || m_Text[q] == '-'))
                        ++q;
                    if (q < m_Text.size() && IsDigit(m_Text[q]))
                    {
                        while (q < m_Text.size() && IsDigit(m_Text[q]))
                            ++q;
                        p = q;
                    }
                }
                // std::from_chars takes a leading minus but not a plus, so the plus is stepped
                // over.
                const char* first = m_Text.data() + start;
                if (*first == '+')
                    ++first;
                float parsed = 0.0f;
                const auto result = std::from_chars(first, m_Text.data() + p, parsed);
                // Moved on even if the conversion failed; a number out of float range, such as
                // 1e99, stores 0 and stops the scanner.
                m_Pos = p;
                if (result.ec != std::errc())
                {
                    fail(value);
                    return;
                }
                value = parsed;
            }

            void read(std::uint32_t& value)
            {
                if (m_Failed)
                    return;
                skipSpace();
                std::size_t p = m_Pos;
                bool negative = false;
                if (p < m_Text.size() && (m_Text[p] == '+' || m_Text[p] == '-'))
                    negative = m_Text[p++] == '-';
                std::uint64_t magnitude = 0;
                bool overflow = false;
                const std::size_t digitsStart = p;
                for (; p < m_Text.size() && IsDigit(m_Text[p]); ++p)
                {
                    // Clamping at 4294967295 after each digit keeps the next step at no more than
                    // 42949672959, well within 64 bits, however long the run of digits is.
                    magnitude = magnitude * 10 + static_cast<std::uint64_t>(m_Text[p] - '0');
                    if (magnitude > std::numeric_limits<std::uint32_t>::max())
                    {
                        overflow = true;
                        magnitude = std::numeric_limits<std::uint32_t>::max();
                    }
                }
                m_Pos = p;
                if (p == digitsStart)
                {
                    fail(value);
                    return;
                }
                if (overflow)
                {
                    // As formatted input does: the largest value, and stop.
                    value = std::numeric_limits<std::uint32_t>::max();
                    m_Failed = true;
                    return;
                }
                // A minus sign wraps, as unsigned formatted input does.
                value = negative ? static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(magnitude))
                                 : static_cast<std::uint32_t>(magnitude);
            }

            // New lines count as white space, so the word may come from a later line than the key.
            void read(std::string& word)
            {
                if (m_Failed)
                    return;
                skipSpace();
                if (m_Pos >= m_Text.size())
                {
                    m_Failed = true;
                    return;
                }
                const std::size_t start = m_Pos;
                while (m_Pos < m_Text.size() && !IsSpace(m_Text[m_Pos]))
                    ++m_Pos;
                word.assign(m_Text, start, m_Pos - start);
            }

        private:
            template <typename T>
            void fail(T& value)
            {
                value = T(0);
                m_Failed = true;
            }

            void skipSpace()
            {
                while (m_Pos < m_Text.size() && IsSpace(m_Text[m_Pos]))
                    ++m_Pos;
            }

            const std::string& m_Text;
            std::size_t m_Pos;
            bool m_Failed = false;
        };

        // Where the values of the key start, or npos when the key is absent.
        std::size_t ValuesStart(const std::string& text, const std::string& key)
        {
            if (key.empty())
                return 0;
            // For "camera_focus 3.5" the key is found at 0 and is 12 characters long, so reading
            // starts at 12, on the space that the scanner skips.
            const std::size_t found = text.find(key);
            return found == std::string::npos ? found : found + key.size();
        }

        // CV_IS_MAT also rejects a header without data, and the type test covers both depth and
        // channel count. More than one column is accepted, as only column 0 gets written.
        bool IsColumnOf(const CvMat* list, int type)
        {
            return list != nullptr && CV_IS_MAT(list) && CV_MAT_TYPE(list->type) == type && list->rows >= 0 &&
                   list->cols >= 1;
        }

        // Reads the values after `key` into the rows of a one-column matrix
        // of `Element`s of `type`, each scanned as a `Scanned`; a value that
        // is missing leaves its row as it was.
        template <class Element, class Scanned>
        bool ReadColumn(const std::string& text, const std::string& key, CvMat* list, int type)
        {
            if (!IsColumnOf(list, type))
                return false;
            const std::size_t start = ValuesStart(text, key);
            if (start == std::string::npos)
                return false;
            Scanner scanner(text, start);
            for (int row = 0; row < list->rows; ++row)
            {
                Element& element = CV_MAT_ELEM(*list, Element, row, 0);
                // Preloading the element matters once the scanner has failed: the read then
                // returns without a store, and the old value is written back unchanged. A four-row
                // float list filled with -1 and read from "0.5 x 2" ends as 0.5, 0, -1, -1.
                Scanned value = static_cast<Scanned>(element);
                scanner.read(value);
                element = static_cast<Element>(value);
            }
            return true;
        }
    }

    // The two names are joined as they are, so directory must bring its own trailing separator;
    // null counts as empty. An empty file gives the same empty result as a failure, only without a
    // message.
    std::string FileIO::read_file(const std::string& fileName, const char* directory)
    {
        const std::string relative = std::string(directory != nullptr ? directory : "") + fileName;
        const std::string path = Utilities::appendPath(relative, Utilities::dataBundle());

        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
        {
            std::printf("Error opening file %s.\n", path.c_str());
            return std::string();
        }
        // Every byte is text here, 0xFF included.
        std::string text;
        char buffer[8192];
        bool tooLarge = false;
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        {
            // Tested before appending, so the text never grows past kMaxFileSize: a file of
            // exactly 4194304 bytes is accepted, one byte more is refused.
            if (text.size() + got > kMaxFileSize)
            {
                tooLarge = true;
                break;
            }
            text.append(buffer, got);
        }
        // The error state has to be taken before fclose, after which the stream may no longer be
        // used.
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (tooLarge)
        {
            std::printf("Error reading file %s: it is larger than %zu bytes.\n", path.c_str(), kMaxFileSize);
            return std::string();
        }
        if (failed)
        {
            std::printf("Error reading file %s.\n", path.c_str());
            return std::string();
        }
        return text;
    }

    // The Scanner overload takes std::uint32_t, so the value passes through a local of that type.
    // With the key absent the caller's default stays; with the key present but no number after it,
    // the default is replaced by 0.
    bool FileIO::read_setting(const std::string& text, const std::string& key, unsigned int& value)
    {
        const std::size_t start = ValuesStart(text, key);
        if (start == std::string::npos)
            return false;
        std::uint32_t parsed = value;
        Scanner(text, start).read(parsed);
        value = parsed;
        return true;
    }

    bool FileIO::read_setting(const std::string& text, const std::string& key, float& value)
    {
        const std::size_t start = ValuesStart(text, key);
        if (start == std::string::npos)
            return false;
        Scanner(text, start).read(value);
        return true;
    }

    bool FileIO::read_setting(const std::string& text, const std::string& key, std::string& value)
    {
        const std::size_t start = ValuesStart(text, key);
        if (start == std::string::npos)
            return false;
        Scanner(text, start).read(value);
        return true;
    }

    bool FileIO::read_settings_list_f32(const std::string& text, const std::string& key, CvMat* list)
    {
        return ReadColumn<float, float>(text, key, list, CV_32FC1);
    }

    bool FileIO::read_settings_list_iu32(const std::string& text, const std::string& key, CvMat* list)
    {
        // Stored as signed 32-bit elements, written as unsigned values.
        return ReadColumn<std::int32_t, std::uint32_t>(text, key, list, CV_32SC1);
    }

    bool FileIO::read_settings_list_string(const std::string& text, const std::string& key, int count,
                                           std::string* words)
    {
        // A null array is accepted for a count of zero or less, where the loop never runs and the
        // result tells only whether the key exists.
        if (count > 0 && words == nullptr)
            return false;
        const std::size_t start = ValuesStart(text, key);
        if (start == std::string::npos)
            return false;
        Scanner scanner(text, start);
        for (int i = 0; i < count; ++i)
            scanner.read(words[i]);
        return true;
    }
}
