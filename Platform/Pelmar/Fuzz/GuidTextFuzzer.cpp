// GUID texts as a message channel hands them over (outside bytes): the
// parser must refuse or read a GUID without reading past the text, and a
// GUID it reads must write the default form that reads back to itself.
#include "Platform/Pelmar/ScriptStream.h"

#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An owned copy: a parser reading past the text trips the sanitizer.
    const std::string text(reinterpret_cast<const char*>(data), size);
    pelmar::PelmarGuid guid{};
    if (!pelmar::GuidTryParse(text, guid))
        return 0;
    const std::string written = pelmar::GuidToString(guid);
    pelmar::PelmarGuid again{};
    if (written.size() != 36 || !pelmar::GuidTryParse(written, again) || !(again == guid) || pelmar::GuidToString(again) != written)
        std::abort();
    return 0;
}
