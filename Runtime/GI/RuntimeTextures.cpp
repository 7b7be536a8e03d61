/*
 * Turns one system's loaded GI data into a texture by looking the system up through the mapping,
 * sizing the target, collecting texels on the CPU and writing them into it. A job does this in a
 * fixed order: Prepare picks the source and builds the target, CreateRuntimeTexture checks system
 * and size again and picks an 8-bit or a float fill, and Create uploads and hands over the result.
 * The output kinds are cut out of the system's atlas texture, while the input kinds are read from
 * the loaded data, chunk by chunk for a terrain in the 8-bit fill. The free functions for sizes
 * and texels do the same lookup themselves and can be used without a job.
 */
#include "Runtime/GI/RuntimeTextures.h"

#include "Platform/GIKit/UpdateManager.h"
#include "Runtime/GI/EnlightenRuntimeManager.h"
#include "Runtime/GI/GIHashing.h"
#include "Runtime/Graphics/EnlightenSceneMapping.h"
#include "Runtime/Graphics/Texture2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    // Decides two things at once: whether texels come from the atlas through m_Source, and whether
    // neighbouring terrain chunks share an edge.
    bool IsOutput(int type) { return type == kGITextureIrradiance || type == kGITextureDirectionality; }

    // Returns the manager's own record, not a copy, so its pointers last only until that data is
    // removed or purged. A hash the mapping does not know gives null.
    SystemCoreData* DataOf(EnlightenRuntimeManager& manager, const EnlightenSceneMapping& mapping, const Hash128& inputSystemHash)
    {
        const EnlightenSystemInformation* info = mapping.GetEnlightenSystemForInputSystemHash(inputSystemHash);
        return info != nullptr ? manager.GetDataManager().GetSystemData(info->radiositySystemHash) : nullptr;
    }

    // Clamps first, then rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128, and 3.0 becomes 255.
    uint8_t ToByte(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }
}

// The extra row means width * height is more than the number of points, so each point has a texel.
// Ten points give width 3 and height 10 / 3 + 1 = 4, which is 12 texels with two left over.
bool InputWorkspaceTextureSize(uint32_t points, int& width, int& height)
{
    // Stops here with width and height untouched.
    if (points < 1)
        return false;
    width = std::max(1, int(std::sqrt(double(points))));
    height = int(points / uint32_t(width)) + 1;
    return true;
}

// Width and height go in as one chunk's size and come out as the whole terrain's. Two chunks of 32
// texels across give 2 * 31 + 1 = 63 for an output, because the shared column counts once, and 64
// for the other kinds.
void TerrainTextureSize(int type, int numX, int numY, int& width, int& height)
{
    if (IsOutput(type))
    {
        width = numX * (width - 1) + 1;
        height = numY * (height - 1) + 1;
    }
    else
    {
        width = numX * width;
        height = numY * height;
    }
}

// Gives the size of the single system named by the hash; for a terrain that is one chunk, and
// OutputSize does the scaling up.
bool GetRuntimeTextureSize(EnlightenRuntimeManager& manager, const EnlightenSceneMapping& mapping, const Hash128& inputSystemHash, int type,
                           int& width, int& height)
{
    SystemCoreData* data = DataOf(manager, mapping, inputSystemHash);
    if (data == nullptr)
        return false;
    switch (type)
    {
        case kGITextureAlbedo:
        case kGITextureEmissive:
            // Albedo and emission also need their texel block, so a system whose material blocks
            // were not allocated reports no size instead of failing later in the fill.
            if (data->radiosityCore == nullptr ||
                (type == kGITextureAlbedo ? data->GetAlbedoTextureData() == nullptr : data->GetEmissiveTextureData() == nullptr))
                return false;
            return Enlighten::GetOutputSize(data->radiosityCore, 1, width, height);
        case kGITextureCharting:
        case kGITextureIrradiance:
        case kGITextureDirectionality:
            return Enlighten::GetOutputSize(data->radiosityCore, 1, width, height);
        case kGITextureInputWorkspace:
            return data->inputWorkspace != nullptr && InputWorkspaceTextureSize(data->inputWorkspace->GetNumPoints(), width, height);
        default:
            return false;
    }
}

