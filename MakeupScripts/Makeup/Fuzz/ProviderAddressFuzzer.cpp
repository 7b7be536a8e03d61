// The host's frame-provider address text on arbitrary bytes: the parser
// must never read past the text, and whatever it accepts must round-trip
// through the decimal form the host writes.
#include "MakeupScripts/Makeup/GameLoop.h"

#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::optional<int64_t> value = tavrin::makeup::ParseProviderAddress(text, &error);
    if (value)
    {
        std::optional<int64_t> again = tavrin::makeup::ParseProviderAddress(std::to_string(*value), nullptr);
        if (again != value)
            std::abort();
    }
    else if (error.empty())
        std::abort();
    return 0;
}
