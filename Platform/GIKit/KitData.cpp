/*
 * Loads and saves the lighting data of a system or probe set as tagged binary files, and fills
 * per-point albedo and emission buffers from atlas textures. A reader checks the header, creates
 * its object, fills it through ReadValue and ReadArray, and on failure hands the half-built object
 * to its own free function and returns null. A writer emits the same fields in the same order, so
 * the two sides must change together. The material path starts from the loaded objects: the size
 * functions tell the caller how much memory to supply, the create functions build in it, and the
 * initialise functions then overwrite the starting values with sampled texels.
 */
#include "Platform/GIKit/KitData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    // Items read at a time: a file that claims more than it holds fails
    // after at most one piece more than it really had.
    constexpr size_t kPieceBytes = 64 * 1024;

    // Copies raw bytes in the machine's own byte order, so T must be trivially copyable and of the
    // same size in the file and in memory. On failure v may be partly overwritten; use it only
    // after true.
    template<class T>
    bool ReadValue(Geo::IGeoStream& s, T& v)
    {
        return s.Read(&v, sizeof(T), 1) == 1 && s.IsOk();
    }
    template<class T>
    bool WriteValue(Geo::IGeoStream& s, const T& v)
    {
        return s.Write(&v, sizeof(T), 1) == 1;
    }

    // Replaces the contents of out with count items. On false, out may hold a mix of read items
    // and zero-filled ones from the last resize, so the caller has to discard it.
    template<class T, class A>
    bool ReadArray(Geo::IGeoStream& s, uint64_t count, std::vector<T, A>& out)
    {
        out.clear();
        // An item larger than a piece would make the quotient 0 and the loop endless, hence the
        // floor of 1. For 4-byte floats a piece is 65536 / 4 = 16384 items, so 40000 floats arrive
        // as 16384, 16384 and 7232.
        const size_t perPiece = std::max<size_t>(1, kPieceBytes / sizeof(T));
        try
        {
            while (out.size() < count)
            {
                // The minimum is taken in 64 bits, before narrowing, so a count beyond the range
                // of size_t isn't cut short; the result never exceeds perPiece.
                const size_t n = static_cast<size_t>(std::min<uint64_t>(perPiece, count - out.size()));
                const size_t at = out.size();
                out.resize(at + n);
                if (s.Read(out.data() + at, sizeof(T), n) != n || !s.IsOk())
                    return false;
            }
        }
        catch (const std::bad_alloc&)
        {
            // GeoStlAllocator throws when kit memory runs out. Turning that into false lets the
            // readers clean up along the same path as for a short file.
            return false;
        }
        return true;
    }
    template<class T, class A>
    bool WriteArray(Geo::IGeoStream& s, const std::vector<T, A>& v)
    {
        // An empty vector counts as success without touching the stream, since its data pointer
        // may be null.
        return v.empty() || s.Write(v.data(), sizeof(T), v.size()) == v.size();
    }

    // The opening fields of a file in the order they are stored. It is read and written member by
    // member, so padding inside the struct never becomes part of the format.
    struct Header
    {
        uint32_t tag;
        uint32_t version;
        uint32_t sections;
        Geo::GeoGuid id;
    };

    // The fields are read before the tag and version are compared, so on false the stream has
    // already moved and h may be partly unset. The section mask isn't judged here; ReadUserData
    // acts on it.
    bool ReadHeader(Geo::IGeoStream& s, uint32_t tag, Header& h)
    {
        return ReadValue(s, h.tag) && ReadValue(s, h.version) && ReadValue(s, h.sections) && ReadValue(s, h.id.A) &&
               ReadValue(s, h.id.B) && h.tag == tag && h.version == Enlighten::kFileVersion;
    }
    bool WriteHeader(Geo::IGeoStream& s, uint32_t tag, uint32_t sections, const Geo::GeoGuid& id)
    {
        return WriteValue(s, tag) && WriteValue(s, Enlighten::kFileVersion) && WriteValue(s, sections) && WriteValue(s, id.A) &&
               WriteValue(s, id.B);
    }
    // The bit is set on the same condition under which WriteUserData writes a block, a length
    // above 0. If the two differed, a reader would take the block for the next field, or the
    // reverse.
    uint32_t SectionsOf(const Enlighten::OptionalDataBlock& b) { return b.length > 0 ? uint32_t(Enlighten::kSectionUserData) : 0u; }

    // Reads the optional block into `block` when present; a file without
    // the section has none to skip.
    bool ReadUserData(Geo::IGeoStream& s, const Header& h, Enlighten::OptionalDataBlock& block)
    {
        // The block is left as it was, which for a newly created object is the empty default.
        if ((h.sections & Enlighten::kSectionUserData) == 0)
            return true;
        return Enlighten::ReadOptionalDataBlock(block, s, h.sections, Enlighten::kSectionUserData);
    }
    bool WriteUserData(Geo::IGeoStream& s, const Enlighten::OptionalDataBlock& block)
    {
        return block.length <= 0 || Enlighten::WriteOptionalDataBlock(block, s);
    }
}

