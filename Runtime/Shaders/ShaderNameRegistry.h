#pragma once
// Finding shaders by the name written in their source ("Legacy Shaders/
// Diffuse"), not by file name.
//
// ScriptMapper: the global game manager of manager-context slot 4, read
// from the global settings at start-up and unchanged afterwards. Its
// registry maps shader references to names (serialized) and keeps the
// inverse index (rebuilt after every read). Shader.Find and every engine
// routine that fetches a built-in shader by name use FindShader.
//
// FindZezadoDadShader: how a shader being built finds the shaders it refers
// to (fallback, UsePass, dependencies); a non-baked build records them in
// its dependency list, a baked one replays that list.
//
// Both accept the old names of renamed shaders (exact, case-sensitive match)
// and map them to the current names.
//
// A chain of references that comes back to a shader being built (A falls
// back to B, B uses a pass of A; or any longer loop, or a shader naming
// itself) is a cycle: FindZezadoDadShader logs "Shader '<referrer>':
// reference to shader '<name>' forms a cycle (<chain>); the reference is
// ignored." and returns null, so the build goes on as if the shader were
// missing, instead of building the same shaders again until the stack runs
// out.
//
// Threads: main thread (shader building and look-ups); no lock, since the
// registry is only read after start-up.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Logging/LabelledStlAllocator.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <map>

// Orders references by instance ID (signed).
struct PPtrInstanceIDLess
{
    template<class T>
    bool operator()(const PPtr<T>& a, const PPtr<T>& b) const { return a.GetInstanceID() < b.GetInstanceID(); }
};

// Orders names byte-wise as unsigned chars, a prefix first.
struct ShaderNameLess
{
    bool operator()(const core::string& a, const core::string& b) const;
};

class NameToObjectMap
{
public:
    typedef std::map<PPtr<Shader>, core::string, PPtrInstanceIDLess,
                     LabelledStlAllocator<std::pair<const PPtr<Shader>, core::string>, kMemShaderId> > ObjectToName;
    typedef std::multimap<core::string, PPtr<Shader>, ShaderNameLess,
                          LabelledStlAllocator<std::pair<const core::string, PPtr<Shader> >, kMemShaderId> > NameToObject;

    static const char* GetTypeString() { return "NameToObjectMap"; }

    // The shader registered under exactly `name`: of the shaders that
    // resolve, the last (by instance ID) that is not hidden-and-unsaved, or
    // the first when all are. Null when none resolves.
    Shader* Find(core::string_ref name) const;
    // Rebuilds the name index from the registry.
    void Rebuild();
    // Registers a shader under a name (the data-folder writer, tests); a
    // shader already registered keeps its first name.
    void Add(const PPtr<Shader>& shader, const core::string& name);

    const ObjectToName& GetObjectToName() const { return m_ObjectToName; }
    const NameToObject& GetNameToObject() const { return m_NameToObject; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_ObjectToName, "m_ObjectToName");
    }

private:
    ObjectToName m_ObjectToName;
    NameToObject m_NameToObject;
};

class ScriptMapper : public GlobalGameManager
{
    ZELTO_DECLARE_OBJECT(ScriptMapper, GlobalGameManager)
public:
    // With this transfer instruction flag the shader table travels only
    // when m_PreloadShaders is set.
    static constexpr TransferInstructionFlags kTransferShaderTableIfPreloading = 0x02000000;

    ScriptMapper(MemLabelId label, ObjectCreationMode mode);
    ~ScriptMapper() override { ThreadedCleanup(); }

    // The shader registered under the name or, for an old name, under its
    // current name; null when neither is registered.
    Shader* FindShader(core::string_ref name) const;

    NameToObjectMap& GetShaders() { return m_Shaders; }
    const NameToObjectMap& GetShaders() const { return m_Shaders; }
    bool GetPreloadShaders() const { return m_PreloadShaders; }
    void SetPreloadShaders(bool preload) { m_PreloadShaders = preload; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    void ThreadedCleanup() {}

    bool m_PreloadShaders;
    NameToObjectMap m_Shaders;
};

template<class TransferFunction>
void ScriptMapper::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Decided by the value the flag has before this transfer: a reader sees
    // the old one.
    if ((transfer.GetFlags() & kTransferShaderTableIfPreloading) == 0 || m_PreloadShaders)
    {
        transfer.Transfer(m_Shaders, "m_Shaders");
        if (!transfer.IsWriting())
            m_Shaders.Rebuild();
    }
    transfer.Transfer(m_PreloadShaders, "m_PreloadShaders");
}

// The manager of slot 4, or null.
ScriptMapper* GetScriptMapper();

// The current name of a renamed shader; null when `name` is not an old name.
const char* GetNonLegacyShaderName(core::string_ref name);

// See the file comment. `dependencies` is the referring shader's dependency
// list, `isBaked` its baked flag.
Shader* FindZezadoDadShader(core::string_ref name, dynamic_array<PPtr<Shader> >& dependencies, bool isBaked);

// Marks a shader as being built on this thread for the scope's lifetime;
// the shader's build runs inside one. Scopes nest (a fallback's build runs
// inside the referring shader's).
class ShaderBuildScope
{
public:
    explicit ShaderBuildScope(Shader& shader);
    ~ShaderBuildScope();
    ShaderBuildScope(const ShaderBuildScope&) = delete;
    ShaderBuildScope& operator=(const ShaderBuildScope&) = delete;

    // Whether the shader is being built on this thread.
    static bool IsBeingBuilt(const Shader& shader);
    Shader& GetShader() const { return *m_Shader; }
    // The build this one runs inside, or null.
    const ShaderBuildScope* GetOuter() const { return m_Outer; }

private:
    Shader* m_Shader;
    ShaderBuildScope* m_Outer;
};
