/*
 * Keeps boot options as a linked list of keys, each with an ordered list of values, and fills it
 * from text and then from command-line parameters. InitFromFile reads the bytes and hands them to
 * InitFromString, which empties the store, splits the text into lines and ends with
 * SetFromParameters, so parameters win over the text. Typed reads go through GetValue and a
 * ParameterParser, while PathParameter::Resolve first checks the form of the path. The store takes
 * no lock, so options must not change while another thread reads them.
 */
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Allocator/MemoryMacros.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
    bool IsBlank(char c) { return c == ' ' || c == '\t'; }
    bool IsLineBreak(char c) { return c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    // The terminator counts as a delimiter, so a scan for the end of a line also stops at the end
    // of the text.
    bool IsValueDelimiter(char c) { return c == '\0' || IsLineBreak(c); }
    // Folds ASCII letters only; bytes outside that range must match exactly.
    char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

    bool EqualsIgnoreCase(const char* a, size_t aLength, const char* b, size_t bLength)
    {
        if (aLength != bLength)
            return false;
        for (size_t i = 0; i < aLength; ++i)
            if (ToLowerAscii(a[i]) != ToLowerAscii(b[i]))
                return false;
        return true;
    }

    bool EqualsIgnoreCase(const char* a, const char* b)
    {
        return EqualsIgnoreCase(a, std::strlen(a), b, std::strlen(b));
    }

    // The largest file read into a stack buffer; larger ones go to temp memory.
    const size_t kStackBufferSize = 1999;
}

namespace BootConfig
{
    // Takes a length because InitFromString passes spans of its text that have no terminator of
    // their own.
    Data::KeyEntry* Data::FindKey(const char* key, size_t keyLength) const
    {
        for (KeyEntry* e = m_Head; e != nullptr; e = e->next)
            if (EqualsIgnoreCase(e->key, std::strlen(e->key), key, keyLength))
                return e;
        return nullptr;
    }

    Data::KeyEntry* Data::FindOrAddKey(const char* key, size_t keyLength)
    {
        if (KeyEntry* existing = FindKey(key, keyLength))
            return existing;
        // KeyEntry already holds one byte of key, which pays for the terminator, so a three-letter
        // key needs only three bytes more.
        KeyEntry* entry = static_cast<KeyEntry*>(std::malloc(sizeof(KeyEntry) + keyLength));
        if (entry == nullptr)
            return nullptr;
        entry->next = nullptr;
        entry->values = nullptr;
        std::memcpy(entry->key, key, keyLength);
        entry->key[keyLength] = '\0';
        // Walking the address of each link lets an empty list and a full one be extended by the
        // same assignment.
        KeyEntry** tail = &m_Head;
        while (*tail != nullptr)
            tail = &(*tail)->next;
        *tail = entry;
        return entry;
    }

    // Adds at the tail because GetValue counts values in the order they were added. If memory runs
    // out the value is dropped and the key stays, which then reads like a bare key.
    void Data::AppendValue(KeyEntry* entry, const char* value, size_t valueLength)
    {
        ValueNode* node = static_cast<ValueNode*>(std::malloc(sizeof(ValueNode) + valueLength));
        if (node == nullptr)
            return;
        node->next = nullptr;
        std::memcpy(node->text, value, valueLength);
        node->text[valueLength] = '\0';
        ValueNode** tail = &entry->values;
        while (*tail != nullptr)
            tail = &(*tail)->next;
        *tail = node;
    }

    void Data::FreeValues(KeyEntry* entry)
    {
        ValueNode* v = entry->values;
        while (v != nullptr)
        {
            // The link has to be read before the node that holds it is freed.
            ValueNode* next = v->next;
            std::free(v);
            v = next;
        }
        entry->values = nullptr;
    }

    void Data::Append(const char* key, size_t keyLength, const char* value, size_t valueLength)
    {
        if (key == nullptr)
            return;
        KeyEntry* entry = FindOrAddKey(key, keyLength);
        if (entry != nullptr && value != nullptr)
            AppendValue(entry, value, valueLength);
    }

    void Data::Append(const char* key, const char* value)
    {
        if (key == nullptr)
            return;
        Append(key, std::strlen(key), value, value ? std::strlen(value) : 0);
    }

    // The old values are freed before the new one is copied, so value must not point into this
    // key's own list, as a pointer from GetValue would.
    void Data::Set(const char* key, size_t keyLength, const char* value, size_t valueLength)
    {
        if (key == nullptr)
            return;
        KeyEntry* entry = FindOrAddKey(key, keyLength);
        if (entry == nullptr)
            return;
        FreeValues(entry);
        if (value != nullptr)
            AppendValue(entry, value, valueLength);
    }

    void Data::Set(const char* key, const char* value)
    {
        if (key == nullptr)
            return;
        Set(key, std::strlen(key), value, value ? std::strlen(value) : 0);
    }

