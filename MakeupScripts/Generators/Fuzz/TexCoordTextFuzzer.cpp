// The texture-coordinate text parser on arbitrary bytes: it must never read
// past the text, and its result must agree with the token count.
#include "MakeupScripts/Generators/MeshGenerator.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<tavrin::makeup::Vec2> coords;
    const auto status = tavrin::makeup::MeshGenerator::GetTexCoordsFromString(text, coords);
    size_t tokens = 1;
    for (char c : text)
        tokens += c == ' ';
    if (status == tavrin::makeup::TexCoordParse::Ok && coords.size() * 2 != tokens)
        std::abort();
    if (status != tavrin::makeup::TexCoordParse::Ok && !coords.empty())
        std::abort();
    return 0;
}
