/*
 * Turns shader names into Shader objects and keeps nested shader builds from recursing without
 * end. A look-up tries the name index with the name as given, then with the current name from a
 * table of renamed shaders. FindZezadoDadShader builds what it finds, either by walking a recorded
 * dependency list or by asking the manager and extending that list. The cycle check rests on a
 * thread-local chain of ShaderBuildScope objects linked through their outer scopes, so a build is
 * seen only while its scope is alive on the same thread.
 */
#include "Runtime/Shaders/ShaderNameRegistry.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Strings/StringUtilities.h"

#include <cstring>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(ScriptMapper)
ZELTO_REGISTER_CLASS(ScriptMapper, "ScriptMapper", "", 94, kTypeIsSealed)

namespace
{
    // Both pointers refer to string literals, so a name handed out from this table stays valid for
    // the life of the program.
    struct LegacyShaderName
    {
        // A leading space is part of the name: " Diffuse" and "Diffuse" are separate rows.
        const char* oldName;
        // Used for a direct look-up and not translated again, so a row has to give the final name,
        // not another old one.
        const char* currentName;
    };

    // Old names are distinct; a scan stops at the first exact match.
    const LegacyShaderName kBackwardsCompatShaderNames[] = {
        { "Diffuse", "Legacy Shaders/Diffuse" },
        { "Bumped Specular", "Legacy Shaders/Bumped Specular" },
        { "Bumped Diffuse", "Legacy Shaders/Bumped Diffuse" },
        { "VertexLit", "Legacy Shaders/VertexLit" },
        { "Parallax Specular", "Legacy Shaders/Parallax Specular" },
        { "Parallax Diffuse", "Legacy Shaders/Parallax Diffuse" },
        { "Specular", "Legacy Shaders/Specular" },
        { "Diffuse Detail", "Legacy Shaders/Diffuse Detail" },
        { "Decal", "Legacy Shaders/Decal" },
        { "Reflective/Bumped Diffuse", "Legacy Shaders/Reflective/Bumped Diffuse" },
        { "Reflective/VertexLit", "Legacy Shaders/Reflective/VertexLit" },
        { "Reflective/Parallax Specular", "Legacy Shaders/Reflective/Parallax Specular" },
        { "Reflective/Parallax Diffuse", "Legacy Shaders/Reflective/Parallax Diffuse" },
        { "Reflective/Specular", "Legacy Shaders/Reflective/Specular" },
        { "Reflective/Diffuse", "Legacy Shaders/Reflective/Diffuse" },
        { "Reflective/Bumped VertexLit", "Legacy Shaders/Reflective/Bumped VertexLit" },
        { "Reflective/Bumped Specular", "Legacy Shaders/Reflective/Bumped Specular" },
        { "Reflective/Bumped Unlit", "Legacy Shaders/Reflective/Bumped Unlit" },
        { "Self-Illumin/Bumped Diffuse", "Legacy Shaders/Self-Illumin/Bumped Diffuse" },
        { "Self-Illumin/Parallax Specular", "Legacy Shaders/Self-Illumin/Parallax Specular" },
        { "Self-Illumin/Parallax Diffuse", "Legacy Shaders/Self-Illumin/Parallax Diffuse" },
        { "Self-Illumin/Specular", "Legacy Shaders/Self-Illumin/Specular" },
        { "Self-Illumin/Diffuse", "Legacy Shaders/Self-Illumin/Diffuse" },
        { "Self-Illumin/Bumped Specular", "Legacy Shaders/Self-Illumin/Bumped Specular" },
        { "Self-Illumin/VertexLit", "Legacy Shaders/Self-Illumin/VertexLit" },
        { "Transparent/Bumped Diffuse", "Legacy Shaders/Transparent/Bumped Diffuse" },
        { "Transparent/VertexLit", "Legacy Shaders/Transparent/VertexLit" },
        { "Transparent/Parallax Specular", "Legacy Shaders/Transparent/Parallax Specular" },
        { "Transparent/Parallax Diffuse", "Legacy Shaders/Transparent/Parallax Diffuse" },
        { "Transparent/Specular", "Legacy Shaders/Transparent/Specular" },
        { "Transparent/Diffuse", "Legacy Shaders/Transparent/Diffuse" },
        { "Transparent/Bumped Specular", "Legacy Shaders/Transparent/Bumped Specular" },
        { "Transparent/Cutout/VertexLit", "Legacy Shaders/Transparent/Cutout/VertexLit" },
        { "Transparent/Cutout/Soft Edge Unlit", "Legacy Shaders/Transparent/Cutout/Soft Edge Unlit" },
        { "Transparent/Cutout/Specular", "Legacy Shaders/Transparent/Cutout/Specular" },
        { "Transparent/Cutout/Diffuse", "Legacy Shaders/Transparent/Cutout/Diffuse" },
        { "Transparent/Cutout/Bumped Specular", "Legacy Shaders/Transparent/Cutout/Bumped Specular" },
        { "Transparent/Cutout/Bumped Diffuse", "Legacy Shaders/Transparent/Cutout/Bumped Diffuse" },
        { "RenderFX/Skybox Cubed", "Skybox/Cubemap" },
        { "RenderFX/Skybox", "Skybox/6 Sided" },
        { " VertexLit", "Legacy Shaders/VertexLit" },
        { " Diffuse", "Legacy Shaders/Diffuse" },
        { " Glossy", "Legacy Shaders/Specular" },
        { " Bumped", "Legacy Shaders/Bumped Diffuse" },
        { " BumpedSpecular", "Legacy Shaders/Bumped Specular" },
        { "ParallaxBump/Diffuse", "Legacy Shaders/Parallax Diffuse" },
        { "ParallaxBump/Specular", "Legacy Shaders/Parallax Specular" },
        { "Alpha/VertexLit", "Legacy Shaders/Transparent/VertexLit" },
        { "Alpha/Diffuse", "Legacy Shaders/Transparent/Diffuse" },
        { "Alpha/Glossy", "Legacy Shaders/Transparent/Specular" },
        { "Alpha/Bumped", "Legacy Shaders/Transparent/Bumped Diffuse" },
        { "Alpha/BumpedSpecular", "Legacy Shaders/Transparent/Bumped Specular" },
        { "ParallaxBump/AlphaDiffuse", "Legacy Shaders/Transparent/Parallax Diffuse" },
        { "ParallaxBump/AlphaSpecular", "Legacy Shaders/Transparent/Parallax Specular" },
        { "Reflective/Glossy", "Legacy Shaders/Reflective/Specular" },
        { "Reflective/Bumped", "Legacy Shaders/Reflective/Bumped Diffuse" },
        { "Reflective/BumpedSpecular", "Legacy Shaders/Reflective/Bumped Specular" },
        { "ParallaxBump/ReflectDiffuse", "Legacy Shaders/Reflective/Parallax Diffuse" },
        { "ParallaxBump/ReflectSpecular", "Legacy Shaders/Reflective/Parallax Specular" },
        { "Lightmapped/Glossy", "Legacy Shaders/Lightmapped/Specular" },
        { "Lightmapped/Bumped", "Legacy Shaders/Lightmapped/Bumped Diffuse" },
        { "Lightmapped/BumpedSpecular", "Legacy Shaders/Lightmapped/Bumped Specular" },
        { "Lightmapped/VertexLit", "Legacy Shaders/Lightmapped/VertexLit" },
        { "Lightmapped/Diffuse", "Legacy Shaders/Lightmapped/Diffuse" },
        { "Lightmapped/Specular", "Legacy Shaders/Lightmapped/Specular" },
        { "Lightmapped/Bumped Diffuse", "Legacy Shaders/Lightmapped/Bumped Diffuse" },
        { "Lightmapped/Bumped Specular", "Legacy Shaders/Lightmapped/Bumped Specular" },
        { "Diffuse Fast", "Legacy Shaders/Diffuse Fast" },
        { "Self-Illumin/Glossy", "Legacy Shaders/Self-Illumin/Specular" },
        { "Self-Illumin/Bumped", "Legacy Shaders/Self-Illumin/Bumped Diffuse" },
        { "Self-Illumin/BumpedSpecular", "Legacy Shaders/Self-Illumin/Bumped Specular" },
        { "ParallaxBump/IlluminDiffuse", "Legacy Shaders/Self-Illumin/Parallax Diffuse" },
        { "ParallaxBump/IlluminSpecular", "Legacy Shaders/Self-Illumin/Parallax Specular" },
        { " DiffuseDetail", "Legacy Shaders/Diffuse Detail" },
        { " Diffuse (fast)", "Legacy Shaders/Diffuse Fast" },
        { " Decal", "Legacy Shaders/Decal" },
        { "Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass", "Nature/Terrain/Diffuse" },
        { "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass", "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass" },
    };

