/*
 * Holds the lists of rendering and shader extension plug-ins and answers the engine's questions by
 * walking them. Hosts append descriptors; events and queries then go to the plug-ins in the order
 * they were added, while shader questions test bit masks in the descriptors. A single configure
 * object collects the keywords that plug-ins reserve, and a shader's keyword set is compared with
 * it. The lists take no lock here.
 */
#include "Runtime/PluginInterface/RenderingPlugins.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstring>

namespace
{
    // The member initialiser gives the array its memory label, so the list can be built without
    // arguments.
    struct RenderingExtList { dynamic_array<RenderingExtPluginDesc> plugins{ kMemDynamicArray }; };
    struct ShaderExtList { dynamic_array<ShaderExtPluginDesc> plugins{ kMemDynamicArray }; };

    RuntimeStatic<RenderingExtList> s_RenderingExtPlugins(kMemRenderer, 16, "Plugins", "RenderingExtPlugins");
    RuntimeStatic<ShaderExtList> s_ShaderExtPlugins(kMemShader, 16, "Plugins", "ShaderExtPlugins");
    RuntimeStatic<ZeltoShaderCompilerExtPluginConfigure> s_ShaderCompilerConfigure(kMemShader, 16, "Plugins", "ShaderCompilerExtConfigure");
}

// Turns the name into an index of the global keyword map and sets that bit in the reserved set.
// Reserving a name twice sets the same bit, and a null name is ignored.
void ZeltoShaderCompilerExtPluginConfigure::ReserveKeyword(const char* name)
{
    if (name == nullptr)
        return;
    // A keyword the full map refuses (-1) reserves nothing.
    const int index = GetDefaultGlobalKeywordMap().Create(core::string_ref(name, std::strlen(name)), kShaderKeywordTypeUser);
    if (index >= 0)
        m_ReservedKeywords.Enable(uint32_t(index));
}

void AddRenderingExtPlugin(const RenderingExtPluginDesc& desc) { s_RenderingExtPlugins->plugins.push_back(desc); }
void AddShaderExtPlugin(const ShaderExtPluginDesc& desc) { s_ShaderExtPlugins->plugins.push_back(desc); }

// Empties both lists and resets the configure object. Keywords already created in the global map
// stay there; they are just no longer reserved.
void ClearExtensionPluginsForTests()
{
    s_RenderingExtPlugins->plugins.clear();
    s_ShaderExtPlugins->plugins.clear();
    *s_ShaderCompilerConfigure = ZeltoShaderCompilerExtPluginConfigure();
}

ZeltoShaderCompilerExtPluginConfigure& GetShaderCompilerExtPluginConfigure() { return *s_ShaderCompilerConfigure; }

void PluginsIssueRenderingExtEvent(ZeltoRenderingExtEventType event, void* data)
{
    for (const RenderingExtPluginDesc& p : s_RenderingExtPlugins->plugins)
        if (p.eventFunction)
            p.eventFunction(event, data);
}

// Asks the plug-ins and combines their answers as the method says. Plug-ins without a query
// function are passed over.
bool PluginsIssueRenderingExtQuery(ZeltoRenderingExtQueryType query, GfxDeviceRenderingExtQueryMethod method)
{
    const dynamic_array<RenderingExtPluginDesc>& plugins = s_RenderingExtPlugins->plugins;
    // Needed for the override method, which would otherwise answer true for an empty list because
    // nobody said true.
    if (plugins.empty())
        return false;
    switch (method)
    {
        case kGfxDeviceRenderingExtQueryOverride:
        {
            bool anyTrue = false;
            // The loop does not stop at the first true, so later plug-ins see the query as well.
            for (const RenderingExtPluginDesc& p : plugins)
                if (p.queryFunction && p.queryFunction(query))
                    anyTrue = true;
            return !anyTrue;
        }
        case kGfxDeviceRenderingExtQueryAny:
        {
            bool anyTrue = false;
            for (const RenderingExtPluginDesc& p : plugins)
                if (p.queryFunction && p.queryFunction(query))
                    anyTrue = true;
            return anyTrue;
        }
        case kGfxDeviceRenderingExtQueryCallAll:
            for (const RenderingExtPluginDesc& p : plugins)
                if (p.queryFunction)
                    p.queryFunction(query);
            return false;
        default:
            return false;
    }
}

bool ZeltoShaderExtPluginKeywordsEnabled(const ShaderKeywordSet& keywords)
{
    return keywords.IntersectsWith(s_ShaderCompilerConfigure->m_ReservedKeywords);
}

// Bit n of the mask stands for kind n modulo 32, which keeps the shift within the word: kind 34
// tests bit 2.
bool ZeltoShaderExtIsCustomPluginVariantNeeded(unsigned kind, unsigned)
{
    for (const ShaderExtPluginDesc& p : s_ShaderExtPlugins->plugins)
        if (p.customVariantMask & (1u << (kind % 32)))
            return true;
    return false;
}

// Decides by program type alone and ignores the keywords. It reads the masks of the descriptors,
// not those of the configure object.
bool ZeltoShaderExtCanCompileGPUProgram(const ShaderKeywordSet&, ShaderGpuProgramType type)
{
    for (const ShaderExtPluginDesc& p : s_ShaderExtPlugins->plugins)
        if (p.gpuProgramMask & (1u << (unsigned(type) % 32)))
            return true;
    return false;
}