    bool Data::HasKey(const char* key) const
    {
        return key != nullptr && FindKey(key, std::strlen(key)) != nullptr;
    }

    // The returned text belongs to the store and lasts until the key is Set again or the store is
    // emptied. Null can mean an absent key, a bare key or an index past the last value; HasKey
    // tells the first from the others.
    const char* Data::GetValue(const char* key, int index) const
    {
        if (key == nullptr || index < 0)
            return nullptr;
        KeyEntry* entry = FindKey(key, std::strlen(key));
        if (entry == nullptr)
            return nullptr;
        ValueNode* v = entry->values;
        for (int i = 0; v != nullptr && i < index; ++i)
            v = v->next;
        return v ? v->text : nullptr;
    }

    void Data::RemoveAll()
    {
        KeyEntry* e = m_Head;
        while (e != nullptr)
        {
            KeyEntry* next = e->next;
            FreeValues(e);
            std::free(e);
            e = next;
        }
        m_Head = nullptr;
    }

    void Data::InitFromString(const char* const* parameters, int count, const char* text)
    {
        // Everything held so far is freed here, so neither text nor parameters may point into this
        // store.
        RemoveAll();
        const char* p = text ? text : "";
        for (;;)
        {
            // Skipping line breaks along with blanks disposes of empty lines, indentation and the
            // second half of a CRLF pair.
            while (IsBlank(*p) || IsLineBreak(*p))
                ++p;
            if (*p == '\0')
                break;

            const char* keyStart = p;
            // Only the first "=" splits the line: "k = a = b c" gives the key "k" and the value "a
            // = b c". A line that starts with "=" gives the empty key.
            while (*p != '=' && !IsValueDelimiter(*p))
                ++p;
            const char* keyEnd = p;
            while (keyEnd > keyStart && IsBlank(keyEnd[-1]))
                --keyEnd;

            if (*p != '=')
            {
                // A key line without "=" is a bare key: present, with no
                // value. It must not take the following line as its value.
                Append(keyStart, size_t(keyEnd - keyStart), nullptr, 0);
                // Stepping past the terminator would send the next scan beyond the text.
                if (*p == '\0')
                    break;
                ++p;
                continue;
            }

            ++p;  // the "="
            // Line breaks are not skipped here, so "a=" keeps an empty value instead of taking the
            // next line.
            while (IsBlank(*p))
                ++p;
            const char* valueStart = p;
            while (!IsValueDelimiter(*p))
                ++p;
            const char* valueEnd = p;
            while (valueEnd > valueStart && IsBlank(valueEnd[-1]))
                --valueEnd;
            Append(keyStart, size_t(keyEnd - keyStart), valueStart, size_t(valueEnd - valueStart));
            if (*p == '\0')
                break;
            ++p;
        }
        // Must come after the text, because a parameter key replaces the values stored under it so
        // far.
        SetFromParameters(*this, parameters, count);
    }

    bool Data::InitFromFile(const char* const* parameters, int count, const char* path)
    {
        if (path == nullptr)
            return false;
        FILE* file = std::fopen(path, "rb");
        if (file == nullptr)
            return false;
        long length = -1;
        if (std::fseek(file, 0, SEEK_END) == 0)
            length = std::ftell(file);
        if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        {
            // A file whose length cannot be taken is treated like one that
            // cannot be opened.
            std::fclose(file);
            return false;
        }

        char stackBuffer[kStackBufferSize];
        char* buffer = stackBuffer;
        size_t size = size_t(length);
        // The extra byte is for the terminator: 1998 bytes of text still fit the stack buffer,
        // 1999 go to temp memory.
        if (size + 1 > kStackBufferSize)
        {
            buffer = static_cast<char*>(ZELTO_MALLOC_NULL(kMemTempAlloc, size + 1));
            if (buffer == nullptr)
            {
                std::fclose(file);
                return false;
            }
        }
        // The terminator goes after the bytes really read; got cannot exceed size, so it stays
        // inside the buffer.
        size_t got = std::fread(buffer, 1, size, file);
        std::fclose(file);
        buffer[got] = '\0';  // a zero byte inside the file also ends the text
        InitFromString(parameters, count, buffer);
        if (buffer != stackBuffer)
            ZELTO_FREE(kMemTempAlloc, buffer);
        return true;
    }

    // A function-local static is built on first use, so static ParameterData objects in other
    // source files can take its address whatever the order of static initialisation. They keep
    // that pointer, which is why Init empties this object and does not replace it.
    Data& GetGlobalConfig()
    {
        // Emptied by its destructor at process exit.
        static Data s_Global;
        return s_Global;
    }

    void Init(const char* const* parameters, int count)
    {
        Data& config = GetGlobalConfig();
        config.RemoveAll();
        SetFromParameters(config, parameters, count);
    }

