/*
 * Turns a path into an asset name by stripping the mount point, then looks the asset up by that
 * name. Open, Exists and a Size without an open file each make a fresh lookup, held by an AssetRef
 * for the length of the call. Once Open has attached an AssetCatalogFile, Size answers from that
 * file instead.
 */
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
        // An asset object without data counts as missing too, though the constructor prints its
        // message just for a null one.
        bool IsValid() const { return m_Asset != nullptr && m_Asset->Data() != nullptr; }
        DataAsset* Get() const { return m_Asset; }

    private:
        DataAsset* m_Asset;
    };
}

// A null mount point becomes an empty one, and CanHandle then accepts every non-null path.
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
    // Checked before the lookup, so a refused permission prints nothing.
    if (permission != kFilePermissionRead)
        return false;
    AssetRef asset(StripMountPoint(entry.path));
    if (!asset.IsValid())
        return false;
    // The file must take its own reference here, while the AssetRef still holds the asset: the
    // AssetRef releases its own on return.
    AttachOpenFile(entry, ZELTO_NEW(AssetCatalogFile, kMemFile)(asset.Get()));
    return true;
}

uint64_t AssetCatalogFileSystemHandler::Size(FileEntryData& entry)
{
    if (AssetCatalogFile* file = OpenFile(entry))
        return file->Length();
    AssetRef asset(StripMountPoint(entry.path));
    // A missing asset and an empty one both give 0; Exists tells them apart.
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
