#pragma once
// The application's named data assets, as the host platform's asset catalog
// gives them: an asset is looked up by name and holds its bytes, or none
// when the catalog has no such asset.
//
// This machine has no asset catalog, so the layer keeps one in a folder: the
// asset "Config/settings" is the file Config/settings below the catalog
// folder (`SetCatalogFolder`, else the folder "DataAssets" in the data
// bundle folder). A name with a ".." component, an empty name or one
// starting with '/' names no asset, so a lookup never leaves the folder.
// Platforms before the data-asset class had none: `SetDataAssetClassAvailable
// (false)` makes the class absent, as there.
//
// Ownership: assets are reference counted like platform objects; `InitWithName`
// answers with one reference, `Retain` adds one, `Release` drops one and the
// last frees the asset. Threads: any; the settings are meant to be set
// before use (tests, start-up).
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace assetcatalog
{
    // Null restores the default folder.
    void SetCatalogFolder(const char* folder);
    std::string GetCatalogFolder();
    void SetDataAssetClassAvailable(bool available);
    bool IsDataAssetClassAvailable();

    class DataAsset
    {
    public:
        // Null when the class is absent; else an asset, whose data is null
        // when the catalog has no asset of that name. Reads the asset's bytes.
        static DataAsset* InitWithName(const char* name);

        // The asset's bytes; null when it has none.
        const std::vector<uint8_t>* Data() const { return m_HasData ? &m_Bytes : nullptr; }
        void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
        void Release();

    private:
        DataAsset() = default;
        ~DataAsset() = default;

        std::atomic<uint32_t> m_RefCount{1};
        bool m_HasData = false;
        std::vector<uint8_t> m_Bytes;
    };
}