    bool InitFromFileFormatted(const char* const* parameters, int count, const char* pathFormat, ...)
    {
        char path[4096];
        va_list args;
        va_start(args, pathFormat);
        int n = std::vsnprintf(path, sizeof(path), pathFormat, args);
        va_end(args);
        // A result of 4096 or more means the path was cut short; opening the shortened name could
        // reach a different file.
        if (n < 0 || size_t(n) >= sizeof(path))
            return false;
        return GetGlobalConfig().InitFromFile(parameters, count, path);
    }

    void SetFromParameters(Data& config, const char* const* parameters, int count)
    {
        if (parameters == nullptr)
            return;
        // Values that come before the first key are added to the empty key.
        const char* currentKey = "";
        for (int i = 0; i < count; ++i)
        {
            const char* parameter = parameters[i];
            if (parameter == nullptr)
                continue;
            // The second character is read only after a "-", so an empty parameter is not read
            // past its terminator. A digit there makes the parameter a value: "-5" is a number,
            // "-headless" a key.
            unsigned char second = static_cast<unsigned char>(parameter[0] == '-' ? parameter[1] : '\0');
            if (parameter[0] == '-' && second != '\0' && !(second >= '0' && second <= '9'))
            {
                currentKey = parameter + 1;
                // Drops the values from the text, and also those from an earlier use of the same
                // key on the command line. The values that follow are then appended one by one.
                config.Set(currentKey, nullptr);
            }
            else
            {
                config.Append(currentKey, parameter);
            }
        }
    }

    bool HasKey(const char* key) { return GetGlobalConfig().HasKey(key); }

    bool ParameterParser<bool>::Parse(const char* value, bool defaultValue)
    {
        // ParameterData calls this only when the key is present, so a null value does not mean an
        // absent option: naming a switch is enough to turn it on.
        if (value == nullptr || value[0] == '\0')
            return true;
        static const char* const kTrue[] = { "true", "yes", "1", "on" };
        static const char* const kFalse[] = { "false", "no", "0", "off" };
        for (const char* word : kTrue)
            if (EqualsIgnoreCase(value, word))
                return true;
        for (const char* word : kFalse)
            if (EqualsIgnoreCase(value, word))
                return false;
        return defaultValue;
    }

    int ParameterParser<int>::Parse(const char* value, int defaultValue)
    {
        int result;
        // sscanf skips leading white space and stops at the first character that does not fit, so
        // "12abc" gives 12. For "abc" or empty text nothing is converted, result stays unset and
        // the default is returned.
        if (value != nullptr && std::sscanf(value, "%d", &result) == 1)
            return result;
        return defaultValue;
    }

    unsigned int ParameterParser<unsigned int>::Parse(const char* value, unsigned int defaultValue)
    {
        unsigned int result;
        if (value != nullptr && std::sscanf(value, "%u", &result) == 1)
            return result;
        return defaultValue;
    }

    const char* ParameterParser<const char*>::Parse(const char* value, const char*)
    {
        // The default is not used here: ParameterData returns it for an absent key, while a bare
        // key reads as null.
        return value;
    }

    bool IsSafeRelativePath(const char* path)
    {
        if (path == nullptr || path[0] == '\0' || path[0] == '/' || path[0] == '\\')
            return false;
        const char* p = path;
        while (*p != '\0')
        {
            const char* start = p;
            // Both slashes separate components on every platform, so a ".." between backslashes is
            // found too.
            while (*p != '\0' && *p != '/' && *p != '\\')
                ++p;
            size_t length = size_t(p - start);
            if (length == 0)
                return false;
            // The lengths are compared so that only the exact names "." and ".." are refused;
            // "..a" is an ordinary name.
            if ((length == 1 && start[0] == '.') || (length == 2 && start[0] == '.' && start[1] == '.'))
                return false;
            // Without the inner check "dir/" would be accepted, since the outer loop ends at the
            // terminator before it sees an empty component.
            if (*p != '\0')
            {
                ++p;
                if (*p == '\0')
                    return false;  // trailing separator: names a folder, not a file
            }
        }
        return true;
    }

    bool PathParameter::Resolve(const char* dataFolder, char* out, size_t outSize) const
    {
        if (dataFolder == nullptr || out == nullptr || outSize == 0)
            return false;
        // Only the first value counts. An absent or bare key gives null, which the path check
        // refuses; out is not written in that case.
        const char* value = m_Config->GetValue(m_Name, 0);
        if (!IsSafeRelativePath(value))
            return false;
        int n = std::snprintf(out, outSize, "%s/%s", dataFolder, value);
        if (n < 0 || size_t(n) >= outSize)
        {
            // Clears the shortened path, so a caller that ignores the result does not use it as a
            // file name.
            out[0] = '\0';
            return false;
        }
        return true;
    }
}
