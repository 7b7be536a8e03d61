/*
 * Loads textures from files through a bounded cache, and materials through the graphics factory. A
 * texture request tries the cache, then checks the name, reads the file, decodes it and stores the
 * result, leaving at the first step that fails. The cache is a map plus a recency list: each map
 * entry holds an iterator to its own key in the list, so the two must change together.
 */
#include "MakeupScripts/Compositing/Resources.h"

#include "MakeupScripts/Compositing/CompositingNames.h"

#include <cstdio>
#include <vector>

namespace tavrin::compositing
{
namespace
{
// Reads a whole file of at most `limit` bytes; false when it cannot be
// opened or read, or is larger.
bool ReadAllBytes(const std::string& path, size_t limit, std::vector<uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(file) : -1;
    // The order matters: a failed ftell gives -1, which must be rejected before the unsigned cast
    // makes it huge. A file of exactly `limit` bytes passes.
    ok = ok && length >= 0 && static_cast<unsigned long>(length) <= limit && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok)
    {
        bytes.resize(static_cast<size_t>(length));
        // An empty file counts as read and is left for the decoder to judge; a short read is a
        // failure.
        ok = bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    return ok;
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    return path;
}
} // namespace

// A capacity of 0 is raised to 1, since LoadTexture would otherwise evict from an empty list on
// its first insertion.
Resources::Resources(GraphicsFactory& graphics, CompositingLog& log, size_t maxCachedTextures, size_t maxFileBytes)
    : m_Graphics(graphics), m_Log(log), m_MaxCachedTextures(maxCachedTextures == 0 ? 1 : maxCachedTextures),
      m_MaxFileBytes(maxFileBytes)
{
}

bool Resources::IsAcceptableTextureName(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    size_t start = 0;
    // Whole parts are compared, so "a/../b" is refused while "a..b" passes. With a trailing
    // separator, start equals the size for one last, empty part, which substr allows.
    while (start <= name.size())
    {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..")
            return false;
        start = end + 1;
    }
    // An embedded NUL would end the path early at fopen, so the file opened would not be the one
    // named.
    return name.find('\0') == std::string_view::npos;
}

std::shared_ptr<Texture2D> Resources::DecodeTexture(std::span<const uint8_t> bytes)
{
    // A placeholder the decoder resizes.
    std::shared_ptr<Texture2D> texture = m_Graphics.CreateTexture2D(2, 2, kTextureRGBA32, true);
    if (!texture || !m_Graphics.LoadImage(*texture, bytes))
        return nullptr;
    return texture;
}

std::shared_ptr<Texture2D> Resources::LoadTexture(std::string_view name)
{
    const std::string key(name);
    if (auto found = m_Cache.find(key); found != m_Cache.end())
    {
        // Splicing moves the list node without copying it, so the iterator stored in the entry
        // stays valid.
        m_Recency.splice(m_Recency.begin(), m_Recency, found->second.recency);
        return found->second.texture;
    }
    if (!IsAcceptableTextureName(name))
    {
        std::string message = "Texture name refused (empty, rooted or leaving the textures folder): ";
        message += name;
        m_Log.LogError(message);
        return nullptr;
    }

    const std::string path = JoinPath(JoinPath(GetPath(), names::kTexturesFolder), name);
    std::vector<uint8_t> bytes;
    if (!ReadAllBytes(path, m_MaxFileBytes, bytes))
        return nullptr; // missing, unreadable or too large: nothing cached, nothing logged

    std::shared_ptr<Texture2D> texture = DecodeTexture(bytes);
    if (!texture)
    {
        std::string message = "Texture file is not a decodable image: ";
        message += name;
        m_Log.LogError(message);
        return nullptr;
    }

    if (m_Cache.size() >= m_MaxCachedTextures)
    {
        // The map entry goes first because its key is read from the list node that pop_back
        // destroys. With room for two and b requested after a, loading c drops a.
        m_Cache.erase(m_Recency.back());
        m_Recency.pop_back();
    }
    // Pushed before the map insertion, because the entry stores the iterator to this new front
    // node.
    m_Recency.push_front(key);
    m_Cache.emplace(key, Entry{texture, m_Recency.begin()});
    return texture;
}

std::shared_ptr<Material> Resources::FindMaterial(std::string_view name)
{
    // The folder and name are joined as they stand, with no separator added, unlike texture paths.
    std::string path(names::kMaterialsFolder);
    path += name;
    return m_Graphics.LoadMaterial(path);
}

std::shared_ptr<Material> Resources::LoadMaterial(std::string_view name)
{
    std::shared_ptr<Material> material = FindMaterial(name);
    if (!material)
    {
        std::string message = "Material not found at resource path \"";
        message += names::kMaterialsFolder;
        message += name;
        message += "\"";
        m_Log.LogError(message);
    }
    return material;
}
} // namespace tavrin::compositing
