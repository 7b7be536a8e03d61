#include "Runtime/VirtualFileSystem/AssetCatalog/AssetCatalogFileSystemHandler.h"
#include "Runtime/VirtualFileSystem/PathNameUtility.h"
#include "Runtime/Logging/LogAssert.h"
#include "Platform/AssetCatalog/DataAsset.h"

#include <algorithm>
#include <cstring>

namespace
{
    using assetcatalog::DataAsset;

    // One reference to a data asset, released on destruction; null when the
    // class is absent (after printing why).
    class AssetRef
    {
    public:
        explicit AssetRef(const core::string& name)
            : m_Asset(DataAsset::InitWithName(name.c_str()))
        {
            if (m_Asset == nullptr)
                printf_console("Asset catalog file system is available since iOS9 (path: \"%s\")\n", name.c_str());
        }
        ~AssetRef() { if (m_Asset != nullptr) m_Asset->Release(); }
        AssetRef(const AssetRef&) = delete;
        AssetRef& operator=(const AssetRef&) = delete;
        bool IsValid() const { return m_Asset != nullptr && m_Asset->Data() != nullptr; }
        DataAsset* Get() const { return m_Asset; }

    private:
        DataAsset* m_Asset;
    };

    // The open file: the asset (retained while the file exists), its data
    // length and the current position.
    class AssetCatalogFile
    {
    public:
        explicit AssetCatalogFile(DataAsset* asset)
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
                n = std::min(size, m_Length - position);
                std::memcpy(buffer, m_Asset->Data()->data() + position, size_t(n));
            }
            if (bytesRead != nullptr)
                *bytesRead = n;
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
                case kFileOriginEnd: target = int64_t(m_Length) - offset; break;
                default: m_Position = 0; return true;
            }
            if (target < 0 || uint64_t(target) > m_Length)
                return false;
            m_Position = uint64_t(target);
            return true;
        }
        uint64_t Position() const { return m_Position; }
        uint64_t Length() const { return m_Length; }

    private:
        DataAsset* m_Asset = nullptr;
        uint64_t m_Length = 0;
        uint64_t m_Position = 0;
    };

    AssetCatalogFile* OpenFile(FileEntryData& entry) { return static_cast<AssetCatalogFile*>(entry.fileHandle); }
}

AssetCatalogFileSystemHandler::AssetCatalogFileSystemHandler(const char* mountPoint)
    : m_MountPoint(mountPoint != nullptr ? mountPoint : "", kMemFile)
{
}

core::string AssetCatalogFileSystemHandler::StripMountPoint(const char* path) const
{
    size_t i = 0;
    while (i < m_MountPoint.size() && path[i] != '\0' && path[i] == m_MountPoint[i])
        ++i;
    while (path[i] == '/')
        ++i;
    return core::string(path + i, kMemFile);
}

bool AssetCatalogFileSystemHandler::Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior)
{
    if (permission != kFilePermissionRead)
        return false;
    AssetRef asset(StripMountPoint(entry.path));
    if (!asset.IsValid())
        return false;
    entry.handler = this;
    entry.accessorHandler = this;
    entry.fileHandle = ZELTO_NEW(AssetCatalogFile, kMemFile)(asset.Get());
    return true;
}

bool AssetCatalogFileSystemHandler::Read(FileEntryData& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    AssetCatalogFile* file = OpenFile(entry);
    return file != nullptr && file->Read(position, size, buffer, bytesRead);
}

bool AssetCatalogFileSystemHandler::Read(FileEntryData& entry, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    AssetCatalogFile* file = OpenFile(entry);
    return file != nullptr && file->Read(file->Position(), size, buffer, bytesRead);
}

bool AssetCatalogFileSystemHandler::Close(FileEntryData& entry)
{
    AssetCatalogFile* file = OpenFile(entry);
    if (file == nullptr)
        return false;
    ZELTO_DELETE(file, kMemFile);
    entry.lastError = kFileSystemErrorNone;
    entry.fileHandle = nullptr;
    return true;
}

bool AssetCatalogFileSystemHandler::Seek(FileEntryData& entry, int64_t offset, FileOrigin origin)
{
    AssetCatalogFile* file = OpenFile(entry);
    return file != nullptr && file->Seek(offset, origin);
}

uint64_t AssetCatalogFileSystemHandler::Position(FileEntryData& entry)
{
    AssetCatalogFile* file = OpenFile(entry);
    return file != nullptr ? file->Position() : 0;
}

uint64_t AssetCatalogFileSystemHandler::Size(FileEntryData& entry)
{
    if (AssetCatalogFile* file = OpenFile(entry))
        return file->Length();
    AssetRef asset(StripMountPoint(entry.path));
    return asset.IsValid() ? asset.Get()->Data()->size() : 0;
}

bool AssetCatalogFileSystemHandler::Exists(FileEntryData& entry)
{
    AssetRef asset(StripMountPoint(entry.path));
    return asset.IsValid();
}

bool AssetCatalogFileSystemHandler::CanHandle(const char* path)
{
    return path != nullptr && std::strncmp(path, m_MountPoint.c_str(), m_MountPoint.size()) == 0;
}

core::string AssetCatalogFileSystemHandler::ToAbsolute(const char* path)
{
    return AppendPathName(m_MountPoint, path != nullptr ? path : "");
}

void AssetCatalogFileSystemHandler::InitializeFileEntry(FileEntryData& entry)
{
    entry.handler = this;
    entry.accessorHandler = this;
}