namespace Geo
{
    void GeoRGBXTexture::Release() { Geo::Delete(this); }

    // The id in the header is read but not kept, as a texture has no member for it. Both edges are
    // checked before the object exists, so those early returns have nothing to free.
    GeoRGBXTexture* ReadGeoRGBXTexture(IGeoStream& stream)
    {
        Header h;
        if (!ReadHeader(stream, Enlighten::kTagRGBXTexture, h))
            return nullptr;
        int32_t w = 0, hgt = 0;
        if (!ReadValue(stream, w) || !ReadValue(stream, hgt) || w < 1 || hgt < 1 || w > int32_t(Enlighten::kMaxOutputEdge) ||
            hgt > int32_t(Enlighten::kMaxOutputEdge))
            return nullptr;
        GeoRGBXTexture* t = Geo::New<GeoRGBXTexture>();
        if (t == nullptr)
            return nullptr;
        t->m_Width = w;
        t->m_Height = hgt;
        // With both edges between 1 and 4096 the casts can't wrap a negative value, and the
        // product is at most 16777216 texels, or 64 MiB.
        if (!ReadArray(stream, uint64_t(w) * uint64_t(hgt), t->m_Texels))
        {
            t->Release();
            return nullptr;
        }
        return t;
    }

    bool WriteGeoRGBXTexture(const GeoRGBXTexture& t, IGeoStream& stream)
    {
        // Comes first so that a texture whose texel count disagrees with its size fails before a
        // byte is written; the reader derives the count from the size alone.
        return t.m_Texels.size() == size_t(t.m_Width) * size_t(t.m_Height) &&
               WriteHeader(stream, Enlighten::kTagRGBXTexture, 0, GeoGuid()) && WriteValue(stream, t.m_Width) &&
               WriteValue(stream, t.m_Height) && WriteArray(stream, t.m_Texels);
    }
}

namespace Enlighten
{
    // The block must be initialised on entry, because what it holds is released before anything is
    // read. With the section bit clear the block stays empty, even when the skip succeeds.
    bool ReadOptionalDataBlock(OptionalDataBlock& block, Geo::IGeoStream& stream, uint32_t presentSections, uint32_t sectionBit)
    {
        ReleaseOptionalDataBlock(block);
        uint16_t type = 0, field = 0;
        int32_t length = 0;
        if (!ReadValue(stream, type) || !ReadValue(stream, field) || !ReadValue(stream, length) || length < 0)
            return false;
        if ((presentSections & sectionBit) == 0)
        {
            // Skipping is a move forward; the bytes must be there, which the
            // next read finds out.
            return stream.SetPosition(stream.GetPosition() + uint64_t(length));
        }
        block.type = type;
        block.field = field;
        block.length = length;
        if (length >= 1)
        {
            // Grow as the payload arrives, so a claimed length beyond the
            // file's end never allocates more than the file held plus a piece.
            Geo::GeoVector<uint8_t> bytes;
            if (!ReadArray(stream, uint64_t(length), bytes))
            {
                ReleaseOptionalDataBlock(block);
                return false;
            }
            // The payload moves from the temporary vector into a block of its own, because
            // block.data has to outlive the vector and is later freed by ReleaseOptionalDataBlock.
            block.data = Geo::AlignedMalloc(size_t(length), 16);
            if (block.data == nullptr)
            {
                ReleaseOptionalDataBlock(block);
                return false;
            }
            std::memcpy(block.data, bytes.data(), size_t(length));
        }
        return true;
    }

