/*
 * Looks up named assets as files below a catalog folder and hands them out as reference-counted
 * objects. InitWithName checks the availability switch, then the name, then reads the whole file
 * into the new asset. The folder is guarded by a mutex and the switch is an atomic, both shared by
 * the whole process.
 */
#include "Platform/AssetCatalog/DataAsset.h"
#include "Platform/Foundation/HostFolders.h"

#include <cstdio>
#include <mutex>

namespace
{
    std::mutex g_Mutex;
    std::string g_Folder;
    std::atomic<bool> g_ClassAvailable{true};

    // A name that stays inside the catalog folder: relative, with no empty
    // or ".." component.
    bool IsSafeName(const std::string& name)
    {
        if (name.empty() || name[0] == '/')
            return false;
        size_t start = 0;
        // The <= lets a trailing slash be seen: for "a/" the second pass starts at 2, the length,
        // finds an empty part and refuses the name.
        while (start <= name.size())
        {
            size_t end = name.find('/', start);
            if (end == std::string::npos)
                end = name.size();
            const std::string part = name.substr(start, end - start);
            if (part.empty() || part == "..")
                return false;
            start = end + 1;
        }
        return true;
    }

    bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr)
            return false;
        bytes.clear();
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        // A folder opens on some systems but reads nothing and reports an error.
        const bool ok = std::ferror(f) == 0;
        // An empty file succeeds with no bytes, which is different from a file that cannot be
        // read.
        std::fclose(f);
        return ok;
    }
}

void assetcatalog::SetCatalogFolder(const char* folder)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Folder = folder != nullptr ? folder : "";
}

std::string assetcatalog::GetCatalogFolder()
{
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        // An empty setting means the default folder, so SetCatalogFolder with null or "" restores
        // it.
        if (!g_Folder.empty())
            return g_Folder;
    }
    const char* bundle = ZeltoDataBundleDir();
    return std::string(bundle != nullptr ? bundle : ".") + "/DataAssets";
}

void assetcatalog::SetDataAssetClassAvailable(bool available) { g_ClassAvailable.store(available); }
bool assetcatalog::IsDataAssetClassAvailable() { return g_ClassAvailable.load(); }

assetcatalog::DataAsset* assetcatalog::DataAsset::InitWithName(const char* name)
{
    if (!IsDataAssetClassAvailable())
        return nullptr;
    DataAsset* asset = new DataAsset();
    // A refused name or failed read still returns an asset, with m_HasData false; Data() then
    // hides any bytes read before an error.
    if (name != nullptr && IsSafeName(name))
        asset->m_HasData = ReadWholeFile(GetCatalogFolder() + "/" + name, asset->m_Bytes);
    return asset;
}

void assetcatalog::DataAsset::Release()
{
    // Release ordering on the drop and the acquire fence before delete make other threads' earlier
    // use of the asset happen before it is freed.
    if (m_RefCount.fetch_sub(1, std::memory_order_release) == 1)
    {
        std::atomic_thread_fence(std::memory_order_acquire);
        delete this;
    }
}
