/*
 * Applies one shader pass to the device and hashes the values a pass or state block reads. A
 * normal pass gets its sub-shader and pass indices normalised and, where it carries a remap table,
 * its keywords translated; the pass state's ApplyShaderState then does the rest and supplies the
 * result. Other kinds return -1 with an empty sub-program set, after a grab pass has been offered
 * to the installed applier. The two hash functions apply nothing: they gather bytes in a scratch
 * buffer and run XXH32 over it with one shared seed.
 */
#include "Runtime/Shaders/PassApply.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderProgram.h"
#include "Runtime/Shaders/ShaderPropertyLookup.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderStateApply.h"

#include <xxhash.h>

#include <atomic>
#include <cstring>

namespace ZezadoDad
{
    namespace
    {
        const uint32_t kGraphicsHashSeed = 0x8F37154B;
        // Stored with release and loaded with acquire, so a rendering thread that sees the pointer
        // also sees whatever the installing thread wrote before it.
        std::atomic<GrabPassApplier> s_GrabPassApplier{ nullptr };

        // The context's local keywords (owner numbering) in the pass's
        // source numbering: entry k of the table is the owner's index of
        // the source keyword 256 + k.
        __attribute__((noinline)) void TranslateLocalKeywords(const int32_t* table, ShaderKeywordSet& keywords)
        {
            // Without a table the set keeps the owner's numbering.
            if (table == nullptr)
                return;
            // The copy is needed because the mask below removes local bits that the loop still has
            // to read. Example: with table[2] = 261, owner keyword 261 being on turns on source
            // keyword 256 + 2 = 258; a negative entry leaves its source keyword off.
            const ShaderKeywordSet owner = keywords;
            keywords &= GetDefaultGlobalKeywordMap().GetRangeMask();
            for (int k = 0; k < ShaderKeywordSet::kLocalKeywordCount; ++k)
                if (table[k] >= 0 && owner.IsEnabled(uint32_t(table[k])))
                    keywords.Enable(uint32_t(ShaderKeywordSet::kFirstLocalKeyword + k));
        }
    }

    void SetGrabPassApplier(GrabPassApplier applier) { s_GrabPassApplier.store(applier, std::memory_order_release); }
    GrabPassApplier GetGrabPassApplier() { return s_GrabPassApplier.load(std::memory_order_acquire); }

    namespace
    {
        // Inline for the draw path; FixupSubShaderAndPassIndices for others.
        inline __attribute__((always_inline)) void FixIndices(const IntShader& shader, int& subShaderIndex, int& passIndex)
        {
            // The unsigned comparison catches negatives too: -1 becomes 0xFFFFFFFF, which is above
            // any count.
            if (uint32_t(subShaderIndex) >= uint32_t(shader.GetSubShaderCount()))
            {
                subShaderIndex = shader.GetActiveSubShaderIndex();
                passIndex = 0;
                return;
            }
            // For a sub-shader without passes the result is still 0, so the count must be checked
            // before the index is used, as Apply does.
            if (uint32_t(passIndex) >= uint32_t(shader.GetSubShader(subShaderIndex).GetPassCount()))
                passIndex = 0;
        }
    }

    void FixupSubShaderAndPassIndices(const IntShader& shader, int& subShaderIndex, int& passIndex)
    {
        FixIndices(shader, subShaderIndex, passIndex);
    }

    // The two overloads share this body, so neither pays a call into the
    // other. The common draw (a normal pass whose source numbering is the
    // shader's own) stays inline down to the device calls; grab and use
    // passes and keyword translation are out of line.
    inline __attribute__((always_inline)) int Pass::Apply(GfxDevice* device, uint32_t stateKey, const ShaderPropertySheet* local,
        ShaderPassContext& context, Shader* shader, int subShaderIndex, int passIndex, GrabPasses* grabPasses, SubPrograms* out,
        const DeviceRenderStateBlock* override)
    {
        // Counted before the kind is tested, so grab and use passes are in the statistic as well.
        if (device != nullptr)
            device->AddSetPassStat();
        if (__builtin_expect(m_Type != kNormal, 0))
            return ApplyOtherKind(context, grabPasses, out);
        if (shader != nullptr)
        {
            const IntShader* runtime = shader->GetIntShader();
            if (runtime != nullptr && runtime->GetSubShaderCount() > 0)
            {
                FixIndices(*runtime, subShaderIndex, passIndex);
                // Checked again: the active index of a tree being built may
                // be out of range.
                if (uint32_t(subShaderIndex) < uint32_t(runtime->GetSubShaderCount()))
                {
                    // A negative keywordRemap means the pass already uses the shader's numbering.
                    // Otherwise context.keywords is rewritten in place, and the caller's context
                    // holds the pass's numbering after the call.
                    const SubShader& sub = runtime->GetSubShader(subShaderIndex);
                    if (uint32_t(passIndex) < uint32_t(sub.GetPassCount()) && __builtin_expect(sub.GetPassData(passIndex).keywordRemap >= 0, 0))
                        TranslateLocalKeywords(runtime->GetLocalKeywordRemapTable(sub.GetPassData(passIndex).keywordRemap), context.keywords);
                }
            }
        }
        return m_State.ApplyShaderState(device, stateKey, local, context, shader, this, out, override);
    }