// Works on one system only and writes rows tightly packed, so the caller needs a buffer of at
// least the size GetRuntimeTextureSize reports. Kinds other than albedo, emission and lit points
// return false.
bool GetRuntimeTextureDataRGBA32(EnlightenRuntimeManager& manager, const EnlightenSceneMapping& mapping, const Hash128& inputSystemHash,
                                 int type, ColorRGBA32* out, int texelCount)
{
    SystemCoreData* data = DataOf(manager, mapping, inputSystemHash);
    if (data == nullptr || out == nullptr || texelCount < 0)
        return false;
    int w = 0, h = 0;
    if (type == kGITextureAlbedo || type == kGITextureEmissive)
    {
        // The product is taken in 64 bits so that it cannot overflow int before the comparison. A
        // buffer that is too small is refused whole, not partly filled.
        if (!Enlighten::GetOutputSize(data->radiosityCore, 1, w, h) || int64_t(w) * h > texelCount)
            return false;
        const size_t texels = size_t(w) * size_t(h);
        if (type == kGITextureAlbedo)
        {
            const ColorRGBA32* albedo = data->GetAlbedoTextureData();
            if (albedo == nullptr)
                return false;
            std::memcpy(out, albedo, texels * 4);
            return true;
        }
        // Four halves a texel, shown clamped to 8 bits.
        const uint16_t* emission = data->GetEmissiveTextureData();
        if (emission == nullptr)
            return false;
        for (size_t t = 0; t < texels; ++t)
            out[t] = ColorRGBA32(ToByte(Enlighten::HalfToFloat(emission[t * 4 + 0])), ToByte(Enlighten::HalfToFloat(emission[t * 4 + 1])),
                                 ToByte(Enlighten::HalfToFloat(emission[t * 4 + 2])), ToByte(Enlighten::HalfToFloat(emission[t * 4 + 3])));
        return true;
    }
    if (type == kGITextureInputWorkspace)
    {
        const Enlighten::InputWorkspace* workspace = data->inputWorkspace;
        Enlighten::MultithreadCpuUpdateManager* kit = manager.GetUpdateManager();
        if (kit == nullptr || workspace == nullptr)
            return false;
        // The workers' last solve is over once their commands are.
        kit->FlushCommands();
        // The kit knows the system by the GUID made from the data's hash. If it has no such
        // system, the loop below still runs and draws the points black.
        const Enlighten::BaseSystem* system = kit->GetSystem(HashToGuid(data->hash));
        const Enlighten::InputLightingBuffer* lighting = system != nullptr ? system->GetInputLightingBuffer() : nullptr;
        // Leftover texels keep alpha 0 while real points get alpha 255, so an unlit black point
        // can be told from an unused texel.
        std::fill(out, out + texelCount, ColorRGBA32(0, 0, 0, 0));
        const uint32_t points = workspace->GetNumPoints();
        for (uint32_t p = 0; p < points && int64_t(p) < texelCount; ++p)
        {
            float rgb[3] = {0, 0, 0};
            // The light buffer holds three floats a point: point 4 reads entries 12 to 14 and so
            // needs a size of at least 15. A shorter buffer leaves the point black.
            if (lighting != nullptr && lighting->m_Light.size() >= size_t(p + 1) * 3)
                for (int c = 0; c < 3; ++c)
                    rgb[c] = lighting->m_Light[size_t(p) * 3 + size_t(c)];
            out[p] = ColorRGBA32(ToByte(rgb[0]), ToByte(rgb[1]), ToByte(rgb[2]), 255);
        }
        return true;
    }
    return false;
}

// The manager and the mapping are held by reference and must outlive the job. The runtime texture
// hash is only stored for the getter and takes no part in the fill.
CreateEnlightenRuntimeTextureJob::CreateEnlightenRuntimeTextureJob(EnlightenRuntimeManager& manager, const EnlightenSceneMapping& mapping, int type,
                                                                   const Hash128& runtimeTextureHash, const Hash128& inputSystemHash)
    : m_Manager(manager), m_Mapping(mapping), m_Type(type), m_RuntimeTextureHash(runtimeTextureHash), m_InputSystemHash(inputSystemHash)
{
}

// m_Source is left alone because it is borrowed from the manager.
CreateEnlightenRuntimeTextureJob::~CreateEnlightenRuntimeTextureJob()
{
    if (m_Texture != nullptr)
        DestroySingleObject(m_Texture);
}

// Gives the size of the final texture. For 2 x 2 chunks of 32 x 32 texels that is 64 x 64 for
// albedo and 63 x 63 for irradiance. The outputs are unspecified when it returns false.
bool CreateEnlightenRuntimeTextureJob::OutputSize(int& width, int& height, bool& terrain) const
{
    if (!GetRuntimeTextureSize(m_Manager, m_Mapping, m_InputSystemHash, m_Type, width, height))
        return false;
    int numX = 0, numY = 0;
    terrain = m_Mapping.GetTerrainNumChunks(numX, numY, m_InputSystemHash) && numX > 0 && numY > 0;
    if (terrain)
        TerrainTextureSize(m_Type, numX, numY, width, height);
    return true;
}