    // A length of 0 is valid and writes just the 8 bytes of type, field and length. A negative
    // length, or a positive one with no data, is refused before any output.
    bool WriteOptionalDataBlock(const OptionalDataBlock& block, Geo::IGeoStream& stream)
    {
        if (block.length < 0 || (block.length > 0 && block.data == nullptr))
            return false;
        return WriteValue(stream, block.type) && WriteValue(stream, block.field) && WriteValue(stream, block.length) &&
               (block.length == 0 || stream.Write(block.data, 1, size_t(block.length)) == size_t(block.length));
    }

    void ReleaseOptionalDataBlock(OptionalDataBlock& block)
    {
        Geo::AlignedFree(block.data);
        // Resetting the pointer and length means a second release, such as the one in an owner's
        // destructor after an explicit call, doesn't free the same memory again.
        block = OptionalDataBlock();
    }

    InputWorkspace* ReadInputWorkspace(Geo::IGeoStream& stream)
    {
        Header h;
        if (!ReadHeader(stream, kTagInputWorkspace, h))
            return nullptr;
        InputWorkspace* w = Geo::New<InputWorkspace>();
        if (w == nullptr)
            return nullptr;
        w->m_SystemId = h.id;
        uint32_t count = 0;
        // The order is that of the file: user data, count, points. The limit is tested before
        // ReadArray sees the count, and the short-circuit keeps a later step from running on a
        // value that wasn't read.
        if (!ReadUserData(stream, h, w->m_UserData) || !ReadValue(stream, count) || count > kMaxPoints ||
            !ReadArray(stream, count, w->m_Points))
        {
            // The destructor releases user data that was already loaded, so a failure at the count
            // or the points doesn't leak it.
            DeleteInputWorkspace(w);
            return nullptr;
        }
        return w;
    }

    bool WriteInputWorkspace(const InputWorkspace& w, Geo::IGeoStream& s)
    {
        return WriteHeader(s, kTagInputWorkspace, SectionsOf(w.m_UserData), w.m_SystemId) && WriteUserData(s, w.m_UserData) &&
               WriteValue(s, w.GetNumPoints()) && WriteArray(s, w.m_Points);
    }

    PrecomputedVisibilityData* ReadPrecomputedVisibilityData(Geo::IGeoStream& stream)
    {
        Header h;
        if (!ReadHeader(stream, kTagVisibility, h))
            return nullptr;
        PrecomputedVisibilityData* v = Geo::New<PrecomputedVisibilityData>();
        if (v == nullptr)
            return nullptr;
        v->m_SystemId = h.id;
        uint32_t count = 0;
        if (!ReadValue(stream, count) || count > kMaxPoints || !ReadArray(stream, count, v->m_Visibility))
        {
            FreePrecomputedVisibilityData(v);
            return nullptr;
        }
        // The finite test has to precede the clamp, because clamping a NaN returns the NaN.
        // Infinity therefore becomes 0 rather than 1, while 1.7 becomes 1 and -0.2 becomes 0.
        for (float& f : v->m_Visibility)
            f = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
        return v;
    }

    bool WritePrecomputedVisibilityData(const PrecomputedVisibilityData& v, Geo::IGeoStream& s)
    {
        return WriteHeader(s, kTagVisibility, 0, v.m_SystemId) && WriteValue(s, uint32_t(v.m_Visibility.size())) &&
               WriteArray(s, v.m_Visibility);
    }

