// Feeds outside text to every reader of the template model (both
// repositories, feature, finish, effect) and checks that what a reader made
// is stable: written, read again and written again, it gives the same text,
// so no reader loses or invents a value that its writer then changes.
#include "Libraries/Plugins/iOS/Effect.h"
#include "Libraries/Plugins/iOS/TemplateRepository.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace
{
template<class T>
void ReadWriteReadWrite(std::string_view text)
{
    const std::string first = T::FromJSONString(text)->ToJSONString();
    const std::string second = T::FromJSONString(first)->ToJSONString();
    if (first != second)
    {
        std::fprintf(stderr, "unstable round trip:\n%s\n---\n%s\n", first.c_str(), second.c_str());
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ReadWriteReadWrite<tavrin::FeatureTemplateRepository>(text);
    ReadWriteReadWrite<tavrin::FinishTemplateRepository>(text);
    ReadWriteReadWrite<tavrin::FeatureTemplate>(text);
    ReadWriteReadWrite<tavrin::FinishTemplate>(text);
    ReadWriteReadWrite<tavrin::Effect>(text);
    std::string error;
    (void)tavrin::Effect::TryFromJSONString(text, &error);
    return 0;
}
