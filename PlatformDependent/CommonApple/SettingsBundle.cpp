/*
 * Turns Settings bundle pages into specifiers, gathers their default values, and writes specifiers
 * back as a page. ReadDefaults starts at the Root page and Walk follows child panes from there,
 * loading each file with ReadFile and handing its bytes to ParsePage. ParsePage lets PlistReader
 * build a whole PlistValue tree and takes entries from it only once the document has been
 * accepted. WritePage emits the form that ParsePage reads, so a change to one side usually needs
 * its match on the other. Limits on bytes, nesting, values and pages bound the work.
 */
#include "PlatformDependent/CommonApple/SettingsBundle.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace settingsbundle
{
    namespace
    {
        // Applied while a file is being read and again in ParsePage, which can also be given bytes
        // that came from no file. A page of exactly this size still passes.
        const size_t kMaxPageBytes = 4 * 1024 * 1024;
        // The reader recurses once per nesting level, so this bounds its stack. The root value has
        // depth 1; a value at depth 64 is read, one at depth 65 refuses the page.
        const int kMaxDepth = 64;
        // Counts all values of one page together, containers included but dictionary keys not.
        const size_t kMaxValues = 65536;
        // Counts the page names tried, including those whose file could not be read or parsed.
        const size_t kMaxPages = 256;

        // A property-list value, as far as a page needs one.
        struct PlistValue
        {
            enum Kind { kDict, kArray, kString, kInteger, kReal, kBool, kOther };
            // Also the kind of data and date elements, which are read but carry nothing a page
            // needs.
            Kind kind = kOther;
            std::string text;
            int64_t integer = 0;
            double real = 0.0;
            bool boolean = false;
            // A dictionary's keys and values side by side (a vector of pairs
            // would need the value type complete here).
            std::vector<std::string> keys;
            // Entry i belongs to keys[i]. The reader appends to both only after key and value have
            // been read, so the two keep the same length.
            std::vector<PlistValue> values;
            std::vector<PlistValue> array;

            // With duplicate keys the first one wins. The result points into this value and lasts
            // only as long as the vector is left unchanged. A value that is no dictionary has no
            // keys and gives null.
            const PlistValue* Find(const char* key) const
            {
                for (size_t i = 0; i < keys.size(); ++i)
                    if (keys[i] == key)
                        return &values[i];
                return nullptr;
            }
        };

        // A recursive-descent reader of the XML property-list form. Every
        // step checks the end of the input; any surprise refuses the page.
        class PlistReader
        {
        public:
            // Borrows the bytes, which must outlive the reader. They need no terminating zero, as
            // each read is checked against m_End.
            PlistReader(const char* data, size_t size) : m_At(data), m_End(data + size) {}

            bool ReadDocument(PlistValue& root)
            {
                SkipMisc();
                std::string name;
                bool empty = false;
                if (!ReadOpenTag(name, empty))
                    return false;
                // The value may sit inside a plist element or be the root element itself. In the
                // second case its opening tag is already consumed, hence the entry point that
                // takes the tag's name.
                if (name == "plist")
                {
                    // A self-closed plist element holds no value to read.
                    if (empty)
                        return false;
                    SkipMisc();
                    if (!ReadValue(root, 1))
                        return false;
                    SkipMisc();
                    if (!ReadCloseTag("plist"))
                        return false;
                }
                else if (!ReadValueAfterTag(name, empty, root, 1))
                    return false;
                SkipMisc();
                // Anything but white space, comments and the like after the root refuses the
                // document.
                return m_At == m_End;
            }

        private:
            bool Starts(const char* text) const
            {
                // The length test comes first so that the comparison stays inside the input. The
                // cursor does not move.
                const size_t n = std::strlen(text);
                return size_t(m_End - m_At) >= n && std::memcmp(m_At, text, n) == 0;
            }
            static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
            void SkipSpace()
            {
                while (m_At < m_End && IsSpace(*m_At))
                    ++m_At;
            }
            // Skips until after `terminator`; false when it never comes.
            bool SkipPast(const char* terminator)
            {
                const size_t n = std::strlen(terminator);
                for (; size_t(m_End - m_At) >= n; ++m_At)
                    if (std::memcmp(m_At, terminator, n) == 0)
                    {
                        m_At += n;
                        return true;
                    }
                // Moving to the end makes a following tag read fail, so SkipMisc can simply return
                // without reporting the unfinished construct.
                m_At = m_End;
                return false;
            }
            // White space, the XML declaration, processing instructions,
            // comments and the document type.
            void SkipMisc()
            {
                // Loops because these constructs may follow each other in any order and number,
                // with white space between them.
                for (;;)
                {
                    SkipSpace();
                    if (Starts("<?"))
                    {
                        if (!SkipPast("?>"))
                            return;
                    }
                    else if (Starts("<!--"))
                    {
                        if (!SkipPast("-->"))
                            return;
                    }
                    else if (Starts("<!DOCTYPE"))
                    {
                        if (!SkipPast(">"))
                            return;
                    }
                    else
                        return;
                }
            }
            // "<name attributes...>" or "<name .../>".
            bool ReadOpenTag(std::string& name, bool& empty)
            {
                if (m_At >= m_End || *m_At != '<')
                    return false;
                ++m_At;
                const char* start = m_At;
                while (m_At < m_End && (std::isalnum(static_cast<unsigned char>(*m_At)) || *m_At == '_' || *m_At == '-'))
                    ++m_At;
                // A closing tag ends up here, because '/' is not a name character. The dictionary
                // and array loops therefore look for their closing tag before they read the next
                // opening one.
                if (m_At == start)
                    return false;
                name.assign(start, m_At);
                // Attributes are skipped; a quoted value may hold '>'.
                char quote = 0;
                // While a quote is open only the same quote character ends it, so a '>' or the
                // other quote inside an attribute value does not end the tag.
                for (; m_At < m_End; ++m_At)
                {
                    if (quote != 0)
                    {
                        if (*m_At == quote)
                            quote = 0;
                    }
                    else if (*m_At == '"' || *m_At == '\'')
                        quote = *m_At;
                    else if (*m_At == '>')
                    {
                        // The slash must stand directly before the '>'. One inside a quoted
                        // attribute is not mistaken for it, since the closing quote then comes in
                        // between.
                        empty = m_At > start && m_At[-1] == '/';
                        ++m_At;
                        return true;
                    }
                }
                return false;
            }
            bool ReadCloseTag(const char* name)
            {
                if (!Starts("</"))
                    return false;
                m_At += 2;
                const size_t n = std::strlen(name);
                if (size_t(m_End - m_At) < n || std::memcmp(m_At, name, n) != 0)
                    return false;
                m_At += n;
                SkipSpace();
                // The name was compared only as a prefix, so this is also what refuses a longer
                // name: after matching "integer" in "integers" the cursor stands on the 's'.
                if (m_At >= m_End || *m_At != '>')
                    return false;
                ++m_At;
                return true;
            }
            static bool AppendUtf8(uint32_t code, std::string& out)
            {
                // Zero, surrogate halves and codes beyond the Unicode range have no place in the
                // text and refuse the page.
                if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    return false;
                if (code < 0x80)
                    out += char(code);
                else if (code < 0x800)
                {
                    // Code 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
                    out += char(0xC0 | (code >> 6));
                    out += char(0x80 | (code & 0x3F));
                }
                else if (code < 0x10000)
                {
                    // Code 0x20AC gives the bytes 0xE2 0x82 0xAC.
                    out += char(0xE0 | (code >> 12));
                    out += char(0x80 | ((code >> 6) & 0x3F));
                    out += char(0x80 | (code & 0x3F));
                }
                else
                {
                    // Code 0x1F600 gives the bytes 0xF0 0x9F 0x98 0x80.
                    out += char(0xF0 | (code >> 18));
                    out += char(0x80 | ((code >> 12) & 0x3F));
                    out += char(0x80 | ((code >> 6) & 0x3F));
                    out += char(0x80 | (code & 0x3F));
                }
                return true;
            }
            // Character data up to the next '<', entities decoded.
            bool ReadText(std::string& out)
            {
                out.clear();
                while (m_At < m_End && *m_At != '<')
                {
                    if (*m_At != '&')
                    {
                        out += *m_At++;
                        continue;
                    }
                    // The search covers at most 12 bytes from the '&' on, which leaves 10 between
                    // it and the semicolon: just enough for "#x" and eight digits. A stray '&'
                    // thus fails quickly instead of scanning the rest of the page.
                    const char* semicolon = static_cast<const char*>(std::memchr(m_At, ';', size_t(std::min<ptrdiff_t>(m_End - m_At, 12))));
                    if (semicolon == nullptr)
                        return false;
                    const std::string entity(m_At + 1, semicolon);
                    m_At = semicolon + 1;
                    if (entity == "amp") out += '&';
                    else if (entity == "lt") out += '<';
                    else if (entity == "gt") out += '>';
                    else if (entity == "quot") out += '"';
                    else if (entity == "apos") out += '\'';
                    else if (entity.size() >= 2 && entity[0] == '#')
                    {
                        // Only a lower-case 'x' marks hexadecimal. With "#X41" the decimal
                        // conversion stops at the 'X' and the page is refused.
                        const bool hex = entity[1] == 'x';
                        const std::string digits = entity.substr(hex ? 2 : 1);
                        // Eight hexadecimal digits reach at most 0xFFFFFFFF, so the narrowing to
                        // 32 bits below cannot turn a code that is too large into a valid one.
                        if (digits.empty() || digits.size() > 8)
                            return false;
                        char* end = nullptr;
                        const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
                        if (*end != '\0' || !AppendUtf8(uint32_t(code), out))
                            return false;
                    }
                    else
                        return false;
                }
                return true;
            }
            bool ReadTextElement(const char* name, bool empty, std::string& text)
            {
                text.clear();
                // A self-closed element has empty text and no closing tag to look for. Otherwise
                // the text stops at the first '<', which must begin the closing tag, so a comment
                // or nested element inside the text refuses the page.
                return empty || (ReadText(text) && ReadCloseTag(name));
            }
            bool ReadValue(PlistValue& value, int depth)
            {
                std::string name;
                bool empty = false;
                return ReadOpenTag(name, empty) && ReadValueAfterTag(name, empty, value, depth);
            }
            bool ReadValueAfterTag(const std::string& name, bool empty, PlistValue& value, int depth)
            {
                // Every value passes through here, nested or not, so this one test enforces both
                // limits.
                if (depth > kMaxDepth || ++m_Values > kMaxValues)
                    return false;
                if (name == "dict")
                {
                    value.kind = PlistValue::kDict;
                    if (empty)
                        return true;
                    for (;;)
                    {
                        SkipMisc();
                        if (Starts("</"))
                            return ReadCloseTag("dict");
                        std::string tag;
                        bool keyEmpty = false;
                        std::string key;
                        // A dictionary must alternate keys and values; any other element where a
                        // key is due refuses the page.
                        if (!ReadOpenTag(tag, keyEmpty) || tag != "key" || !ReadTextElement("key", keyEmpty, key))
                            return false;
                        SkipMisc();
                        PlistValue entry;
                        // A key without a value fails here, because the dictionary's closing tag
                        // is no opening tag.
                        if (!ReadValue(entry, depth + 1))
                            return false;
                        value.keys.push_back(std::move(key));
                        value.values.push_back(std::move(entry));
                    }
                }
                if (name == "array")
                {
                    value.kind = PlistValue::kArray;
                    if (empty)
                        return true;
                    for (;;)
                    {
                        // Done before each element so that comments between elements, or before
                        // the closing tag, are passed over.
                        SkipMisc();
                        if (Starts("</"))
                            return ReadCloseTag("array");
                        PlistValue element;
                        if (!ReadValue(element, depth + 1))
                            return false;
                        value.array.push_back(std::move(element));
                    }
                }
                if (name == "true" || name == "false")
                {
                    value.kind = PlistValue::kBool;
                    value.boolean = name == "true";
                    // Accepts the self-closed form and an open and close pair with nothing between
                    // them.
                    return empty || ReadCloseTag(name.c_str());
                }
                if (name == "string" || name == "data" || name == "date")
                {
                    // Data and date text is still consumed, so such elements do not refuse a page.
                    // Their kind makes ParsePage treat them as unusable.
                    value.kind = name == "string" ? PlistValue::kString : PlistValue::kOther;
                    return ReadTextElement(name.c_str(), empty, value.text);
                }
                if (name == "integer")
                {
                    std::string text;
                    if (!ReadTextElement("integer", empty, text) || text.empty())
                        return false;
                    // Overflow is reported through errno alone, and a success does not reset it,
                    // so a stale error would refuse a good number. With it cleared,
                    // 9223372036854775807 is read and 9223372036854775808 is refused.
                    errno = 0;
                    char* end = nullptr;
                    const long long parsed = std::strtoll(text.c_str(), &end, 10);
                    // The conversion has to use the text up to its end, so "3x" is refused rather
                    // than read as 3.
                    if (errno != 0 || end == text.c_str() || *end != '\0')
                        return false;
                    value.kind = PlistValue::kInteger;
                    value.integer = parsed;
                    return true;
                }
                if (name == "real")
                {
                    std::string text;
                    if (!ReadTextElement("real", empty, text) || text.empty())
                        return false;
                    char* end = nullptr;
                    // Range errors are not checked here: "1e999" is accepted as infinity. The
                    // conversion also takes the words for infinity and not-a-number, which
                    // WritePage prints for such values.
                    const double parsed = std::strtod(text.c_str(), &end);
                    if (end == text.c_str() || *end != '\0')
                        return false;
                    value.kind = PlistValue::kReal;
                    value.real = parsed;
                    return true;
                }
                // An unknown element refuses the whole page, as the reader has no way to step over
                // it.
                return false;
            }

            const char* m_At;
            const char* m_End;
            // Runs over the whole document and is never reset, so one reader serves one document.
            size_t m_Values = 0;
        };

        bool ReadFile(const std::string& path, std::string& out)
        {
            // The handle closes the file on every return path; for a null pointer the closer is
            // not called.
            std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
            if (!file)
                return false;
            out.clear();
            char buffer[16384];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof(buffer), file.get())) > 0)
            {
                out.append(buffer, n);
                // Tested after each block, so an oversized file is given up at most one buffer
                // past the limit instead of being loaded whole.
                if (out.size() > kMaxPageBytes)
                    return false;
            }
            // A zero-length read means either the end or an error, and only the error flag tells
            // them apart.
            return std::ferror(file.get()) == 0;
        }

        bool IsDirectory(const std::string& path)
        {
            struct stat info;
            return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }

        // A resource name inside the bundle: no folders, no way out of it.
        bool IsPlainName(const std::string& name)
        {
            // The name becomes part of a path: a slash or a dot name could lead to another folder,
            // and an embedded zero would cut the path short before its extension.
            return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
                   name.find('\0') == std::string::npos;
        }

        void Walk(const std::string& settingsFolder, const std::string& page, std::set<std::string>& visited,
                  std::map<std::string, foundation::PreferenceValue>& defaults)
        {
            // The name is recorded before the file is read, so panes that name each other in a
            // circle end here and a page that failed is not tried twice. The test for a plain name
            // comes first, so refused names do not use up the page limit.
            if (!IsPlainName(page) || visited.size() >= kMaxPages || !visited.insert(page).second)
                return;
            std::string bytes;
            std::vector<Specifier> specifiers;
            // A page that cannot be read or parsed contributes nothing, while defaults already
            // gathered from other pages stay.
            if (!ReadFile(settingsFolder + "/" + page + ".plist", bytes) || !ParsePage(bytes.data(), bytes.size(), specifiers))
                return;
            for (const Specifier& specifier : specifiers)
            {
                // Later assignments win, in depth-first order. If Root sets a key to 1, then names
                // a child that sets it to 2, the result is 2, unless a Root entry after that pane
                // sets it again.
                if (specifier.hasKey && specifier.hasDefault)
                    defaults[specifier.key] = specifier.defaultValue;
                if (specifier.type == "PSChildPaneSpecifier" && !specifier.file.empty())
                    Walk(settingsFolder, specifier.file, visited, defaults);
            }
        }

        // Quotes stay as they are because the result is placed in element text, never in an
        // attribute. Working by bytes is enough for UTF-8, whose multi-byte characters contain
        // none of the three escaped bytes.
        std::string Escaped(const std::string& text)
        {
            std::string out;
            for (char c : text)
            {
                switch (c)
                {
                    case '&': out += "&amp;"; break;
                    case '<': out += "&lt;"; break;
                    case '>': out += "&gt;"; break;
                    default: out += c; break;
                }
            }
            return out;
        }
    }

    bool ParsePage(const char* data, size_t size, std::vector<Specifier>& out)
    {
        // Null data is refused even with a size of zero.
        if (data == nullptr || size > kMaxPageBytes)
            return false;
        PlistValue root;
        PlistReader reader(data, size);
        if (!reader.ReadDocument(root) || root.kind != PlistValue::kDict)
            return false;
        const PlistValue* list = root.Find("PreferenceSpecifiers");
        // A well-formed page without a usable list is accepted as a page with no entries, and the
        // caller's vector stays as it was.
        if (list == nullptr || list->kind != PlistValue::kArray)
            return true;
        std::vector<Specifier> read;
        for (const PlistValue& entry : list->array)
        {
            // An element of the wrong kind is passed over without refusing the page, so the
            // entries around it are kept.
            if (entry.kind != PlistValue::kDict)
                continue;
            Specifier specifier;
            // Here and for the fields below, a value that is not a string counts as absent and the
            // entry is still kept.
            if (const PlistValue* type = entry.Find("Type"); type != nullptr && type->kind == PlistValue::kString)
                specifier.type = type->text;
            if (const PlistValue* key = entry.Find("Key"); key != nullptr && key->kind == PlistValue::kString)
            {
                specifier.key = key->text;
                specifier.hasKey = true;
            }
            if (const PlistValue* file = entry.Find("File"); file != nullptr && file->kind == PlistValue::kString)
                specifier.file = file->text;
            if (const PlistValue* value = entry.Find("DefaultValue"))
            {
                specifier.hasDefault = true;
                // The flag is set in advance, and the last case takes it back for dictionaries,
                // arrays, data and dates, which have no preference form.
                switch (value->kind)
                {
                    case PlistValue::kString: specifier.defaultValue = foundation::PreferenceValue::String(value->text); break;
                    // The page does not state an integer's width, so the 64-bit code is used for
                    // all of them.
                    case PlistValue::kInteger: specifier.defaultValue = foundation::PreferenceValue::Integer(value->integer, 'q'); break;
                    case PlistValue::kReal: specifier.defaultValue = foundation::PreferenceValue::Float(value->real); break;
                    case PlistValue::kBool: specifier.defaultValue = foundation::PreferenceValue::Boolean(value->boolean); break;
                    default: specifier.hasDefault = false; break;
                }
            }
            read.push_back(std::move(specifier));
        }
        // Entries go behind whatever the caller already has, and nothing is appended on a path
        // that returns false.
        out.insert(out.end(), read.begin(), read.end());
        return true;
    }

    std::string WritePage(const std::vector<Specifier>& specifiers)
    {
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "<plist version=\"1.0\">\n<dict>\n\t<key>PreferenceSpecifiers</key>\n\t<array>\n";
        for (const Specifier& s : specifiers)
        {
            out += "\t\t<dict>\n";
            // Built by appending (GCC 12 misreads literal + temporary string).
            auto appendString = [&out](const char* key, const std::string& text) {
                out += "\t\t\t<key>";
                out += key;
                out += "</key>\n\t\t\t<string>";
                out += Escaped(text);
                out += "</string>\n";
            };
            // An empty type or file is left out, and ParsePage leaves an absent one empty, so both
            // survive a round trip without a flag.
            if (!s.type.empty())
                appendString("Type", s.type);
            // Goes by the flag and not by the text: an empty key is written as an empty string and
            // read back as a key that is present.
            if (s.hasKey)
                appendString("Key", s.key);
            if (!s.file.empty())
                appendString("File", s.file);
            if (s.hasDefault)
            {
                out += "\t\t\t<key>DefaultValue</key>\n\t\t\t";
                const foundation::PreferenceValue& v = s.defaultValue;
                char number[64];
                // Strings and floating-point values are chosen by kind, the rest by type code.
                // Code 'c' is written as true or false, which keeps only whether the integer is
                // zero; other codes are written as integers.
                if (v.kind == foundation::PreferenceValue::kString)
                {
                    out += "<string>";
                    out += Escaped(v.text);
                    out += "</string>\n";
                }
                else if (v.kind == foundation::PreferenceValue::kFloat)
                {
                    // Seventeen significant digits are enough to restore a finite double exactly:
                    // 0.1 is written as 0.10000000000000001 and reads back as the same value.
                    std::snprintf(number, sizeof(number), "%.17g", v.number);
                    out += "<real>";
                    out += number;
                    out += "</real>\n";
                }
                else if (v.typeCode == 'c')
                    out += v.integer != 0 ? "<true/>\n" : "<false/>\n";
                else
                {
                    // The cast matches the format, since the 64-bit type is not long long on every
                    // platform.
                    std::snprintf(number, sizeof(number), "%lld", static_cast<long long>(v.integer));
                    out += "<integer>";
                    out += number;
                    out += "</integer>\n";
                }
            }
            out += "\t\t</dict>\n";
        }
        out += "\t</array>\n</dict>\n</plist>\n";
        return out;
    }

    std::map<std::string, foundation::PreferenceValue> ReadDefaults(const std::string& bundleFolder)
    {
        std::map<std::string, foundation::PreferenceValue> defaults;
        const std::string settings = bundleFolder + "/Settings.bundle";
        // An empty folder must be caught here, since the path built from it would point at the
        // root of the file system. PlayerPrefs::Init passes an empty name when it has no bundle
        // folder.
        if (bundleFolder.empty() || !IsDirectory(settings))
            return defaults;
        // Lives for one call only, so a later call reads every page afresh.
        std::set<std::string> visited;
        Walk(settings, "Root", visited, defaults);
        return defaults;
    }
}