bool CreateEnlightenRuntimeTextureJob::Prepare()
{
    const EnlightenSystemInformation* system = m_Mapping.GetEnlightenSystemForInputSystemHash(m_InputSystemHash);
    int width = 0, height = 0;
    bool terrain = false;
    if (system == nullptr || !OutputSize(width, height, terrain))
        return false;
    // A null source does not fail Prepare; the fill reports it as kRuntimeTextureNoSource.
    if (IsOutput(m_Type))
        m_Source = m_Manager.GetSystemTexture(system->radiositySystemHash, m_Type == kGITextureIrradiance ? 0 : 1);
    // Lets Prepare run again on the same job without leaking the earlier target.
    if (m_Texture != nullptr)
        DestroySingleObject(m_Texture);
    m_Texture = BuildSystemTexture(width, height, m_Type);
    return m_Texture != nullptr;
}

// Both fills rely on the two checks made here: they use the system pointer and the result of
// OutputSize without testing them. Call the fills only through this method.
int CreateEnlightenRuntimeTextureJob::CreateRuntimeTexture()
{
    // The system first: its data (and so every size) is found through it.
    if (m_Mapping.GetEnlightenSystemForInputSystemHash(m_InputSystemHash) == nullptr)
        return kRuntimeTextureNoSystem;
    int width = 0, height = 0;
    if (!GetRuntimeTextureSize(m_Manager, m_Mapping, m_InputSystemHash, m_Type, width, height))
        return kRuntimeTextureNoSize;
    // Only emission and irradiance can take the float path; albedo, directionality, lit points and
    // charting use 8 bits whatever the irradiance format is.
    const bool floats = (m_Type == kGITextureEmissive || m_Type == kGITextureIrradiance) && EnlightenRuntimeManager::IsUsingRGB9e5Irradiance();
    return floats ? FillColorRGBAf() : FillColorRGBA32();
}

int CreateEnlightenRuntimeTextureJob::FillColorRGBA32()
{
    const EnlightenSystemInformation* system = m_Mapping.GetEnlightenSystemForInputSystemHash(m_InputSystemHash);
    int width = 0, height = 0;
    bool terrain = false;
    OutputSize(width, height, terrain);
    std::vector<ColorRGBA32> texels;
    if (IsOutput(m_Type))
    {
        if (m_Source == nullptr)
            return kRuntimeTextureNoSource;
        texels.resize(size_t(width) * size_t(height));
        // One read covers a whole terrain too, since width and height already span all its chunks
        // and the offset is that of the job's own system.
        if (!m_Source->GetPixels(system->atlasOffsetX, system->atlasOffsetY, width, height, 0, texels.data()))
            return kRuntimeTextureNoSource;
    }
    else if (!terrain)
    {
        texels.resize(size_t(width) * size_t(height));
        if (!GetRuntimeTextureDataRGBA32(m_Manager, m_Mapping, m_InputSystemHash, m_Type, texels.data(), int(texels.size())))
            return kRuntimeTextureNoData;
    }
    else
    {
        int chunkW = 0, chunkH = 0, numX = 0, numY = 0;
        GetRuntimeTextureSize(m_Manager, m_Mapping, m_InputSystemHash, m_Type, chunkW, chunkH);
        m_Mapping.GetTerrainNumChunks(numX, numY, m_InputSystemHash);
        // The loop below takes numX * numY consecutive entries of m_Systems from this id on, so it
        // counts on the terrain's chunks being stored side by side with this one first.
        const int first = m_Mapping.GetSystemIdFromInputSystemHash(m_InputSystemHash);
        const EnlightenRendererInformation* terrainRenderer = m_Mapping.GetRenderersBegin(first);
        if (terrainRenderer == nullptr)
            return kRuntimeTextureNoData;
        texels.assign(size_t(width) * size_t(height), ColorRGBA32(0, 0, 0, 0));
        std::vector<ColorRGBA32> chunk(size_t(chunkW) * size_t(chunkH));
        for (int i = 0; i < numX * numY; ++i)
        {
            // The cast also turns a negative index into a huge one, so both ends of the range are
            // covered by one test.
            if (size_t(first + i) >= m_Mapping.m_Systems.size())
                return kRuntimeTextureNoData;
            const Hash128& chunkHash = m_Mapping.m_Systems[size_t(first + i)].inputSystemHash;
            Vector4f st;
            // One unreadable chunk fails the whole terrain. The zero tests on the scale must come
            // before the divisions that follow.
            if (!GetRuntimeTextureDataRGBA32(m_Manager, m_Mapping, chunkHash, m_Type, chunk.data(), int(chunk.size())) ||
                !m_Mapping.GetTerrainChunkUVST(st, terrainRenderer->renderer.GetInstanceID(), chunkHash) || st.x == 0.0f || st.y == 0.0f)
                return kRuntimeTextureNoData;
            // Offset divided by scale gives the chunk's place in the grid: scale 0.5 and offset
            // 0.5 give column 1. Rounding absorbs float error, so 0.4999 / 0.5 still lands on
            // column 1 and not 0.
            const int column = int(std::floor(st.z / st.x + 0.5f)), row = int(std::floor(st.w / st.y + 0.5f));
            if (column < 0 || row < 0 || column >= numX || row >= numY)
                return kRuntimeTextureNoData;
            // Copies row by row because the target's rows are numX chunks wide. With 2 x 2 chunks
            // of 32 x 32, the chunk at column 1, row 1 starts at texel 32 * 64 + 32 = 2080.
            for (int r = 0; r < chunkH; ++r)
                std::memcpy(&texels[size_t(row * chunkH + r) * size_t(width) + size_t(column * chunkW)], &chunk[size_t(r) * size_t(chunkW)],
                            size_t(chunkW) * sizeof(ColorRGBA32));
        }
    }
    // Tested after the texels are gathered, so missing data is reported ahead of a missing target.
    if (m_Texture == nullptr)
        return kRuntimeTextureNoTexture;
    if (m_Type == kGITextureEmissive)
    {
        // The emissive texture holds half floats: its values as colours.
        std::vector<ColorRGBAf> colors(texels.size());
        // Emission was clamped to 0..1 on its way through 8 bits, so brighter values survive only
        // in FillColorRGBAf.
        for (size_t i = 0; i < texels.size(); ++i)
            colors[i] = texels[i].ToColorRGBAf();
        m_Texture->SetPixels(0, 0, width, height, int(colors.size()), colors.data(), 0);
    }
    else
        m_Texture->SetPixels32(0, texels.data(), int(texels.size()));
    return kRuntimeTextureDone;
}

