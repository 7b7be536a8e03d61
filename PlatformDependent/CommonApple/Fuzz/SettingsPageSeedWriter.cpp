// Writes the Settings page reader's seeds with the page writer: an empty
// page, one entry of every default kind, and a root page naming a child pane.
#include "PlatformDependent/CommonApple/SettingsBundle.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    bool Write(const std::string& folder, const char* name, const std::vector<settingsbundle::Specifier>& specifiers)
    {
        const std::string bytes = settingsbundle::WritePage(specifiers);
        FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
        if (file == nullptr)
            return false;
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        // The close is evaluated before the write result, so the file is closed either way and a
        // failed flush is reported too.
        return std::fclose(file) == 0 && ok;
    }

    // A null key or value leaves its flag untouched, which is how a seed gets an entry without
    // that element. An empty file name needs no flag, since WritePage leaves it out.
    settingsbundle::Specifier Entry(const char* type, const char* key, const foundation::PreferenceValue* value, const char* file = "")
    {
        settingsbundle::Specifier s;
        s.type = type;
        if (key != nullptr)
        {
            s.key = key;
            s.hasKey = true;
        }
        if (value != nullptr)
        {
            s.defaultValue = *value;
            s.hasDefault = true;
        }
        s.file = file;
        return s;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    using foundation::PreferenceValue;
    // ParsePage gives every integer the code 'q', so this value keeps its code through a write and
    // a read.
    const PreferenceValue quality = PreferenceValue::Integer(3, 'q');
    const PreferenceValue flag = PreferenceValue::Boolean(true);
    const PreferenceValue ratio = PreferenceValue::Float(0.25);
    // The ampersand and angle brackets exercise the writer's escaping, while the two-byte
    // character passes through it unchanged.
    const PreferenceValue name = PreferenceValue::String("caf\xc3\xa9 & <tea>");
    // An empty list still gives a complete page, with an array that has no entries.
    bool ok = Write(argv[1], "empty", {});
    ok &= Write(argv[1], "kinds",
                {Entry("PSMultiValueSpecifier", "ZeltoGraphicsQuality", &quality), Entry("PSToggleSwitchSpecifier", "sound", &flag),
                 Entry("PSSliderSpecifier", "volume", &ratio), Entry("PSTextFieldSpecifier", "user", &name),
                 Entry("PSGroupSpecifier", nullptr, nullptr)});
    ok &= Write(argv[1], "child-pane", {Entry("PSChildPaneSpecifier", nullptr, nullptr, "Advanced"), Entry("PSTitleValueSpecifier", "k", nullptr)});
    return ok ? 0 : 1;
}
