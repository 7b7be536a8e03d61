// Drives the preference file reader with arbitrary bytes; whatever it accepts
// must write back to the same bytes.
#include "Platform/Foundation/UserDefaults.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::map<std::string, foundation::PreferenceValue> values;
    if (foundation::UserDefaults::Deserialize(data, size, values))
    {
        const std::vector<uint8_t> again = foundation::UserDefaults::Serialize(values);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data))
            std::abort();
    }
    return 0;
}
