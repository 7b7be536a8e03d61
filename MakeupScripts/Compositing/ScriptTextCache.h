#pragma once
// Script strings for texts a component hands the engine again and again
// (the names it finds children by, the names an object goes back and forth
// between): each text becomes a script string once, kept by a strong GC
// handle, so asking for it again makes no script object. At most
// `capacity` texts are kept; a new text past that lets the one asked for
// least recently go. Script strings never change, so one string may serve
// every caller. Main thread (script code); the strings are let go with the
// cache.
#include "Platform/Pelmar/Pelmar.h"
#include "Platform/Pelmar/ScriptString.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::compositing
{
class ScriptTextCache
{
public:
    explicit ScriptTextCache(size_t capacity) : m_Capacity(std::max<size_t>(capacity, 1)) {}
    ~ScriptTextCache()
    {
        for (const Entry& entry : m_Entries)
            pelmar_gchandle_free(entry.handle);
    }
    ScriptTextCache(const ScriptTextCache&) = delete;
    ScriptTextCache& operator=(const ScriptTextCache&) = delete;

    PelmarString* Get(std::string_view text)
    {
        // The most recently asked text is last.
        for (auto at = m_Entries.begin(); at != m_Entries.end(); ++at)
            if (at->text == text)
            {
                std::rotate(at, at + 1, m_Entries.end());
                return reinterpret_cast<PelmarString*>(pelmar_gchandle_get_target(m_Entries.back().handle));
            }
        PelmarString* made = pelmar::NewString(text);
        if (made == nullptr)
            return nullptr;
        if (m_Entries.size() == m_Capacity)
        {
            pelmar_gchandle_free(m_Entries.front().handle);
            m_Entries.erase(m_Entries.begin());
        }
        m_Entries.push_back({std::string(text), pelmar_gchandle_new(reinterpret_cast<PelmarObject*>(made), 0)});
        return made;
    }

private:
    struct Entry
    {
        std::string text;
        uint32_t handle;
    };
    size_t m_Capacity;
    std::vector<Entry> m_Entries;
};
} // namespace tavrin::compositing