    RadSystemCore* ReadRadSystemCore(Geo::IGeoStream& stream)
    {
        Header h;
        if (!ReadHeader(stream, kTagRadSystemCore, h))
            return nullptr;
        RadSystemCore* c = Geo::New<RadSystemCore>();
        if (c == nullptr)
            return nullptr;
        c->m_SystemId = h.id;
        // Each step runs only while ok holds, so one cleanup at the end serves every failure.
        bool ok = ReadUserData(stream, h, c->m_UserData) && ReadValue(stream, c->m_OutputWidth) && ReadValue(stream, c->m_OutputHeight);
        // The lower bounds come before the product, since a negative edge cast to uint64_t would
        // turn into a huge number. The texel limit equals 4096 * 4096, so it adds nothing to the
        // edge limits until one of those constants changes.
        ok = ok && c->m_OutputWidth >= 1 && c->m_OutputHeight >= 1 && c->m_OutputWidth <= int32_t(kMaxOutputEdge) &&
             c->m_OutputHeight <= int32_t(kMaxOutputEdge) &&
             uint64_t(c->m_OutputWidth) * uint64_t(c->m_OutputHeight) <= kMaxOutputTexels;
        ok = ok && ReadArray(stream, uint64_t(c->m_OutputWidth) * uint64_t(c->m_OutputHeight), c->m_TexelToPoint);
        // Indices are held to the general point limit, not to the number of points in the matching
        // InputWorkspace, which this file doesn't carry. Code that pairs the two must compare
        // against GetNumPoints itself.
        if (ok)
            for (int32_t p : c->m_TexelToPoint)
                ok = ok && p >= -1 && p < int32_t(kMaxPoints);
        if (!ok)
        {
            DeleteRadSystemCore(c);
            return nullptr;
        }
        return c;
    }

    bool WriteRadSystemCore(const RadSystemCore& c, Geo::IGeoStream& s)
    {
        // The size test guards the format: the reader expects exactly width * height indices and
        // no separate count is stored.
        return c.m_TexelToPoint.size() == size_t(c.m_OutputWidth) * size_t(c.m_OutputHeight) &&
               WriteHeader(s, kTagRadSystemCore, SectionsOf(c.m_UserData), c.m_SystemId) && WriteUserData(s, c.m_UserData) &&
               WriteValue(s, c.m_OutputWidth) && WriteValue(s, c.m_OutputHeight) && WriteArray(s, c.m_TexelToPoint);
    }

    // A 512 x 256 core at scale 2 gives 1024 x 512. On false, width and height are left unchanged.
    // With edges up to 4096 the products fit a 32-bit int up to scale 524287.
    bool GetOutputSize(const RadSystemCore* core, int resolutionScale, int& width, int& height)
    {
        if (core == nullptr || resolutionScale < 1)
            return false;
        width = core->m_OutputWidth * resolutionScale;
        height = core->m_OutputHeight * resolutionScale;
        return true;
    }

