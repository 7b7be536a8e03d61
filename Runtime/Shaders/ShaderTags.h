#pragma once
// Shader tags: tag names and values ("LIGHTMODE", "ShadowCaster",
// "RenderType", ...) interned into 32-bit IDs in one process-wide table, so
// tag maps are sorted arrays of ID pairs compared as integers.
//
// The table ignores the letter case of A-Z ("Vertex" and "VERTEX" are one
// ID); a tag keeps the spelling of its first interning. IDs are dense and
// handed out in interning order; the table only grows until
// shadertag::Cleanup, so an ID stays valid for the whole run.
//
// Threads: any thread may intern and look up. Look-ups take the table's
// reader lock; an insertion re-checks under the writer lock, so one string
// never gets two IDs. Failures: none (any non-empty string can be interned);
// the name of an ID never handed out is "<unknown tag>".
#include "Runtime/Containers/CoreString.h"
#include <cstdint>

struct ShaderTagID
{
    int32_t id = 0;

    constexpr ShaderTagID() = default;
    constexpr explicit ShaderTagID(int32_t value) : id(value) {}
    constexpr bool IsValid() const { return id != 0; }
    constexpr bool operator==(const ShaderTagID& o) const { return id == o.id; }
    constexpr bool operator!=(const ShaderTagID& o) const { return id != o.id; }
    constexpr bool operator<(const ShaderTagID& o) const { return id < o.id; }
};

// One entry of a tag map: (tag name, tag value).
struct ShaderTagPair
{
    ShaderTagID name;
    ShaderTagID value;
};

// The pass types render loops pick passes by; a pass's "LIGHTMODE" value
// selects it.
enum ShaderPassType : int32_t
{
    kPassAlways = 0,
    kPassVertex,
    kPassVertexLM,
    kPassVertexLMRGBM,
    kPassForwardBase,
    kPassForwardAdd,
    kPassLightPrePassBase,
    kPassLightPrePassFinal,
    kPassShadowCaster,
    kPassShadowCollector,
    kPassDeferred,
    kPassMeta,
    kPassMotionVectors,
    kPassNeverExecuted,
    kPassSRPDefaultUnlit,
    kShaderPassTypeCount
};

namespace shadertag
{
    // The built-in tags, interned by Initialize in this order.
    inline constexpr ShaderTagID kLightMode{ 1 };
    inline constexpr ShaderTagID kShadowCaster{ 2 };
    inline constexpr ShaderTagID kShadowCollector{ 3 };
    inline constexpr ShaderTagID kVertex{ 4 };
    inline constexpr ShaderTagID kVertexLM{ 5 };
    inline constexpr ShaderTagID kVertexLMRGBM{ 6 };
    inline constexpr ShaderTagID kTrue{ 7 };
    inline constexpr ShaderTagID kQueue{ 8 };
    inline constexpr ShaderTagID kRequireOptions{ 9 };
    inline constexpr ShaderTagID kForceNoShadowCasting{ 10 };
    inline constexpr ShaderTagID kIgnoreProjector{ 11 };
    inline constexpr ShaderTagID kShadowSupport{ 12 };
    inline constexpr ShaderTagID kPassFlags{ 13 };
    inline constexpr ShaderTagID kRenderType{ 14 };
    inline constexpr ShaderTagID kDisableBatching{ 15 };
    inline constexpr ShaderTagID kLodFading{ 16 };
    inline constexpr ShaderTagID kRenderPipeline{ 17 };
    // The light mode of each ShaderPassType, by pass type.
    inline constexpr ShaderTagID kPassLightModeTagNameIDs[kShaderPassTypeCount] = {
        ShaderTagID(18), ShaderTagID(4), ShaderTagID(5), ShaderTagID(6), ShaderTagID(19),
        ShaderTagID(20), ShaderTagID(21), ShaderTagID(22), ShaderTagID(2), ShaderTagID(3),
        ShaderTagID(23), ShaderTagID(24), ShaderTagID(25), ShaderTagID(26), ShaderTagID(27),
    };
    // The first ID a tag interned after start-up gets.
    inline constexpr int32_t kFirstUserTagID = 28;

    // Creates the table with the built-in tags. Main thread, at start-up;
    // does nothing when already done.
    void Initialize();
    // Frees every interned string and the table.
    void Cleanup();
    bool IsInitialized();

    // The ID of a tag, interning it when new; the empty string is 0. Before
    // Initialize the first call initialises the table.
    ShaderTagID GetShaderTagID(core::string_ref text);
    // The tag's text as first interned; "" for 0, "<unknown tag>" for an ID
    // never handed out.
    core::string GetShaderTagName(ShaderTagID tag);
}

namespace ZezadoDad
{
    // The pass type a pass's tag map (sorted by tag name) selects: the
    // default when it has no "LIGHTMODE" tag, kPassNeverExecuted for a light
    // mode outside the pass types.
    ShaderPassType ComputeShaderPassType(ShaderPassType defaultType, const ShaderTagPair* tagsBegin, const ShaderTagPair* tagsEnd);
}
