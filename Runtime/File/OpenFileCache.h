#pragma once
// Ten open files kept by path, the least recently used closed first, so a
// loader that reads a file block after block does not open it every time.
// Not locked: its owner serialises the use of one cache.
#include "Runtime/VirtualFileSystem/File.h"

class OpenFileCache
{
public:
    enum { kSlotCount = 10 };

    OpenFileCache();
    ~OpenFileCache() { ForceCloseAll(); }
    OpenFileCache(const OpenFileCache&) = delete;
    OpenFileCache& operator=(const OpenFileCache&) = delete;

    // The open file of `path`, opened for reading when it is not kept yet;
    // null for an empty path or, with the error "Could not open file %s for
    // read", when it cannot be opened.
    File* OpenCached(const core::string& path);
    void ForceClose(const core::string& path);
    void ForceCloseAll();

    // How many slots hold an open file (for tests and diagnostics).
    int OpenCount() const;

private:
    struct Slot
    {
        File file;
        core::string path;
        uint64_t lastUse = 0;
    };

    static void Clear(Slot& slot);

    Slot m_Slots[kSlotCount];
    uint64_t m_UseCounter;
};