    ClusterAlbedoWorkspaceMaterialData* ReadClusterAlbedoWorkspaceMaterialData(Geo::IGeoStream& stream)
    {
        Header h;
        if (!ReadHeader(stream, kTagAlbedoWorkspace, h))
            return nullptr;
        uint32_t count = 0;
        int32_t tw = 0, th = 0;
        // All three numbers are checked before the object is created, so a bad header or size
        // returns with nothing to free.
        if (!ReadValue(stream, count) || !ReadValue(stream, tw) || !ReadValue(stream, th) || count > kMaxPoints || tw < 1 || th < 1 ||
            tw > int32_t(kMaxOutputEdge) || th > int32_t(kMaxOutputEdge))
            return nullptr;
        ClusterAlbedoWorkspaceMaterialData* d = Geo::New<ClusterAlbedoWorkspaceMaterialData>();
        if (d == nullptr)
            return nullptr;
        d->m_SystemId = h.id;
        d->m_TextureWidth = tw;
        d->m_TextureHeight = th;
        // A count of 0 is a valid file: the object is returned with both pointers null and
        // m_NumPoints at 0.
        if (count > 0)
        {
            // Read into bounded pieces first: the two blocks are allocated
            // only once the file has shown it holds them.
            Geo::GeoVector<float> albedo, coords;
            if (!ReadArray(stream, uint64_t(count) * 4, albedo) || !ReadArray(stream, uint64_t(count) * 2, coords))
            {
                FreeClusterAlbedoWorkspaceMaterialData(d);
                return nullptr;
            }
            d->m_DefaultAlbedo = static_cast<float*>(Geo::AlignedMalloc(albedo.size() * sizeof(float), 16));
            d->m_TexelCoords = static_cast<float*>(Geo::AlignedMalloc(coords.size() * sizeof(float), 16));
            // One allocation may have succeeded where the other failed; the free function handles
            // both pointers, so the survivor isn't leaked.
            if (d->m_DefaultAlbedo == nullptr || d->m_TexelCoords == nullptr)
            {
                FreeClusterAlbedoWorkspaceMaterialData(d);
                return nullptr;
            }
            // Non-finite values become 0 and the rest are clamped. For the coordinates this is
            // more than tidying: TexelIndex turns them into array offsets and relies on the 0 to 1
            // range.
            for (size_t i = 0; i < albedo.size(); ++i)
                d->m_DefaultAlbedo[i] = std::isfinite(albedo[i]) ? std::clamp(albedo[i], 0.0f, 1.0f) : 0.0f;
            for (size_t i = 0; i < coords.size(); ++i)
                d->m_TexelCoords[i] = std::isfinite(coords[i]) ? std::clamp(coords[i], 0.0f, 1.0f) : 0.0f;
            // Set last, so a non-zero point count goes only with two filled blocks.
            d->m_NumPoints = count;
        }
        return d;
    }

    bool WriteClusterAlbedoWorkspaceMaterialData(const ClusterAlbedoWorkspaceMaterialData& d, Geo::IGeoStream& s)
    {
        bool ok = WriteHeader(s, kTagAlbedoWorkspace, 0, d.m_SystemId) && WriteValue(s, d.m_NumPoints) &&
                  WriteValue(s, d.m_TextureWidth) && WriteValue(s, d.m_TextureHeight);
        // Items are written as whole points, 4 floats and then 2, so the returned item count can
        // be compared with m_NumPoints. The bytes are the same ones the reader takes as count * 4
        // and count * 2 single floats.
        if (ok && d.m_NumPoints > 0)
            ok = d.m_DefaultAlbedo != nullptr && d.m_TexelCoords != nullptr &&
                 s.Write(d.m_DefaultAlbedo, sizeof(float) * 4, d.m_NumPoints) == d.m_NumPoints &&
                 s.Write(d.m_TexelCoords, sizeof(float) * 2, d.m_NumPoints) == d.m_NumPoints;
        return ok;
    }

    // The class has no destructor, so a bare Geo::Delete would leak both arrays. Null is accepted
    // and ignored.
    void FreeClusterAlbedoWorkspaceMaterialData(ClusterAlbedoWorkspaceMaterialData* d)
    {
        if (d == nullptr)
            return;
        Geo::AlignedFree(d->m_DefaultAlbedo);
        Geo::AlignedFree(d->m_TexelCoords);
        d->m_DefaultAlbedo = nullptr;
        d->m_TexelCoords = nullptr;
        Geo::Delete(d);
    }

    bool GetTextureSize(const ClusterAlbedoWorkspaceMaterialData* d, int& width, int& height)
    {
        if (d == nullptr)
            return false;
        width = d->m_TextureWidth;
        height = d->m_TextureHeight;
        return true;
    }

    RadProbeSetCore* ReadRadProbeSetCore(Geo::IGeoStream& stream)
    {
        Header h;
        if (!ReadHeader(stream, kTagRadProbeSetCore, h))
            return nullptr;
        RadProbeSetCore* c = Geo::New<RadProbeSetCore>();
        if (c == nullptr)
            return nullptr;
        c->m_ProbeSetId = h.id;
        // The count is read straight into the object and checked afterwards; a value above 1048576
        // discards the object, so no caller sees it.
        if (!ReadUserData(stream, h, c->m_UserData) || !ReadValue(stream, c->m_NumProbes) || c->m_NumProbes > kMaxProbes)
        {
            DeleteRadProbeSetCore(c);
            return nullptr;
        }
        return c;
    }

