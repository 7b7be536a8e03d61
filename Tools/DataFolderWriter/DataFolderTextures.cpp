/*
 * Reads the source's "textures" array into DataFolderTexture records and paints such a record into
 * a Texture2D of four flat-coloured quarters. ParseTextures runs ParseTexture on one element after
 * another and stops at the first error, whose message starts with the entry's path. MakeTexture
 * checks neither sizes nor colours again: it relies on the parse for even sides and for components
 * that fit a byte.
 */
#include "Tools/DataFolderWriter/DataFolderTextures.h"

#include "rapidjson/document.h"

#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Color.h"

#include <vector>

namespace
{
    bool Fail(std::string& error, const std::string& where, const char* what)
    {
        error = where + ": " + what;
        return false;
    }

    // An even side splits into two equal halves, so the quarters meet between texels: a height of
    // 6 gives rows 0-2 and 3-5. `out` is written only on success.
    bool ParseSize(const rapidjson::Value& texture, const std::string& where, const char* key, int& out, std::string& error)
    {
        auto found = texture.FindMember(key);
        if (found == texture.MemberEnd() || !found->value.IsInt() || found->value.GetInt() < 2 || found->value.GetInt() > 256 ||
            found->value.GetInt() % 2 != 0)
            return Fail(error, where + "." + key, "must be an even integer from 2 to 256");
        out = found->value.GetInt();
        return true;
    }

    bool ParseTexture(const rapidjson::Value& value, const std::string& where, DataFolderTexture& texture, std::string& error)
    {
        if (!value.IsObject())
            return Fail(error, where, "must be an object");
        // Unknown keys are refused before any value is read, so a misspelt key is reported by its
        // own name and not as a missing one.
        for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member)
        {
            const std::string key = member->name.GetString();
            if (key != "name" && key != "width" && key != "height" && key != "quadrants")
                return Fail(error, where + "." + key, "unknown key");
        }
        auto name = value.FindMember("name");
        if (name == value.MemberEnd() || !name->value.IsString() || name->value.GetStringLength() == 0)
            return Fail(error, where + ".name", "a non-empty string is required");
        texture.name = name->value.GetString();
        if (!ParseSize(value, where, "width", texture.width, error) || !ParseSize(value, where, "height", texture.height, error))
            return false;
        auto quadrants = value.FindMember("quadrants");
        // Exactly four, because the loop below fills the fixed array without further bounds checks
        // and MakeTexture reads all of it.
        if (quadrants == value.MemberEnd() || !quadrants->value.IsArray() || quadrants->value.Size() != 4)
            return Fail(error, where + ".quadrants", "must be four colours");
        for (unsigned q = 0; q < 4; ++q)
        {
            const rapidjson::Value& colour = quadrants->value[q];
            const std::string here = where + ".quadrants[" + std::to_string(q) + "]";
            if (!colour.IsArray() || colour.Size() != 4)
                return Fail(error, here, "must be [r, g, b, a]");
            for (unsigned c = 0; c < 4; ++c)
            {
                if (!colour[c].IsInt() || colour[c].GetInt() < 0 || colour[c].GetInt() > 255)
                    return Fail(error, here, "components must be integers 0-255");
                texture.quadrants[q][c] = colour[c].GetInt();
            }
        }
        return true;
    }
}

bool DataFolder::ParseTextures(const rapidjson::Value& top, std::vector<DataFolderTexture>& textures, std::string& error)
{
    auto found = top.FindMember("textures");
    if (found == top.MemberEnd())
        return true;
    if (!found->value.IsArray())
        return Fail(error, "textures", "must be an array of textures");
    for (unsigned i = 0; i < found->value.Size(); ++i)
    {
        // A fresh record for each entry; it is added only once it has parsed in full, so on false
        // `textures` holds just the entries before the bad one.
        DataFolderTexture texture;
        if (!ParseTexture(found->value[i], "textures[" + std::to_string(i) + "]", texture, error))
            return false;
        textures.push_back(std::move(texture));
    }
    return true;
}

Texture2D* DataFolder::MakeTexture(const DataFolderTexture& source)
{
    Texture2D* texture = Object::Produce<Texture2D>();
    texture->Reset();
    texture->SetName(source.name.c_str());
    // If initialisation fails the object is still returned, since the caller owns it and has to
    // destroy it; it then has its name but none of the pixels or sampler settings below.
    if (!texture->InitTexture(source.width, source.height, kTexFormatRGBA32, kTextureCreationNone, 1, 1))
        return texture;
    // Rows from the bottom, as texture coordinates run.
    std::vector<ColorRGBA32> pixels(size_t(source.width) * source.height);
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
        {
            // The upper half adds 2 and the right half adds 1, matching the source's order. In a 4
            // x 4 texture, x = 3, y = 1 gives 0 + 1 = 1, the bottom-right colour; x = 0, y = 2
            // gives 2, the top-left one.
            const std::array<int, 4>& c = source.quadrants[(y >= source.height / 2 ? 2 : 0) + (x >= source.width / 2 ? 1 : 0)];
            pixels[size_t(y) * source.width + x] = ColorRGBA32(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3]));
        }
    // At most 256 * 256 = 65536 pixels, so the count fits an int32_t.
    texture->SetPixels32(0, pixels.data(), int32_t(pixels.size()));
    TextureSettings& settings = texture->GetSettingsForEdit();
    settings.m_FilterMode = kTexFilterNearest;
    settings.m_WrapU = settings.m_WrapV = settings.m_WrapW = kTexWrapClamp;
    texture->SetIsReadable(true);
    return texture;
}