    int Pass::ApplyOtherKind(ShaderPassContext& context, GrabPasses* grabPasses, SubPrograms* out)
    {
        if (m_Type == kGrab)
            if (GrabPassApplier applier = s_GrabPassApplier.load(std::memory_order_acquire))
                applier(m_GrabTextureName, context, grabPasses);
        // Cleared so that the caller can't take sub-programs of an earlier pass for this one's.
        if (out != nullptr)
            out->Clear();
        return -1;
    }

    int Pass::ApplyPass(uint32_t stateKey, const ShaderPropertySheet* local, ShaderPassContext& context, Shader* shader, int subShaderIndex,
        int passIndex, GrabPasses* grabPasses, SubPrograms* out, const DeviceRenderStateBlock* override)
    {
        return Apply(IsGfxDevice() ? GetGfxDevice() : nullptr, stateKey, local, context, shader, subShaderIndex, passIndex, grabPasses, out, override);
    }

    int Pass::ApplyPass(GfxDevice* device, uint32_t stateKey, const ShaderPropertySheet* local, ShaderPassContext& context, Shader* shader,
        int subShaderIndex, int passIndex, GrabPasses* grabPasses, SubPrograms* out, const DeviceRenderStateBlock* override)
    {
        return Apply(device, stateKey, local, context, shader, subShaderIndex, passIndex, grabPasses, out, override);
    }

    // The hash covers the pass's address, the keyword words and what the sub-program chosen for
    // each stage reads from the sheet. Because of the address it has meaning only within the
    // running process.
    uint32_t Pass::ComputePassValuesHash(const ShaderKeywordSet& keywords, const ShaderPropertySheet& sheet, const Shader* shader) const
    {
        // Scratch of the calling thread: hashing a warm material allocates
        // nothing.
        thread_local dynamic_array<uint8_t, 4> s_Buffer(kMemShader);
        dynamic_array<uint8_t, 4>& buffer = s_Buffer;
        buffer.clear();
        const Pass* self = this;
        // Left uninitialised because the two copies below fill every byte: an 8-byte pointer and
        // 40 bytes of keywords make 48.
        buffer.resize_uninitialized(sizeof(self) + sizeof(keywords.words));
        std::memcpy(buffer.data(), &self, sizeof(self));
        std::memcpy(buffer.data() + sizeof(self), keywords.words, sizeof(keywords.words));
        // The mask must be complete before the first sub-program is looked up, since each lookup
        // receives all stages; hence two loops. Programs at stages 0 and 1 give 3.
        uint32_t stageMask = 0;
        for (int stage = 0; stage < kShaderTypeCount; ++stage)
            if (m_State.GetProgram(ShaderType(stage)) != nullptr)
                stageMask |= 1u << stage;
        for (int stage = 0; stage < kShaderTypeCount; ++stage)
        {
            const Program* program = m_State.GetProgram(ShaderType(stage));
            if (program == nullptr)
                continue;
            ShaderSnippetResult result = kSnippetFound;
            const SubProgram* sub = program->GetMatchingSubProgram(shader, this, keywords, stageMask, nullptr, result);
            if (sub != nullptr)
                sub->GetParams().PrepareOverridingValues(sheet, buffer);
        }
        return XXH32(buffer.data(), buffer.size(), kGraphicsHashSeed);
    }

    uint32_t ComputeStateBlockValuesHash(const dynamic_array<int32_t>& props, const ShaderPropertySheet* local, const ShaderPropertySheet* global)
    {
        if (props.empty())
            return 0;
        // Property lists are short: the values go through a small stack
        // buffer, hashed whole once it is full and at the end.
        float values[64];
        // A separate flag records that a block was hashed, because 0 is also a possible hash
        // value. Each block's hash seeds the next, so the order of the names matters. With 70
        // names, the first 64 values are hashed with the fixed seed and the last 6 (24 bytes) with
        // that result; with exactly 64 there is no second round.
        size_t count = 0;
        uint32_t hash = 0;
        bool chained = false;
        for (int32_t name : props)
        {
            values[count++] = FloatVal{ 0.0f, FastPropertyName(name) }.Get(local, global);
            if (count == 64)
            {
                hash = XXH32(values, sizeof(values), chained ? hash : kGraphicsHashSeed);
                chained = true;
                count = 0;
            }
        }
        if (count != 0 || !chained)
            hash = XXH32(values, count * sizeof(float), chained ? hash : kGraphicsHashSeed);
        return hash;
    }
}