    bool WriteRadProbeSetCore(const RadProbeSetCore& c, Geo::IGeoStream& s)
    {
        return WriteHeader(s, kTagRadProbeSetCore, SectionsOf(c.m_UserData), c.m_ProbeSetId) && WriteUserData(s, c.m_UserData) &&
               WriteValue(s, c.m_NumProbes);
    }

    // User data needs no separate release in these functions: the destructors of the types that
    // have it do that, and the vectors free their own storage.
    void DeleteInputWorkspace(InputWorkspace* d) { Geo::Delete(d); }
    void FreePrecomputedVisibilityData(PrecomputedVisibilityData* d) { Geo::Delete(d); }
    void DeleteRadSystemCore(RadSystemCore* d) { Geo::Delete(d); }
    void DeleteRadProbeSetCore(RadProbeSetCore* d) { Geo::Delete(d); }

    // ---- material buffers --------------------------------------------------

    size_t CalcDynamicMaterialWorkspaceSize(const ClusterAlbedoWorkspaceMaterialData* d)
    {
        return d != nullptr ? sizeof(DynamicMaterialWorkspace) : 0;
    }
    // Placement new builds in the caller's memory, and the stored count is what the initialise
    // functions later compare with the material data.
    DynamicMaterialWorkspace* CreateDynamicMaterialWorkspace(const ClusterAlbedoWorkspaceMaterialData* d, void* memory)
    {
        if (d == nullptr || memory == nullptr)
            return nullptr;
        DynamicMaterialWorkspace* w = new (memory) DynamicMaterialWorkspace();
        w->numPoints = d->m_NumPoints;
        return w;
    }
    // A 16-byte header is followed by four floats a point, so 100 points take 16 + 100 * 16 = 1616
    // bytes. The padding in the header keeps the values 16-byte aligned when the memory is.
    size_t CalcAlbedoBufferSize(const InputWorkspace* w)
    {
        return w != nullptr ? sizeof(AlbedoBuffer) + size_t(w->GetNumPoints()) * 4 * sizeof(float) : 0;
    }
    // The size of the memory isn't passed in, so it must be at least what CalcAlbedoBufferSize
    // returns for the same workspace, with its points unchanged in between.
    AlbedoBuffer* CreateAlbedoBuffer(const InputWorkspace* w, void* memory)
    {
        if (w == nullptr || memory == nullptr)
            return nullptr;
        AlbedoBuffer* b = new (memory) AlbedoBuffer();
        b->numPoints = w->GetNumPoints();
        // Points start fully white with alpha 1, which is what remains if no texture is applied.
        std::fill(b->Values(), b->Values() + size_t(b->numPoints) * 4, 1.0f);
        return b;
    }
    size_t CalcEmissiveBufferSize(const InputWorkspace* w)
    {
        return w != nullptr ? sizeof(EmissiveBuffer) + size_t(w->GetNumPoints()) * 4 * sizeof(float) : 0;
    }
    EmissiveBuffer* CreateEmissiveBuffer(const InputWorkspace* w, void* memory)
    {
        if (w == nullptr || memory == nullptr)
            return nullptr;
        EmissiveBuffer* b = new (memory) EmissiveBuffer();
        b->numPoints = w->GetNumPoints();
        // Emission starts at 0 in all four channels, so a system without an emissive texture adds
        // no light.
        std::fill(b->Values(), b->Values() + size_t(b->numPoints) * 4, 0.0f);
        return b;
    }

