// Every reader of the GI kit's files on arbitrary bytes: input workspaces,
// visibility, system cores, albedo workspaces, RGBX textures, probe-set
// cores and the optional data block (read and skipped). Each reader must
// refuse what does not fit, allocate no more than the input could justify,
// and free what it made. What a reader accepts is then solved once, so the
// data that passed the checks is proven safe to use.
#include "Platform/GIKit/KitData.h"
#include "Platform/GIKit/UpdateManager.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    using namespace Enlighten;
    {
        Geo::MemoryStream s(input, size);
        InputWorkspace* w = ReadInputWorkspace(s);
        if (w != nullptr)
        {
            // A core of one texel per point, in a row, solved with a light.
            RadSystemCore core;
            core.m_OutputWidth = int32_t(w->GetNumPoints() > 0 ? std::min<uint32_t>(w->GetNumPoints(), 64) : 1);
            core.m_OutputHeight = 1;
            for (int32_t i = 0; i < core.m_OutputWidth; ++i)
                core.m_TexelToPoint.push_back(i < int32_t(w->GetNumPoints()) ? i : -1);
            MultithreadCpuUpdateManager* m = Geo::New<MultithreadCpuUpdateManager>(UpdateManagerProperties());
            BaseSystem* system = m->AllocateSystem(Geo::GeoGuid::Create(1, 1), w, &core, nullptr, nullptr);
            if (system != nullptr && m->EnqueueAddSystem(system, m->AllocateSystemSolutionSpace(&core, nullptr)))
            {
                PointLight l{};
                l.guid = Geo::GeoGuid::Create(2, 2);
                l.colour[0] = 1.0f;
                l.range = 10.0f;
                m->EnqueueUpdateLight(l);
                m->Update();
            }
            m->Release();
            DeleteInputWorkspace(w);
        }
    }
    {
        Geo::MemoryStream s(input, size);
        FreePrecomputedVisibilityData(ReadPrecomputedVisibilityData(s));
    }
    {
        Geo::MemoryStream s(input, size);
        DeleteRadSystemCore(ReadRadSystemCore(s));
    }
    {
        Geo::MemoryStream s(input, size);
        ClusterAlbedoWorkspaceMaterialData* a = ReadClusterAlbedoWorkspaceMaterialData(s);
        if (a != nullptr)
        {
            // The texel lookup of every point stays inside the texture.
            InputWorkspace w;
            w.m_Points.resize(a->m_NumPoints);
            std::vector<uint8_t> texture(size_t(a->m_TextureWidth) * size_t(a->m_TextureHeight) * 4, 7);
            std::vector<uint8_t> workspace(CalcDynamicMaterialWorkspaceSize(a) + 16);
            std::vector<float> albedo(CalcAlbedoBufferSize(&w) / sizeof(float) + 4);
            DynamicMaterialWorkspace* dw = CreateDynamicMaterialWorkspace(a, workspace.data());
            InitialiseAlbedoBufferFromTexture(dw, a, texture.data(), a->m_TextureWidth, a->m_TextureHeight,
                                              CreateAlbedoBuffer(&w, albedo.data()));
        }
        FreeClusterAlbedoWorkspaceMaterialData(a);
    }
    {
        Geo::MemoryStream s(input, size);
        Geo::GeoRGBXTexture* t = Geo::ReadGeoRGBXTexture(s);
        if (t != nullptr)
            t->Release();
    }
    {
        Geo::MemoryStream s(input, size);
        DeleteRadProbeSetCore(ReadRadProbeSetCore(s));
    }
    for (uint32_t present : {0u, uint32_t(kSectionUserData)})
    {
        Geo::MemoryStream s(input, size);
        OptionalDataBlock block;
        ReadOptionalDataBlock(block, s, present, kSectionUserData);
        ReleaseOptionalDataBlock(block);
    }
    return 0;
}
