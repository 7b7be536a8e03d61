#pragma once
// Textures and materials by name. Textures are image files below the
// textures folder of the streaming-assets folder, read and decoded on the
// first request and cached by name; materials are engine resource assets
// below the materials folder, not cached here (the engine returns the same
// asset for the same path).
//
// Texture names come from templates and effect commands, so they are
// checked before they reach the file system: an empty name, a rooted name
// and any name with a ".." part are refused with an error line. A file that
// is missing, unreadable, larger than the size limit or not a decodable
// image gives null and leaves nothing in the cache, so a later request tries
// again. The cache holds at most `maxCachedTextures` names; past that the
// least recently requested name is dropped (its texture lives on for whoever
// still holds it, and a new request loads it again).
//
// One instance per compositing context. Main thread only: the file read and
// the decode block the calling frame.
#include "MakeupScripts/Compositing/CompositingPorts.h"

#include <cstddef>
#include <list>
#include <span>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tavrin::compositing
{
class Resources
{
public:
    static constexpr size_t kDefaultMaxCachedTextures = 64;
    static constexpr size_t kDefaultMaxFileBytes = size_t{32} << 20;

    Resources(GraphicsFactory& graphics, CompositingLog& log, size_t maxCachedTextures = kDefaultMaxCachedTextures,
              size_t maxFileBytes = kDefaultMaxFileBytes);
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

    // The streaming-assets folder.
    std::string GetPath() const { return m_Graphics.StreamingAssetsPath(); }

    // The cached texture of that name, loaded on the first request; null on
    // any failure (see above).
    std::shared_ptr<Texture2D> LoadTexture(std::string_view name);
    // Decodes `bytes` as the texture `name` would be (the cache is neither
    // read nor written): the file-independent half of LoadTexture.
    std::shared_ptr<Texture2D> DecodeTexture(std::span<const uint8_t> bytes);

    // The material asset of that name, or null after an error line naming
    // its resource path.
    std::shared_ptr<Material> LoadMaterial(std::string_view name);
    // The same without the error line: for a material that is optional (a
    // faster variant of one already loaded), whose absence is no error.
    std::shared_ptr<Material> FindMaterial(std::string_view name);

    // True when the name may be looked up below the textures folder.
    static bool IsAcceptableTextureName(std::string_view name);

    size_t CachedTextureCount() const { return m_Cache.size(); }
    bool IsCached(std::string_view name) const { return m_Cache.find(std::string(name)) != m_Cache.end(); }

private:
    struct Entry
    {
        std::shared_ptr<Texture2D> texture;
        std::list<std::string>::iterator recency;
    };

    GraphicsFactory& m_Graphics;
    CompositingLog& m_Log;
    size_t m_MaxCachedTextures;
    size_t m_MaxFileBytes;
    std::unordered_map<std::string, Entry> m_Cache;
    std::list<std::string> m_Recency; // most recent first
};
} // namespace tavrin::compositing
