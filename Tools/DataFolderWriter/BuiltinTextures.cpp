#include "Tools/DataFolderWriter/BuiltinTextures.h"

#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Misc/ResourceManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    bool IsTextureRow(const std::string& name)
    {
        for (const BuiltinResourceManager::TableRow& row : BuiltinResourceManager::GetBuiltinTable())
            if (name == row.name && std::strcmp(row.className, "Texture2D") == 0)
                return true;
        return false;
    }

    // The splash sequence's engine logo, drawn in white and tinted by the
    // sequence: a cube seen corner-on, a hexagon whose three faces have
    // their own opacity (top 1, left 0.75, right 0.5), transparent outside.
    uint8_t SplashCubeAlpha(int x, int y, int size)
    {
        const float c = 0.5f * float(size);
        const float r = 0.45f * float(size);
        const float px = (float(x) + 0.5f - c) / r;
        const float py = (float(y) + 0.5f - c) / r; // up, texture rows go up
        const float k = 0.8660254f;                  // cos 30 degrees
        const float ax = std::fabs(px);
        // Inside the hexagon with vertices at the top and bottom.
        if (ax > k || ax * 0.5773503f + std::fabs(py) > 1.0f)
            return 0;
        // The top face lies above both upper edges from the centre.
        if (py > 0.0f && py > ax * 0.5773503f)
            return 255;
        return px < 0.0f ? 191 : 128;
    }

    // Smooth falloff: 1 at the centre, 0 at (and beyond) the rim.
    uint8_t SoftAlpha(int x, int y, int size)
    {
        const float c = 0.5f * float(size - 1);
        const float d = std::sqrt((float(x) - c) * (float(x) - c) + (float(y) - c) * (float(y) - c)) / (0.5f * float(size));
        const float t = std::clamp(1.0f - d, 0.0f, 1.0f);
        return uint8_t(std::lround(255.0f * t * t * (3.0f - 2.0f * t)));
    }
}

bool DataFolder::FillBuiltinTexture(const std::string& name, Texture2D& texture)
{
    if (!IsTextureRow(name))
        return false;
    const bool large = name == "Soft.psd" || name == "WarningSign.psd";
    const bool splashLogo = name == "ZeltoSplash-cube.png";
    const int size = splashLogo ? 64 : large ? 32 : 8;
    std::vector<ColorRGBA32> pixels(size_t(size) * size_t(size), ColorRGBA32(128, 128, 128, 255));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            ColorRGBA32& p = pixels[size_t(y) * size_t(size) + size_t(x)];
            if (name == "Soft.psd")
                p = ColorRGBA32(255, 255, 255, SoftAlpha(x, y, size));
            else if (name == "WarningSign.psd")
            {
                const bool frame = x < 2 || y < 2 || x >= size - 2 || y >= size - 2;
                p = frame ? ColorRGBA32(0, 0, 0, 255) : ColorRGBA32(255, 204, 0, 255);
            }
            else if (name == "Arial.ttf")
                p = ColorRGBA32(255, 255, 255, 0);
            else if (splashLogo)
                p = ColorRGBA32(255, 255, 255, SplashCubeAlpha(x, y, size));
        }
    if (!texture.InitTexture(size, size, kTexFormatRGBA32, kTextureCreationNone, 1, 1))
        return false;
    texture.SetPixels32(0, pixels.data(), int32_t(pixels.size()));
    return true;
}
