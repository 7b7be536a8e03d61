/*
 * Looks a path up among the slots and, on a miss, reuses the slot with the lowest use stamp. A
 * stamp of 0 marks a free slot, so free slots are taken before an open file is closed.
 */
#include "Runtime/File/OpenFileCache.h"
#include "Runtime/Logging/LogAssert.h"

OpenFileCache::OpenFileCache() : m_UseCounter(0)
{
}

void OpenFileCache::Clear(Slot& slot)
{
    if (slot.file.IsValid())
        slot.file.Close();
    slot.path.clear();
    slot.lastUse = 0;
}

File* OpenFileCache::OpenCached(const core::string& path)
{
    if (path.empty())
        return nullptr;
    // Raised before it is stored, so a slot in use never carries the 0 of a free one.
    ++m_UseCounter;
    for (Slot& slot : m_Slots)
    {
        if (slot.lastUse != 0 && slot.path == path)
        {
            slot.lastUse = m_UseCounter;
            return &slot.file;
        }
    }
    Slot* oldest = &m_Slots[0];
    for (Slot& slot : m_Slots)
        if (slot.lastUse < oldest->lastUse)
            oldest = &slot;
    // Closes the evicted file, so a pointer returned earlier for this slot no longer stands for
    // its old path.
    Clear(*oldest);
    if (!oldest->file.Open(path, kFilePermissionRead))
    {
        ErrorStringMsg("Could not open file %s for read", path.c_str());
        Clear(*oldest);
        return nullptr;
    }
    oldest->lastUse = m_UseCounter;
    oldest->path = path;
    return &oldest->file;
}

void OpenFileCache::ForceClose(const core::string& path)
{
    for (Slot& slot : m_Slots)
        if (slot.lastUse != 0 && slot.path == path)
            Clear(slot);
}

void OpenFileCache::ForceCloseAll()
{
    for (Slot& slot : m_Slots)
        if (slot.file.IsValid())
            Clear(slot);
}

int OpenFileCache::OpenCount() const
{
    int count = 0;
    for (const Slot& slot : m_Slots)
        count += slot.file.IsValid() ? 1 : 0;
    return count;
}