    // Both hide-in-hierarchy-and-inspector and don't-save bits.
    const uint32_t kHideAndDontSave = 61;

    // Null when the ID yields no object as well as when it yields another type, since dynamic_cast
    // passes null through. Callers need just one check.
    Shader* ResolveShader(const PPtr<Shader>& reference)
    {
        Object* object = InstanceIDToObject(reference.GetInstanceID());
        // The registry names shaders; anything else under an ID is not one.
        return dynamic_cast<Shader*>(object);
    }

    // The innermost shader build running on this thread.
    thread_local ShaderBuildScope* t_InnermostBuild = nullptr;
}

// ---- name map ------------------------------------------------------------------------------

bool ShaderNameLess::operator()(const core::string& a, const core::string& b) const
{
    // Only the shared length is compared, then the shorter name sorts first. "Decal" against
    // "Decals" compares 5 bytes, finds them equal and returns 5 < 6, true. Equal names give false
    // both ways, which the multimap needs to group them.
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    const int c = std::memcmp(a.data(), b.data(), n);
    return c != 0 ? c < 0 : a.size() < b.size();
}

Shader* NameToObjectMap::Find(core::string_ref name) const
{
    // The index is keyed by core::string and its comparer takes nothing else, so the reference is
    // copied into a temporary key for the search.
    const core::string key(name.data(), name.size(), kMemTempAlloc);
    Shader* result = nullptr;
    // An unknown name gives an empty range: the loop is skipped and the result stays null.
    auto range = m_NameToObject.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
    {
        Shader* shader = ResolveShader(it->second);
        if (shader == nullptr)
            continue;
        // All bits of the mask must be set for a shader to count as hidden; one with just some of
        // them is treated as visible. Example: IDs 10, 20 and 30 share a name and only 20 has
        // flags 61. 10 is taken as the first, 20 is passed over, 30 replaces 10. Were all three
        // hidden, 10 would stay.
        if (result == nullptr || (uint32_t(shader->GetHideFlags()) & kHideAndDontSave) != kHideAndDontSave)
            result = shader;
    }
    return result;
}

