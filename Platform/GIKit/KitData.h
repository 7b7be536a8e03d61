#pragma once
// The GI kit's precomputed data: what one system and one probe set bring,
// their file readers and writers, the optional data block some files open
// with, and the material buffers a system's albedo and emission go into.
//
// Files are little-endian and open with a header: a four-byte tag naming
// the kind, the format version (1), the mask of the optional sections
// present, and the 16-byte id of the system or probe set. Counts and sizes
// read from a file are checked against fixed limits and the data is read
// in bounded pieces, so a hostile count fails at the end of what the file
// holds instead of allocating what it claims.
//
// Ownership: a reader returns a new object in kit memory (Geo::New) or null
// on any failure, logging nothing; the caller frees it with the matching
// Delete/Free/Release below. The material helpers build their object in
// memory the caller provides (Calc…Size bytes, 16-byte aligned) and never
// free it. Threads: the objects are plain data; any thread may read a file,
// and once handed to an update manager they are read by its workers.
#include "Platform/GIKit/GeoCore.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace Geo
{
    // A half-float image's texel: four IEEE half floats, R, G, B, A.
    struct GeoFp16Texture
    {
        struct Pixel
        {
            uint16_t r = 0, g = 0, b = 0, a = 0;
        };
    };

    // A standard container's allocator over kit memory.
    template<class T>
    struct GeoStlAllocator
    {
        typedef T value_type;
        GeoStlAllocator() = default;
        template<class U>
        GeoStlAllocator(const GeoStlAllocator<U>&) {}
        T* allocate(size_t n)
        {
            if (n > std::numeric_limits<size_t>::max() / sizeof(T))
                throw std::bad_alloc();
            void* p = AlignedMalloc(n * sizeof(T), alignof(T) < 16 ? 16 : alignof(T));
            if (p == nullptr)
                throw std::bad_alloc();
            return static_cast<T*>(p);
        }
        void deallocate(T* p, size_t) { AlignedFree(p); }
        template<class U>
        bool operator==(const GeoStlAllocator<U>&) const { return true; }
        template<class U>
        bool operator!=(const GeoStlAllocator<U>&) const { return false; }
    };
    template<class T>
    using GeoVector = std::vector<T, GeoStlAllocator<T>>;

    // An RGBX texture of 8-bit channels, row by row.
    class GeoRGBXTexture
    {
    public:
        int32_t GetWidth() const { return m_Width; }
        int32_t GetHeight() const { return m_Height; }
        const uint32_t* GetTexels() const { return m_Texels.data(); }
        // Destroys and frees the texture.
        void Release();

        int32_t m_Width = 0;
        int32_t m_Height = 0;
        GeoVector<uint32_t> m_Texels;
    };
    GeoRGBXTexture* ReadGeoRGBXTexture(IGeoStream& stream);
    bool WriteGeoRGBXTexture(const GeoRGBXTexture& texture, IGeoStream& stream);
}

namespace Enlighten
{
    // Limits a file's sizes are checked against.
    enum : uint32_t
    {
        kMaxPoints = 1u << 22,
        kMaxOutputEdge = 4096,
        kMaxOutputTexels = 1u << 24,
        kMaxProbes = 1u << 20,
    };
    // Bits of a file's optional-section mask.
    enum : uint32_t
    {
        kSectionUserData = 1u << 0,
    };
    enum : uint32_t
    {
        kFileVersion = 1,
        kTagInputWorkspace = 0x53574749,     // "IGWS"
        kTagVisibility = 0x53495647,         // "GVIS"
        kTagRadSystemCore = 0x43535247,      // "GRSC"
        kTagAlbedoWorkspace = 0x57414347,    // "GCAW"
        kTagRGBXTexture = 0x58424747,        // "GGBX"
        kTagRadProbeSetCore = 0x43505247,    // "GRPC"
    };

    // The optional block: a 2-byte type, a 2-byte field, a 4-byte signed
    // length L, then L bytes. The data belongs to the block's owner, who
    // frees it with ReleaseOptionalDataBlock.
    struct OptionalDataBlock
    {
        uint16_t type = 0;
        uint16_t field = 0;
        int32_t length = 0;
        void* data = nullptr;
    };
    // When presentSections and sectionBit share a bit the block is read
    // (data allocated 16-byte aligned when L >= 1, read in bounded pieces);
    // otherwise its fields are read and its payload skipped. False, with
    // the block emptied, when the fields cannot be read, L is negative
    // (a skip must never move backwards) or the payload is not all there.
    bool ReadOptionalDataBlock(OptionalDataBlock& block, Geo::IGeoStream& stream, uint32_t presentSections, uint32_t sectionBit);
    bool WriteOptionalDataBlock(const OptionalDataBlock& block, Geo::IGeoStream& stream);
    void ReleaseOptionalDataBlock(OptionalDataBlock& block);

    // One input sample point of a system: where it is and which way it faces.
    struct InputPoint
    {
        float position[3];
        float normal[3];
    };

    class InputWorkspace
    {
    public:
        ~InputWorkspace() { ReleaseOptionalDataBlock(m_UserData); }
        uint32_t GetNumPoints() const { return static_cast<uint32_t>(m_Points.size()); }

        Geo::GeoGuid m_SystemId;
        Geo::GeoVector<InputPoint> m_Points;
        OptionalDataBlock m_UserData;
    };

