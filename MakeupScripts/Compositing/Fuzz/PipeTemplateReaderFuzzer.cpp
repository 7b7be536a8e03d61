// The pipe template reader on outside text (template files and the host's
// effect commands carry it): whatever the bytes, it returns a template or
// a reason, never both, and never reads outside them.
#include "MakeupScripts/Compositing/PipeTemplateReader.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    const std::optional<tavrin::compositing::PipeTemplate> result =
        tavrin::compositing::ReadPipeTemplate(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (result.has_value() == !error.empty())
        std::abort();
    return 0;
}