void NameToObjectMap::Rebuild()
{
    // The multimap accepts duplicates, so without clearing, a second rebuild would list each
    // shader twice. Iterators into the index do not survive this.
    m_NameToObject.clear();
    // Walking in instance-ID order keeps equal names in that order.
    for (const auto& entry : m_ObjectToName)
        m_NameToObject.emplace_hint(m_NameToObject.upper_bound(entry.second), entry.second, entry.first);
}

// When the reference is already registered, emplace inserts nothing and the index is left alone.
// Each successful call costs a full rebuild.
void NameToObjectMap::Add(const PPtr<Shader>& shader, const core::string& name)
{
    // Rebuilt whole, so that equal names stay in instance-ID order whatever
    // order shaders are added in.
    if (m_ObjectToName.emplace(shader, name).second)
        Rebuild();
}

// ---- manager -------------------------------------------------------------------------------

ScriptMapper::ScriptMapper(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode)
    , m_PreloadShaders(false)
{
}

Shader* ScriptMapper::FindShader(core::string_ref name) const
{
    // The name as given wins, so a shader registered under "Diffuse" itself is found before the
    // table redirects to "Legacy Shaders/Diffuse".
    if (Shader* shader = m_Shaders.Find(name))
        return shader;
    // Also reached when the given name is registered but none of its references resolves.
    if (const char* current = GetNonLegacyShaderName(name))
        return m_Shaders.Find(current);
    return nullptr;
}

ScriptMapper* GetScriptMapper()
{
    // The cast gives null when the slot's manager is of another type, so callers have to check the
    // result.
    return dynamic_cast<ScriptMapper*>(GetManagerPtrFromContext(ManagerContext::kScriptMapper));
}

const char* GetNonLegacyShaderName(core::string_ref name)
{
    // A linear scan over the whole table for names that are not old; FindShader pays for it only
    // after the direct look-up fails.
    for (const LegacyShaderName& row : kBackwardsCompatShaderNames)
        if (name == core::string_ref(row.oldName))
            return row.currentName;
    return nullptr;
}

// ---- references between shaders ------------------------------------------------------------

ShaderBuildScope::ShaderBuildScope(Shader& shader)
    : m_Shader(&shader)
    , m_Outer(t_InnermostBuild)
{
    // The initialiser list has already saved the previous head in m_Outer; overwriting the head
    // before that would lose the enclosing builds.
    t_InnermostBuild = this;
}

