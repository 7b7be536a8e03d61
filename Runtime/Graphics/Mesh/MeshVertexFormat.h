#pragma once
// Interned mesh vertex layouts and the vertex declarations a draw needs.
//
// A MeshVertexFormat describes one layout (its 14 channel records) and caches
// up to 16 declarations, one per class of shader needs (CalculateIndex): a
// channel the shader reads and the mesh lacks reads the nearest lower
// texture-coordinate set, or the default vertex buffer that the draw appends
// after the mesh's own buffers (AddDefaultStreamsToMeshBuffers).
//
// MeshVertexFormatManager interns formats: equal records give the same
// MeshVertexFormat, whose address stays valid until the manager goes at
// shutdown. DefaultMeshVertexFormat lets modules declare fixed formats in
// static initialisers; InitializeMeshVertexFormatManager interns them when
// graphics start.
//
// Threads: no lock. Interning and first-use declaration building happen on
// the main thread (and in static and start-up code). The declarations belong
// to the device's caches, so the formats must not keep them past the device:
// InitializeMeshVertexFormatManager registers a device-destroying callback
// that drops every cached declaration (the next use asks the new device),
// and CleanupMeshVertexFormatManager removes it.
//
// Failures: none on the draw path (every missing channel resolves to real
// data or a default stream). A second-format record whose shifted stream
// would pass 7 is dropped. A full mesh-buffers record gets no default buffer
// (logged). More than 20 static formats: the extra ones are refused (logged).
#include "Runtime/Graphics/Mesh/GeometryBuffers.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Logging/LabelledStlAllocator.h"
#include <cstdint>
#include <map>

class GfxDevice;
class VertexDeclaration;

class MeshVertexFormat
{
public:
    enum { kDeclarationClassCount = 16, kMaxDeclarationStreams = 8 };

    explicit MeshVertexFormat(const VertexChannelsInfo& channels);
    MeshVertexFormat(const MeshVertexFormat&) = delete;
    MeshVertexFormat& operator=(const MeshVertexFormat&) = delete;

    // The declaration for a shader's input mask: cached per class, or built
    // each time (not cached) with a second, per-instance format.
    VertexDeclaration* GetVertexDeclaration(GfxDevice& device, ShaderChannelMask shaderChannels, const MeshVertexFormat* secondFormat = nullptr);
    // The sprite form: default channels by AddDefaultStreamsToChannelInfo; not cached.
    VertexDeclaration* GetVertexDeclarationSprite(GfxDevice& device, ShaderChannelMask shaderChannels, int firstFreeStream, bool floatNormals) const;

    // The class (0..15) of a shader mask against this format's channels.
    int CalculateIndex(ShaderChannelMask shaderChannels) const;
    // The channel mask the declaration of a class is built for.
    ShaderChannelMask CalculateChannelsFromIndex(int index) const;
    // The records of the declaration for `channels` (with an optional
    // second format's streams after this format's).
    void BuildDeclarationChannels(ShaderChannelMask channels, const MeshVertexFormat* secondFormat, VertexChannelsInfo& out) const;

    // Forgets the cached declarations (their device is going).
    void DropCachedDeclarations();

    const VertexChannelsInfo& GetChannels() const { return m_Channels; }
    ShaderChannelMask GetAvailableChannels() const { return m_AvailableChannels; }
    int GetStreamCount() const { return m_StreamCount; }

private:
    VertexChannelsInfo m_Channels;
    VertexDeclaration* m_CachedDeclarations[kDeclarationClassCount] = {};
    ShaderChannelMask m_AvailableChannels = 0;
    uint8_t m_StreamCount = 0;
};

class MeshVertexFormatManager
{
public:
    MeshVertexFormatManager() = default;
    MeshVertexFormatManager(const MeshVertexFormatManager&) = delete;
    MeshVertexFormatManager& operator=(const MeshVertexFormatManager&) = delete;

    // The interned format for these records, created on first use.
    MeshVertexFormat* GetMeshVertexFormat(const VertexChannelsInfo& channels);
    size_t GetFormatCount() const { return m_Formats.size(); }
    // Every format forgets its cached declarations.
    void DropCachedDeclarations();

    // The 56 record bytes as seven 64-bit words, the last compared first.
    struct Less
    {
        bool operator()(const VertexChannelsInfo& a, const VertexChannelsInfo& b) const;
    };

private:
    typedef std::pair<const VertexChannelsInfo, MeshVertexFormat> Entry;
    std::map<VertexChannelsInfo, MeshVertexFormat, Less, LabelledStlAllocator<Entry, kMemManagerId>> m_Formats;
};

MeshVertexFormatManager& GetMeshVertexFormatManager();

// A fixed format declared by a module in a static initialiser.
class DefaultMeshVertexFormat
{
public:
    enum { kMaxStaticFormats = 20 };

    // A single-stream layout of the channels in their default formats.
    explicit DefaultMeshVertexFormat(ShaderChannelMask channels);
    // Exactly these records.
    explicit DefaultMeshVertexFormat(const VertexChannelsInfo& channels);

    // The interned format between graphics start and stop, else null.
    MeshVertexFormat* GetVertexFormat() const { return m_VertexFormat; }

private:
    friend void InitializeMeshVertexFormatManager();
    friend void CleanupMeshVertexFormatManager();
    void Register();

    bool m_BuiltFromChannels;
    ShaderChannelMask m_ChannelMask;
    MeshVertexFormat* m_VertexFormat = nullptr;
    VertexChannelsInfo m_Channels;
};

// Texture coordinate 4 as Float x 3, alone in stream 0.
extern DefaultMeshVertexFormat gMotionVectorRenderFormat;
// The particle trails: position, colour and first texture coordinates
// (mask 0x19); the lit trail adds normal and tangent (mask 0x1f).
extern DefaultMeshVertexFormat gParticleTrailVertexFormat;
extern DefaultMeshVertexFormat gParticleTrailLitVertexFormat;

void InitializeMeshVertexFormatManager();
void CleanupMeshVertexFormatManager();
// The device-destroying callback: the manager's formats (if it exists) drop
// their cached declarations.
void DropMeshVertexFormatDeclarations();

bool IsDefaultStreamNeeded(ShaderChannelMask shaderChannels, ShaderChannelMask meshChannels);
ShaderChannelMask CalculateDefaultChannelsToAdd(ShaderChannelMask shaderChannels, ShaderChannelMask meshChannels);
// Append the default buffer (type 0) when IsDefaultStreamNeeded; the range
// form sizes it for base vertex + first vertex + vertex count.
void AddDefaultStreamsToMeshBuffers(GfxDevice& device, MeshBuffers& buffers, const DrawBuffersRange& range, ShaderChannelMask shaderChannels,
                                    ShaderChannelMask meshChannels);
void AddDefaultStreamsToMeshBuffers(GfxDevice& device, MeshBuffers& buffers, uint32_t vertexCount, ShaderChannelMask shaderChannels,
                                    ShaderChannelMask meshChannels);
void AddDefaultStreamsToMeshBuffersSprite(GfxDevice& device, MeshBuffers& buffers, uint32_t vertexCount, ShaderChannelMask shaderChannels,
                                          ShaderChannelMask meshChannels, bool floatNormals);
void AddDefaultStreamsToChannelInfo(const VertexChannelsInfo& channels, ShaderChannelMask shaderChannels, int firstFreeStream, bool floatNormals,
                                    VertexChannelsInfo& out);
