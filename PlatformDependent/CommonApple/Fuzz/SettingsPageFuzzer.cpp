// Drives the Settings page reader with arbitrary bytes; whatever it accepts
// must survive its own writer: written and read again, the same entries.
#include "PlatformDependent/CommonApple/SettingsBundle.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
    bool SameValue(const foundation::PreferenceValue& a, const foundation::PreferenceValue& b)
    {
        if (a.kind == foundation::PreferenceValue::kFloat && b.kind == a.kind && std::isnan(a.number) && std::isnan(b.number))
            return true;
        return a == b;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<settingsbundle::Specifier> read;
    if (!settingsbundle::ParsePage(reinterpret_cast<const char*>(data), size, read))
    {
        if (!read.empty())
            std::abort(); // a refused page appends nothing
        return 0;
    }
    const std::string written = settingsbundle::WritePage(read);
    std::vector<settingsbundle::Specifier> again;
    if (!settingsbundle::ParsePage(written.data(), written.size(), again) || again.size() != read.size())
        std::abort();
    for (size_t i = 0; i < read.size(); ++i)
    {
        const settingsbundle::Specifier& a = read[i];
        const settingsbundle::Specifier& b = again[i];
        if (a.type != b.type || a.hasKey != b.hasKey || a.key != b.key || a.file != b.file || a.hasDefault != b.hasDefault ||
            (a.hasDefault && !SameValue(a.defaultValue, b.defaultValue)))
            std::abort();
    }
    return 0;
}