    // How much of the environment each input point sees (0 to 1).
    class PrecomputedVisibilityData
    {
    public:
        Geo::GeoGuid m_SystemId;
        Geo::GeoVector<float> m_Visibility;
    };

    // The system's output atlas: for each texel the input point it shows
    // (-1: a texel no chart covers).
    class RadSystemCore
    {
    public:
        ~RadSystemCore() { ReleaseOptionalDataBlock(m_UserData); }

        Geo::GeoGuid m_SystemId;
        int32_t m_OutputWidth = 0;
        int32_t m_OutputHeight = 0;
        Geo::GeoVector<int32_t> m_TexelToPoint;
        OptionalDataBlock m_UserData;
    };
    // The output size at a whole-number resolution scale (>= 1).
    bool GetOutputSize(const RadSystemCore* core, int resolutionScale, int& width, int& height);

    // Per input point: its default albedo (RGBA, 0 to 1) and the texture
    // coordinate of its texel in the albedo/emissive atlas. Two blocks of
    // kit memory, freed by FreeClusterAlbedoWorkspaceMaterialData.
    class ClusterAlbedoWorkspaceMaterialData
    {
    public:
        Geo::GeoGuid m_SystemId;
        uint32_t m_NumPoints = 0;
        int32_t m_TextureWidth = 0;
        int32_t m_TextureHeight = 0;
        float* m_DefaultAlbedo = nullptr;   // 4 floats a point
        float* m_TexelCoords = nullptr;     // 2 floats a point, 0 to 1
    };
    void FreeClusterAlbedoWorkspaceMaterialData(ClusterAlbedoWorkspaceMaterialData* data);
    bool GetTextureSize(const ClusterAlbedoWorkspaceMaterialData* data, int& width, int& height);

    class RadProbeSetCore
    {
    public:
        ~RadProbeSetCore() { ReleaseOptionalDataBlock(m_UserData); }

        Geo::GeoGuid m_ProbeSetId;
        uint32_t m_NumProbes = 0;
        OptionalDataBlock m_UserData;
    };

    InputWorkspace* ReadInputWorkspace(Geo::IGeoStream& stream);
    PrecomputedVisibilityData* ReadPrecomputedVisibilityData(Geo::IGeoStream& stream);
    RadSystemCore* ReadRadSystemCore(Geo::IGeoStream& stream);
    ClusterAlbedoWorkspaceMaterialData* ReadClusterAlbedoWorkspaceMaterialData(Geo::IGeoStream& stream);
    RadProbeSetCore* ReadRadProbeSetCore(Geo::IGeoStream& stream);

    bool WriteInputWorkspace(const InputWorkspace& data, Geo::IGeoStream& stream);
    bool WritePrecomputedVisibilityData(const PrecomputedVisibilityData& data, Geo::IGeoStream& stream);
    bool WriteRadSystemCore(const RadSystemCore& data, Geo::IGeoStream& stream);
    bool WriteClusterAlbedoWorkspaceMaterialData(const ClusterAlbedoWorkspaceMaterialData& data, Geo::IGeoStream& stream);
    bool WriteRadProbeSetCore(const RadProbeSetCore& data, Geo::IGeoStream& stream);

    void DeleteInputWorkspace(InputWorkspace* data);
    void FreePrecomputedVisibilityData(PrecomputedVisibilityData* data);
    void DeleteRadSystemCore(RadSystemCore* data);
    void DeleteRadProbeSetCore(RadProbeSetCore* data);

    // ---- material buffers --------------------------------------------------
    // Per input point, RGBA floats. Built in caller memory.
    struct AlbedoBuffer
    {
        uint32_t numPoints;
        uint32_t pad[3];
        float* Values() { return reinterpret_cast<float*>(this + 1); }
        const float* Values() const { return reinterpret_cast<const float*>(this + 1); }
    };
    struct EmissiveBuffer
    {
        uint32_t numPoints;
        uint32_t pad[3];
        float* Values() { return reinterpret_cast<float*>(this + 1); }
        const float* Values() const { return reinterpret_cast<const float*>(this + 1); }
    };
    // Scratch for turning atlas texels into point values.
    struct DynamicMaterialWorkspace
    {
        uint32_t numPoints;
        uint32_t pad[3];
    };

    size_t CalcDynamicMaterialWorkspaceSize(const ClusterAlbedoWorkspaceMaterialData* data);
    DynamicMaterialWorkspace* CreateDynamicMaterialWorkspace(const ClusterAlbedoWorkspaceMaterialData* data, void* memory);
    // 0 for a null workspace.
    size_t CalcAlbedoBufferSize(const InputWorkspace* workspace);
    AlbedoBuffer* CreateAlbedoBuffer(const InputWorkspace* workspace, void* memory);
    size_t CalcEmissiveBufferSize(const InputWorkspace* workspace);
    EmissiveBuffer* CreateEmissiveBuffer(const InputWorkspace* workspace, void* memory);
    // Each point takes the texel under its texture coordinate. The texture
    // must be the size GetTextureSize gives; false for anything null or a
    // size or point count that does not match.
    bool InitialiseAlbedoBufferFromTexture(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* data,
                                           const uint8_t* rgba32, int width, int height, AlbedoBuffer* out);
    bool InitialiseEmissiveBufferFromTextureFp16(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* data,
                                                 const uint16_t* rgbaHalf, int width, int height, EmissiveBuffer* out);
    float HalfToFloat(uint16_t half);
}
