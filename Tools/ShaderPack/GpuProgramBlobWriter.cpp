/*
 * Serializes a GPU program record into the byte layout of a chosen blob version. Write emits the
 * fields in a fixed order through small helpers that append to one buffer and keep it a multiple
 * of four bytes long, while version checks decide which fields appear. Texture packs a binding's
 * words by the same version rule but ahead of time, so it must be given the version the record
 * will be written with.
 */
#include "Tools/ShaderPack/GpuProgramBlobWriter.h"

#include "Runtime/Shaders/GpuPrograms/GpuProgramBlob.h"

namespace
{
    // Lowest byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
    void Word(std::vector<uint8_t>& out, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    }

    void Pad(std::vector<uint8_t>& out)
    {
        while (out.size() % 4 != 0)
            out.push_back(0);
    }

    // The length word counts the characters without the padding. A five-character name takes 12
    // bytes: 4 for the length, 5 for the text and 3 zeros.
    void String(std::vector<uint8_t>& out, const std::string& s)
    {
        Word(out, uint32_t(s.size()));
        out.insert(out.end(), s.begin(), s.end());
        Pad(out);
    }

    void ValueParam(std::vector<uint8_t>& out, const GpuProgramBlobRecord::Value& v)
    {
        String(out, v.name);
        Word(out, uint32_t(v.type));
        Word(out, uint32_t(v.rows));
        Word(out, uint32_t(v.columns));
        Word(out, v.matrix ? 1u : 0u);
        Word(out, uint32_t(v.arraySize));
        Word(out, uint32_t(v.offset));
    }
}

GpuProgramBlobRecord::Binding GpuProgramBlobRecord::Texture(const std::string& name, uint32_t unit, int32_t samplerIndex, int32_t dimension,
    bool multisampled, uint32_t version)
{
    Binding binding;
    binding.name = name;
    binding.kind = kGpuProgramBindingTexture;
    binding.a = unit;
    // Version 0 stands for the current version, here and in Write.
    const uint32_t v = version == 0 ? kGpuProgramBlobCurrentVersion : version;
    if (v >= kGpuProgramBlobTextureFieldsVersion)
    {
        binding.b = uint32_t(samplerIndex);
        // The lowest bit is the multisample flag and the dimension sits in the seven bits above
        // it: dimension 2 with multisampling gives 5.
        binding.f = (uint32_t(dimension & 0x7F) << 1) | (multisampled ? 1u : 0u);
    }
    else
    {
        // The older layout shares one word: sampler 3 with dimension 2 gives 0x302. A negative
        // index becomes 0xFFFFFF, the largest value the 24 bits can hold.
        const uint32_t sampler = samplerIndex < 0 ? 0xFFFFFFu : uint32_t(samplerIndex);
        binding.b = (sampler << 8) | uint32_t(dimension & 0xFF);
        binding.f = multisampled ? 1u : 0u;
    }
    return binding;
}

std::vector<uint8_t> GpuProgramBlobRecord::Write() const
{
    const uint32_t v = version == 0 ? kGpuProgramBlobCurrentVersion : version;
    std::vector<uint8_t> out;
    Word(out, v);
    Word(out, uint32_t(programType));
    for (int i = 0; i < 4; ++i)
        Word(out, 0);
    Word(out, uint32_t(globalKeywords.size()));
    for (const std::string& k : globalKeywords)
        String(out, k);
    // The comparison is strict: a record of exactly this version has no local list, and its local
    // keywords are not written.
    if (v > kGpuProgramBlobLocalKeywordsVersion)
    {
        Word(out, uint32_t(localKeywords.size()));
        for (const std::string& k : localKeywords)
            String(out, k);
    }
    Word(out, uint32_t(code.size()));
    out.insert(out.end(), code.begin(), code.end());
    Pad(out);
    Word(out, sourceMask);
    Word(out, uint32_t(channels.size()));
    for (const auto& c : channels)
    {
        Word(out, uint32_t(c.first));
        Word(out, uint32_t(c.second));
    }
    // A record without blocks is still written with one default-constructed block, so the block
    // count is at least 1.
    const std::vector<Block> none(1);
    const std::vector<Block>& written = blocks.empty() ? none : blocks;
    Word(out, uint32_t(written.size()));
    for (const Block& block : written)
    {
        String(out, block.name);
        Word(out, uint32_t(block.size));
        Word(out, uint32_t(block.values.size()));
        for (const Value& value : block.values)
            ValueParam(out, value);
        if (v >= kGpuProgramBlobStructsVersion)
        {
            Word(out, uint32_t(block.structs.size()));
            for (const Struct& s : block.structs)
            {
                String(out, s.name);
                Word(out, uint32_t(s.offset));
                Word(out, uint32_t(s.arraySize));
                Word(out, uint32_t(s.size));
                Word(out, uint32_t(s.members.size()));
                for (const Value& member : s.members)
                    ValueParam(out, member);
            }
        }
    }
    Word(out, uint32_t(bindings.size()));
    for (const Binding& binding : bindings)
    {
        String(out, binding.name);
        Word(out, binding.kind);
        Word(out, binding.a);
        Word(out, binding.b);
        // Only texture bindings carry this extra word, so a binding's length depends on both its
        // kind and the version.
        if (binding.kind == kGpuProgramBindingTexture && v >= kGpuProgramBlobTextureFlagsVersion)
            Word(out, binding.f);
    }
    return out;
}
