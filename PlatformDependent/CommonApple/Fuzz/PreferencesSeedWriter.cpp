// Writes the preference reader's seeds with the store's own writer: an empty
// store, one of every value kind, and a key with "@".
#include "Platform/Foundation/UserDefaults.h"

#include <cstdio>
#include <map>
#include <string>

namespace
{
    bool Write(const std::string& folder, const char* name, const std::map<std::string, foundation::PreferenceValue>& values)
    {
        const std::vector<uint8_t> bytes = foundation::UserDefaults::Serialize(values);
        FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
        if (file == nullptr)
            return false;
        // A short write is only remembered here, because the file still has to be closed.
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        // Closing comes first in the expression so that it happens even after a short write. It
        // also flushes buffered bytes, so a failure there counts as a failed seed.
        return std::fclose(file) == 0 && ok;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    using foundation::PreferenceValue;
    bool ok = Write(argv[1], "empty", {});
    // The non-short-circuit form keeps writing the remaining seeds after one has failed. The value
    // -5000000000 lies outside the 32-bit range, so this seed covers a truly wide integer.
    ok &= Write(argv[1], "kinds",
                {{"ZeltoGraphicsQuality", PreferenceValue::Integer(3, 'i')},
                 {"flag", PreferenceValue::Boolean(true)},
                 {"wide", PreferenceValue::Integer(-5000000000LL, 'q')},
                 {"ratio", PreferenceValue::Float(2.5)},
                 {"name", PreferenceValue::String("caf\xc3\xa9")}});
    ok &= Write(argv[1], "at-key", {{"user_name", PreferenceValue::String("")}});
    return ok ? 0 : 1;
}
