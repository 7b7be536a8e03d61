// The GI files the engine parses itself, on arbitrary bytes: chart masks
// ("ecm") and probe-set positions ("pos"). Input: one selector byte, then
// the file. Selectors 0 and 1 read the file from memory; 2 and 3 write it
// to a temporary file and read it through the engine's cached file stream,
// whose page cache, direct reads and end-of-file handling are then
// exercised too. A reader must refuse what does not fit without allocating
// what a hostile size claims, and leave its object consistent.
#include "Runtime/GI/Enlighten/ZeltoGeoStream.h"
#include "Runtime/GI/GIFilePaths.h"
#include "Runtime/GI/RadiosityDataManager.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{
    void ReadFrom(Geo::IGeoStream& stream, bool chartMask)
    {
        if (chartMask)
        {
            ChartMask* mask = ChartMask::Create(2, 2);
            if (mask == nullptr)
                return;
            if (mask->Load(stream) && mask->GetValues() != nullptr)
            {
                // Every value the mask claims is there.
                volatile uint32_t sum = 0;
                for (int64_t i = 0; i < int64_t(mask->GetWidth()) * mask->GetHeight(); ++i)
                    sum = sum + uint32_t(mask->GetValues()[i]);
            }
            mask->Release();
        }
        else
        {
            ProbeSetPositions* p = ProbeSetPositions::Create();
            if (p == nullptr)
                return;
            p->Load(stream);
            volatile float sum = 0;
            for (const Vector4f& v : p->m_Positions)
                sum = sum + v.x;
            ProbeSetPositions::Release(p);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 1)
        return 0;
    const int selector = input[0] % 4;
    const uint8_t* file = input + 1;
    const size_t fileSize = size - 1;
    if (selector < 2)
    {
        Geo::MemoryStream s(file, fileSize);
        ReadFrom(s, selector == 0);
        return 0;
    }
    static bool started = false;
    if (!started)
    {
        if (GetFileSystem() == nullptr)
            FileSystem::Start();
        started = true;
    }
    const std::string path = "/tmp/tavrin-gi-fuzz-" + std::to_string(getpid()) + ".bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    if (fileSize > 0)
        std::fwrite(file, 1, fileSize, f);
    std::fclose(f);
    FileAccessor accessor;
    if (accessor.Open(path.c_str(), kFilePermissionRead, kFileAutoBehaviorNone))
    {
        {
            ZeltoGeoStream s(accessor);
            ReadFrom(s, selector == 2);
        }
        accessor.Close();
    }
    std::remove(path.c_str());
    return 0;
}