int CreateEnlightenRuntimeTextureJob::FillColorRGBAf()
{
    const EnlightenSystemInformation* system = m_Mapping.GetEnlightenSystemForInputSystemHash(m_InputSystemHash);
    int width = 0, height = 0;
    bool terrain = false;
    OutputSize(width, height, terrain);
    std::vector<ColorRGBAf> texels(size_t(width) * size_t(height));
    if (m_Type == kGITextureIrradiance)
    {
        // The system's atlas offset selects its rectangle, as in the 8-bit fill, but the pixels
        // are read as floats and keep values above 1.
        if (m_Source == nullptr || !m_Source->GetPixels(system->atlasOffsetX, system->atlasOffsetY, width, height, 0, texels.data()))
            return kRuntimeTextureNoSource;
    }
    else if (m_Type == kGITextureEmissive)
    {
        SystemCoreData* data = DataOf(m_Manager, m_Mapping, m_InputSystemHash);
        int w = 0, h = 0;
        const uint16_t* emission = data != nullptr ? data->GetEmissiveTextureData() : nullptr;
        if (emission == nullptr || !Enlighten::GetOutputSize(data->radiosityCore, 1, w, h) || size_t(w) * size_t(h) > texels.size())
            return kRuntimeTextureNoData;
        // The halves are widened without clamping, so emission above 1 is kept.
        for (size_t t = 0; t < size_t(w) * size_t(h); ++t)
            texels[t] = ColorRGBAf(Enlighten::HalfToFloat(emission[t * 4 + 0]), Enlighten::HalfToFloat(emission[t * 4 + 1]),
                                   Enlighten::HalfToFloat(emission[t * 4 + 2]), Enlighten::HalfToFloat(emission[t * 4 + 3]));
    }
    else
        return kRuntimeTextureNoData;
    if (m_Texture == nullptr)
        return kRuntimeTextureNoTexture;
    m_Texture->SetPixels(0, 0, width, height, int(texels.size()), texels.data(), 0);
    return kRuntimeTextureDone;
}

// The result of Prepare can be ignored: a missing system or size fails again in
// CreateRuntimeTexture, and a target that could not be built comes back as
// kRuntimeTextureNoTexture.
Texture2D* CreateEnlightenRuntimeTextureJob::Create()
{
    Prepare();
    if (CreateRuntimeTexture() != kRuntimeTextureDone || m_Texture == nullptr)
        return nullptr;
    m_Texture->Apply(false, false);
    Texture2D* made = m_Texture;
    // Gives up ownership; without this the destructor would destroy the texture the caller now
    // holds.
    m_Texture = nullptr;
    return made;
}
