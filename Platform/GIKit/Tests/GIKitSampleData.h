#pragma once
// A small sample of kit data, made by the kit's own writers: one system
// with a 4 x 4 output atlas and one set of four probes. Used by the kit's
// tests, the engine's GI tests and the fuzz seeds, so no data file is
// committed.
//
// The system: sixteen input points on the plane z = 0, one per atlas texel
// (point index = y * 4 + x), at (x, y, 0). The two left columns face +X, the
// two right ones -X. Texels (3, 3) and (2, 3) belong to no chart (-1), so
// their output stays black with alpha 0. Albedo is white; visibility 1.
// The probes: four probes at (+-1, 0, +-1).
#include "Platform/GIKit/KitData.h"

#include <cstring>

namespace gikit_sample
{
    inline Geo::GeoGuid SystemGuid() { return Geo::GeoGuid::Create(0x1111, 0x2222); }
    inline Geo::GeoGuid ProbeSetGuid() { return Geo::GeoGuid::Create(0x3333, 0x4444); }
    enum { kEdge = 4, kPoints = 16, kProbes = 4 };

    inline bool FacesPlusX(int texelX) { return texelX < 2; }

    struct SystemData
    {
        Enlighten::InputWorkspace workspace;
        Enlighten::RadSystemCore core;
        Enlighten::PrecomputedVisibilityData visibility;
        Enlighten::ClusterAlbedoWorkspaceMaterialData albedo;
        Geo::GeoVector<float> albedoValues;
        Geo::GeoVector<float> texelCoords;

        SystemData()
        {
            workspace.m_SystemId = core.m_SystemId = visibility.m_SystemId = albedo.m_SystemId = SystemGuid();
            core.m_OutputWidth = core.m_OutputHeight = kEdge;
            for (int y = 0; y < kEdge; ++y)
                for (int x = 0; x < kEdge; ++x)
                {
                    Enlighten::InputPoint p;
                    p.position[0] = float(x);
                    p.position[1] = float(y);
                    p.position[2] = 0.0f;
                    p.normal[0] = FacesPlusX(x) ? 1.0f : -1.0f;
                    p.normal[1] = 0.0f;
                    p.normal[2] = 0.0f;
                    workspace.m_Points.push_back(p);
                    core.m_TexelToPoint.push_back(y == 3 && x >= 2 ? -1 : y * kEdge + x);
                    visibility.m_Visibility.push_back(1.0f);
                    for (int c = 0; c < 4; ++c)
                        albedoValues.push_back(1.0f);
                    texelCoords.push_back((float(x) + 0.5f) / float(kEdge));
                    texelCoords.push_back((float(y) + 0.5f) / float(kEdge));
                }
            albedo.m_NumPoints = kPoints;
            albedo.m_TextureWidth = albedo.m_TextureHeight = kEdge;
            albedo.m_DefaultAlbedo = albedoValues.data();
            albedo.m_TexelCoords = texelCoords.data();
        }
        SystemData(const SystemData&) = delete;
        SystemData& operator=(const SystemData&) = delete;
    };

    struct ProbeSetData
    {
        Enlighten::RadProbeSetCore core;
        float positions[kProbes * 4];

        ProbeSetData()
        {
            core.m_ProbeSetId = ProbeSetGuid();
            core.m_NumProbes = kProbes;
            const float xs[kProbes] = {1, -1, 1, -1}, zs[kProbes] = {1, 1, -1, -1};
            for (int i = 0; i < kProbes; ++i)
            {
                positions[i * 4 + 0] = xs[i];
                positions[i * 4 + 1] = 0.0f;
                positions[i * 4 + 2] = zs[i];
                positions[i * 4 + 3] = 1.0f;
            }
        }
    };

    // The file bytes of each kind.
    struct SystemFiles
    {
        std::vector<uint8_t> inputWorkspace, visibility, core, albedo;
    };
    inline std::vector<uint8_t> BytesOf(const Geo::MemoryStream& s) { return std::vector<uint8_t>(s.Bytes().begin(), s.Bytes().end()); }

    inline SystemFiles WriteSystem()
    {
        SystemData d;
        Geo::MemoryStream iws, vis, rsc, caw;
        Enlighten::WriteInputWorkspace(d.workspace, iws);
        Enlighten::WritePrecomputedVisibilityData(d.visibility, vis);
        Enlighten::WriteRadSystemCore(d.core, rsc);
        Enlighten::WriteClusterAlbedoWorkspaceMaterialData(d.albedo, caw);
        d.albedo.m_DefaultAlbedo = nullptr;
        d.albedo.m_TexelCoords = nullptr;
        return SystemFiles{BytesOf(iws), BytesOf(vis), BytesOf(rsc), BytesOf(caw)};
    }

    inline std::vector<uint8_t> WriteProbeSetCore()
    {
        ProbeSetData d;
        Geo::MemoryStream s;
        Enlighten::WriteRadProbeSetCore(d.core, s);
        return BytesOf(s);
    }

    // The probe positions file: a 4-byte count, then xyzw floats a probe.
    inline std::vector<uint8_t> WriteProbePositions()
    {
        ProbeSetData d;
        std::vector<uint8_t> out(4 + sizeof(d.positions));
        const uint32_t count = kProbes;
        std::memcpy(out.data(), &count, 4);
        std::memcpy(out.data() + 4, d.positions, sizeof(d.positions));
        return out;
    }

    inline std::vector<uint8_t> WriteTexture()
    {
        Geo::GeoRGBXTexture t;
        t.m_Width = t.m_Height = kEdge;
        for (int i = 0; i < kEdge * kEdge; ++i)
            t.m_Texels.push_back(0xFF8040C0u + uint32_t(i));
        Geo::MemoryStream s;
        Geo::WriteGeoRGBXTexture(t, s);
        return BytesOf(s);
    }
}