ShaderBuildScope::~ShaderBuildScope()
{
    // Restores the head saved at construction. This is right only if scopes end in reverse order
    // on the thread that opened them, as local variables do.
    t_InnermostBuild = m_Outer;
}

bool ShaderBuildScope::IsBeingBuilt(const Shader& shader)
{
    // Compares addresses from the innermost build outwards. Checking the outer scopes too is what
    // catches longer loops, not just a shader naming itself.
    for (const ShaderBuildScope* scope = t_InnermostBuild; scope != nullptr; scope = scope->m_Outer)
        if (scope->m_Shader == &shader)
            return true;
    return false;
}

namespace
{
    // Logs the cycle that `target` (being built) closes, as the chain of
    // builds from it to the innermost one and back.
    void ReportCycle(const Shader& target, core::string_ref name)
    {
        // Filled innermost first. If A builds B, B builds C and C refers to A, it holds C, B, A.
        dynamic_array<const Shader*> chain(kMemTempAlloc);
        for (const ShaderBuildScope* scope = t_InnermostBuild; scope != nullptr; scope = scope->GetOuter())
        {
            chain.push_back(&scope->GetShader());
            // Builds outside the target are not part of the loop and stay out of the message.
            if (&scope->GetShader() == &target)
                break;
        }
        core::string text(kMemTempAlloc);
        // Walks backwards to print the outermost first: C, B, A becomes "A -> B -> C -> A".
        // Testing before decrementing keeps the unsigned index from wrapping, also for an empty
        // chain.
        for (size_t i = chain.size(); i-- > 0;)
        {
            text += chain[i]->GetScriptClassName();
            text += " -> ";
        }
        text += target.GetScriptClassName();
        // The innermost build is the one whose reference closes the loop.
        const Shader* referrer = chain.empty() ? &target : chain[0];
        // The name is a string reference that need not end in a zero, so it is copied for %s; the
        // temporary lives until Format returns.
        core::string message = Format("Shader '%s': reference to shader '%s' forms a cycle (%s); the reference is ignored.",
                                      referrer->GetScriptClassName(), core::string(name.data(), name.size(), kMemTempAlloc).c_str(), text.c_str());
        DebugStringToFile(message, __FILE__, __LINE__, -1, kError, referrer->GetInstanceID());
    }
}

// Returns the shader after its build call, or null when it is missing or would close a cycle. Only
// the non-baked path changes the dependency list.
Shader* FindZezadoDadShader(core::string_ref name, dynamic_array<PPtr<Shader> >& dependencies, bool isBaked)
{
    if (isBaked)
    {
        // Fetched once before the walk, so an entry matches under either the written name or its
        // current one.
        const char* current = GetNonLegacyShaderName(name);
        for (size_t i = 0; i < dependencies.size(); ++i)
        {
            Shader* shader = ResolveShader(dependencies[i]);
            if (shader == nullptr)
                continue;
            // Every listed shader is built as the list is walked, except one
            // already being built, which would only build itself again.
            const bool building = ShaderBuildScope::IsBeingBuilt(*shader);
            if (!building)
                shader->CreateAndPostLoad();
            // Read after the build call, so entries passed over on the way to the match have been
            // built too.
            const core::string_ref shaderName(shader->GetScriptClassName());
            if (shaderName != name && (current == nullptr || shaderName != core::string_ref(current)))
                continue;
            // A shader being built is a cycle only if it is the one asked for; otherwise it is
            // skipped without a message.
            if (building)
            {
                ReportCycle(*shader, name);
                return nullptr;
            }
            // Entries after the match are not built by this call.
            return shader;
        }
        // A baked shader does not fall back to the manager: a name absent from its list counts as
        // missing.
        return nullptr;
    }

    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(name) : nullptr;
    if (shader == nullptr)
        return nullptr;
    // Has to come before the build call, which would otherwise enter the same shader's build
    // again.
    if (ShaderBuildScope::IsBeingBuilt(*shader))
    {
        ReportCycle(*shader, name);
        return nullptr;
    }
    shader->CreateAndPostLoad();
    const int32_t id = shader->GetInstanceID();
    // Keeps each shader in the list once: a second reference to it returns here without adding an
    // entry.
    for (const PPtr<Shader>& known : dependencies)
        if (known.GetInstanceID() == id)
            return shader;
    // Missing and cyclic references have returned earlier, so neither is recorded.
    dependencies.push_back(PPtr<Shader>(shader));
    return shader;
}
