// Writes the Texture2D read fuzzer's seeds: consistent textures of a few
// formats and sizes, plain and byte-swapped.
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Tests/Texture2DForms.h"

#include <cstdio>
#include <string>

static void WriteSeed(const std::string& folder, const char* name, uint8_t selector, texforms::Texture2DForm<2>& form)
{
    const dynamic_array<uint8_t> bytes = WriteForm(form);
    const std::string path = folder + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return;
    std::fwrite(&selector, 1, 1, file);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string folder = argv[1];
    texforms::Texture2DForm<2> rgba = texforms::MakeRGBA32(8, 4, 4, int32_t(CalculateImageSizeWithMipCount(8, 4, kTexFormatRGBA32, 4)));
    WriteSeed(folder, "rgba32_mips", 0, rgba);
    texforms::Texture2DForm<2> single = texforms::MakeRGBA32(5, 3, 1, int32_t(CalculateImageSize(5, 3, kTexFormatRGBA32)));
    WriteSeed(folder, "rgba32_npot", 0, single);
    texforms::Texture2DForm<2> empty;
    WriteSeed(folder, "empty", 0, empty);
    texforms::Texture2DForm<2> r565 = texforms::MakeRGBA32(4, 4, 1, int32_t(CalculateImageSize(4, 4, kTexFormatRGB565)));
    r565.format = kTexFormatRGB565;
    WriteSeed(folder, "rgb565", 0, r565);
    return 0;
}
