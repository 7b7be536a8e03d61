/*
 * Serves reads from the bytes the asset holds in memory, against a length taken once at
 * construction. The sequential Read goes through the positioned one, so a positioned read also
 * moves the point where the next sequential read starts. Built from a null asset or one without
 * data, the object stays empty: Read and Seek return false and the length is 0.
 */
#pragma once
// One open file of the asset-catalog handler: the data asset (one reference,
// held from construction to destruction), its data length and the current
// position. Read only; used by one thread at a time.
#include "Runtime/VirtualFileSystem/FileSystemHandler.h"
#include "Platform/AssetCatalog/DataAsset.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

class AssetCatalogFile
{
public:
    explicit AssetCatalogFile(assetcatalog::DataAsset* asset)
    {
        if (asset != nullptr && asset->Data() != nullptr)
        {
            asset->Retain();
            m_Asset = asset;
            m_Length = asset->Data()->size();
        }
    }
    ~AssetCatalogFile() { if (m_Asset != nullptr) m_Asset->Release(); }
    AssetCatalogFile(const AssetCatalogFile&) = delete;
    AssetCatalogFile& operator=(const AssetCatalogFile&) = delete;

    bool Read(uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead)
    {
        if (m_Asset == nullptr)
            return false;
        uint64_t n = 0;
        if (position < m_Length)
        {
            // Taking the remainder first avoids adding position and size, which could wrap for a
            // huge size. Length 120, position 90, size 100 gives min(100, 30) = 30.
            n = std::min(size, m_Length - position);
            std::memcpy(buffer, m_Asset->Data()->data() + position, size_t(n));
        }
        if (bytesRead != nullptr)
            *bytesRead = n;
        // Set even past the end: a read at 130 of 120 bytes succeeds with 0 bytes and leaves 130.
        m_Position = position + n;
        return true;
    }
    bool Seek(int64_t offset, FileOrigin origin)
    {
        if (m_Asset == nullptr)
            return false;
        int64_t target;
        switch (origin)
        {
            case kFileOriginBegin: target = offset; break;
            case kFileOriginCurrent: target = int64_t(m_Position) + offset; break;
            // Offsets from the end count backwards: 20 with length 120 lands on 100.
            case kFileOriginEnd: target = int64_t(m_Length) - offset; break;
            // An unknown origin ignores the offset, rewinds and succeeds.
            default: m_Position = 0; return true;
        }
        // The end itself is a valid target; a refused seek leaves the position as it was.
        if (target < 0 || uint64_t(target) > m_Length)
            return false;
        m_Position = uint64_t(target);
        return true;
    }
    bool Read(uint64_t size, void* buffer, uint64_t* bytesRead) { return Read(m_Position, size, buffer, bytesRead); }
    // Read only.
    bool Write(uint64_t, uint64_t, const void*, uint64_t*) { return false; }
    bool Write(uint64_t, const void*, uint64_t*) { return false; }
    uint64_t Position() const { return m_Position; }
    uint64_t Length() const { return m_Length; }

private:
    assetcatalog::DataAsset* m_Asset = nullptr;
    uint64_t m_Length = 0;
    uint64_t m_Position = 0;
};
