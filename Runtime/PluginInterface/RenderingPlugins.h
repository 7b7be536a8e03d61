/*
 * Declares how extension plug-ins are described to the engine and how the engine reaches them. A
 * host adds descriptors, renderer code sends events and queries through them, and shader code asks
 * whether plug-in keywords, variants or program types are involved. The configure interface is the
 * plug-in's way to reserve keywords and set masks, which gather in one shared object.
 */
#pragma once
// The engine's side of rendering-extension and shader-extension plug-ins.
// Nothing in this system loads such plug-ins, so both lists stay empty unless
// a host adds descriptors.
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include <cstdint>

typedef int ZeltoRenderingExtEventType;
typedef int ZeltoRenderingExtQueryType;
typedef int ShaderGpuProgramType;

enum GfxDeviceRenderingExtQueryMethod
{
    kGfxDeviceRenderingExtQueryOverride = 0,  // true only when no plug-in answers true
    kGfxDeviceRenderingExtQueryAny = 1,       // true when any plug-in answers true
    kGfxDeviceRenderingExtQueryCallAll = 2,   // ask all, answer false
};

// Either function may be null; such a plug-in is skipped for that kind of call.
struct RenderingExtPluginDesc
{
    void* reserved;
    void (*eventFunction)(ZeltoRenderingExtEventType event, void* data);
    bool (*queryFunction)(ZeltoRenderingExtQueryType query);
};

struct ShaderExtPluginDesc
{
    void* reserved0;
    void* reserved1;
    // Bit n covers program type n modulo 32, so types 5 and 37 share a bit.
    uint32_t gpuProgramMask;
    uint32_t customVariantMask;
};

// Plug-ins call this through its virtual table, so the order of the functions is part of the
// contract.
class IZeltoShaderCompilerExtPluginConfigure
{
public:
    virtual ~IZeltoShaderCompilerExtPluginConfigure() {}
    virtual void ReserveKeyword(const char* name) = 0;
    virtual void SetGPUProgramCompilerMask(unsigned mask) = 0;
    virtual void SetShaderProgramMask(unsigned mask) = 0;
};

class ZeltoShaderCompilerExtPluginConfigure : public IZeltoShaderCompilerExtPluginConfigure
{
public:
    void ReserveKeyword(const char* name) override;
    // Masks are merged, not replaced: setting 1 and then 4 leaves 5, so several plug-ins can each
    // add their bits.
    void SetGPUProgramCompilerMask(unsigned mask) override { m_GPUProgramCompilerMask |= mask; }
    void SetShaderProgramMask(unsigned mask) override { m_ShaderProgramMask |= mask; }

    ShaderKeywordSet m_ReservedKeywords;
    uint32_t m_GPUProgramCompilerMask = 0;
    uint32_t m_ShaderProgramMask = 0;
};

// The descriptor is copied, so the caller's may go away, but the functions it points to must stay
// loaded. Adding it twice calls it twice.
void AddRenderingExtPlugin(const RenderingExtPluginDesc& desc);
void AddShaderExtPlugin(const ShaderExtPluginDesc& desc);
void ClearExtensionPluginsForTests();
ZeltoShaderCompilerExtPluginConfigure& GetShaderCompilerExtPluginConfigure();

void PluginsIssueRenderingExtEvent(ZeltoRenderingExtEventType event, void* data);
// With no plug-ins the answer is false for all methods, the override one included. A method value
// outside the enum also gives false and asks nobody.
bool PluginsIssueRenderingExtQuery(ZeltoRenderingExtQueryType query, GfxDeviceRenderingExtQueryMethod method);
bool ZeltoShaderExtPluginKeywordsEnabled(const ShaderKeywordSet& keywords);
bool ZeltoShaderExtIsCustomPluginVariantNeeded(unsigned kind, unsigned unused);
bool ZeltoShaderExtCanCompileGPUProgram(const ShaderKeywordSet& keywords, ShaderGpuProgramType type);