    namespace
    {
        // Picks the nearest texel without filtering and returns its index, counted row by row. The
        // caller must keep point below m_NumPoints, as nothing is checked here.
        size_t TexelIndex(const ClusterAlbedoWorkspaceMaterialData* d, uint32_t point)
        {
            const float u = d->m_TexelCoords[point * 2 + 0], v = d->m_TexelCoords[point * 2 + 1];
            // A coordinate of exactly 1 would land one past the edge: with a width of 256, u = 1
            // gives 256 and is held to 255, while u = 0.5 gives 128.
            const int x = std::min(d->m_TextureWidth - 1, int(u * float(d->m_TextureWidth)));
            const int y = std::min(d->m_TextureHeight - 1, int(v * float(d->m_TextureHeight)));
            return size_t(y) * size_t(d->m_TextureWidth) + size_t(x);
        }
    }

    bool InitialiseAlbedoBufferFromTexture(DynamicMaterialWorkspace* w, const ClusterAlbedoWorkspaceMaterialData* d, const uint8_t* rgba32,
                                           int width, int height, AlbedoBuffer* out)
    {
        // The null tests must stay first, since the later comparisons read through the pointers.
        // The buffer's count comes from an InputWorkspace and the other from the material data, so
        // matching them rejects objects of systems with different point counts before the loop
        // writes past the buffer.
        if (w == nullptr || d == nullptr || rgba32 == nullptr || out == nullptr || width != d->m_TextureWidth ||
            height != d->m_TextureHeight || out->numPoints != d->m_NumPoints || w->numPoints != d->m_NumPoints)
            return false;
        for (uint32_t p = 0; p < d->m_NumPoints; ++p)
        {
            // The index is in texels and each has 4 bytes, so rgba32 must hold width * height * 4
            // bytes. Several points may share a texel.
            const uint8_t* t = rgba32 + TexelIndex(d, p) * 4;
            for (int c = 0; c < 4; ++c)
                out->Values()[p * 4 + c] = float(t[c]) / 255.0f;
        }
        return true;
    }

    // Converts exactly, as a float can hold every half value. For 0x3C00 the exponent is 15 and
    // the mantissa 0, giving 1024 * 2^-10 = 1; 0xC000 has the sign set and exponent 16, giving
    // -(1024 * 2^-9) = -2.
    float HalfToFloat(uint16_t h)
    {
        const uint32_t sign = uint32_t(h & 0x8000) << 16;
        const int exponent = (h >> 10) & 0x1F;
        const uint32_t mantissa = h & 0x3FF;
        // Exponent 0 marks zero and subnormals, which lack the implied leading bit, so 0x0001 is
        // 2^-24. Exponent 31 marks infinity or NaN. Otherwise 0x400 restores the leading bit, and
        // the 25 combines the bias of 15 with the 10 mantissa bits.
        float f;
        if (exponent == 0)
            f = std::ldexp(float(mantissa), -24);
        else if (exponent == 31)
            f = mantissa != 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        else
            f = std::ldexp(float(mantissa | 0x400), exponent - 25);
        // Negating, rather than multiplying by a sign, also keeps negative zero: 0x8000 becomes
        // -0.
        return sign != 0 ? -f : f;
    }

    bool InitialiseEmissiveBufferFromTextureFp16(DynamicMaterialWorkspace* w, const ClusterAlbedoWorkspaceMaterialData* d,
                                                 const uint16_t* rgbaHalf, int width, int height, EmissiveBuffer* out)
    {
        if (w == nullptr || d == nullptr || rgbaHalf == nullptr || out == nullptr || width != d->m_TextureWidth ||
            height != d->m_TextureHeight || out->numPoints != d->m_NumPoints || w->numPoints != d->m_NumPoints)
            return false;
        for (uint32_t p = 0; p < d->m_NumPoints; ++p)
        {
            // The offset counts 16-bit channels here, not bytes, so the factor is still 4.
            const uint16_t* t = rgbaHalf + TexelIndex(d, p) * 4;
            for (int c = 0; c < 4; ++c)
            {
                const float f = HalfToFloat(t[c]);
                // NaN and both infinities become 0, so one broken texel can't spread through later
                // sums, and negative values are raised to 0. There is no upper clamp, as emission
                // may exceed 1: 0x4400 stays 4.
                out->Values()[p * 4 + c] = std::isfinite(f) ? std::max(f, 0.0f) : 0.0f;
            }
        }
        return true;
    }
}
