// The script side of playable graphs: the value types that wrap the
// engine's versioned handles (PlayableHandle, PlayableOutputHandle,
// PlayableGraph and the Playable and PlayableOutput wrappers), the frame
// data the director passes by value to behaviours, the binding record of an
// asset's outputs, the asset base that creates playables, and the behaviour
// base whose overridden methods the director calls.
//
// Script handles compare all 32 bits of their version, while the engine's
// validity check ignores bit 0: two script handles over one node with
// versions 2 and 3 are different values although both may be valid.
//
// The operations that create graphs, playables and outputs are internal
// calls of a graph API this library does not have; nothing here calls the
// engine. Registered by the core module (CoreModuleAssembly.cpp).
//
// Threads: script code on an attached thread; the statics are set once by
// RegisterPlayableClasses' caller before any script runs.
// Errors: Internal_CreatePlayable and Internal_GetPlayableAssetDuration are
// engine entries; a script exception of the asset's own method propagates
// to the engine's invocation.
#pragma once

#include "ScriptAPI/CoreModule/CoreModuleClasses.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace ZeltoEngine
{
namespace playables_detail
{
// The script runtime's hashes of a native-sized integer and an unsigned int.
inline int32_t HashIntPtr(IntPtr value)
{
    const uint64_t v = uint64_t(static_cast<intptr_t>(value));
    return int32_t(uint32_t(v) ^ uint32_t(v >> 32));
}
inline int32_t HashUInt32(uint32_t value) { return int32_t(value); }
} // namespace playables_detail

struct PlayableHandle
{
    static constexpr const char* kScriptName = "ZeltoEngine.Playables.PlayableHandle";
    static constexpr bool kValueType = true;
    IntPtr m_Handle;
    uint32_t m_Version;
    struct Statics;

    static PlayableHandle GetNull();
    static bool CompareVersion(PlayableHandle lhs, PlayableHandle rhs) { return lhs.m_Handle == rhs.m_Handle && lhs.m_Version == rhs.m_Version; }
    static bool op_Equality(PlayableHandle lhs, PlayableHandle rhs) { return CompareVersion(lhs, rhs); }
    bool Equals(PlayableHandle other) { return CompareVersion(*this, other); }
    bool EqualsObject(PelmarObject* other)
    {
        const PlayableHandle* value = UnboxedExactly<PlayableHandle>(other);
        return value != nullptr && Equals(*value);
    }
    int32_t GetHashCode() { return playables_detail::HashIntPtr(m_Handle) ^ playables_detail::HashUInt32(m_Version); }
};
struct PlayableHandle::Statics
{
    PlayableHandle m_Null;
};
inline PlayableHandle PlayableHandle::GetNull() { return pelmar::Statics<PlayableHandle>().m_Null; }

struct PlayableOutputHandle
{
    static constexpr const char* kScriptName = "ZeltoEngine.Playables.PlayableOutputHandle";
    static constexpr bool kValueType = true;
    IntPtr m_Handle;
    uint32_t m_Version;
    struct Statics;

    static PlayableOutputHandle GetNull();
    static bool CompareVersion(PlayableOutputHandle lhs, PlayableOutputHandle rhs) { return lhs.m_Handle == rhs.m_Handle && lhs.m_Version == rhs.m_Version; }
    static bool op_Equality(PlayableOutputHandle lhs, PlayableOutputHandle rhs) { return CompareVersion(lhs, rhs); }
    bool Equals(PlayableOutputHandle other) { return CompareVersion(*this, other); }
    bool EqualsObject(PelmarObject* other)
    {
        const PlayableOutputHandle* value = UnboxedExactly<PlayableOutputHandle>(other);
        return value != nullptr && Equals(*value);
    }
    int32_t GetHashCode() { return playables_detail::HashIntPtr(m_Handle) ^ playables_detail::HashUInt32(m_Version); }
};
struct PlayableOutputHandle::Statics
{
    PlayableOutputHandle m_Null;
};
inline PlayableOutputHandle PlayableOutputHandle::GetNull() { return pelmar::Statics<PlayableOutputHandle>().m_Null; }

struct PlayableGraph
{
    static constexpr const char* kScriptName = "ZeltoEngine.Playables.PlayableGraph";
    static constexpr bool kValueType = true;
    IntPtr m_Handle;
    uint32_t m_Version;
};

struct Playable
{
    static constexpr const char* kScriptName = "ZeltoEngine.Playables.Playable";
    static constexpr bool kValueType = true;
    PlayableHandle m_Handle;
    PlayableHandle GetHandle() { return m_Handle; }
    bool Equals(Playable other) { return PlayableHandle::op_Equality(m_Handle, other.m_Handle); }
    struct Statics;

    void Construct(PlayableHandle handle) { m_Handle = handle; }
    static Playable GetNull();
};
struct Playable::Statics
{
    Playable m_NullPlayable;
};
inline Playable Playable::GetNull() { return pelmar::Statics<Playable>().m_NullPlayable; }

struct PlayableOutput
{
    static constexpr const char* kScriptName = "ZeltoEngine.Playables.PlayableOutput";
    static constexpr bool kValueType = true;
    PlayableOutputHandle m_Handle;
    PlayableOutputHandle GetHandle() { return m_Handle; }
    bool Equals(PlayableOutput other) { return PlayableOutputHandle::op_Equality(m_Handle, other.m_Handle); }
    struct Statics;

    void Construct(PlayableOutputHandle handle) { m_Handle = handle; }
};
struct PlayableOutput::Statics
{
    PlayableOutput m_NullPlayableOutput;
};

struct ScriptPlayableOutput
{
    static constexpr const char* kScriptName = "ZeltoEngine.Playables.ScriptPlayableOutput";
    static constexpr bool kValueType = true;
    PlayableOutputHandle m_Handle;
    PlayableOutputHandle GetHandle() { return m_Handle; }
    bool Equals(ScriptPlayableOutput other) { return PlayableOutputHandle::op_Equality(m_Handle, other.m_Handle); }
};

struct CameraPlayable
{
    static constexpr const char* kScriptName = "ZeltoEngine.Experimental.Playables.CameraPlayable";
    static constexpr bool kValueType = true;
    PlayableHandle m_Handle;
    PlayableHandle GetHandle() { return m_Handle; }
    bool Equals(CameraPlayable other) { return PlayableHandle::op_Equality(m_Handle, other.m_Handle); }
};
struct MaterialEffectPlayable
{
    static constexpr const char* kScriptName = "ZeltoEngine.Experimental.Playables.MaterialEffectPlayable";
    static constexpr bool kValueType = true;
    PlayableHandle m_Handle;
    PlayableHandle GetHandle() { return m_Handle; }
    bool Equals(MaterialEffectPlayable other) { return PlayableHandle::op_Equality(m_Handle, other.m_Handle); }
};
struct TextureMixerPlayable
{
    static constexpr const char* kScriptName = "ZeltoEngine.Experimental.Playables.TextureMixerPlayable";
    static constexpr bool kValueType = true;
    PlayableHandle m_Handle;
    PlayableHandle GetHandle() { return m_Handle; }
    bool Equals(TextureMixerPlayable other) { return PlayableHandle::op_Equality(m_Handle, other.m_Handle); }
};

// Filled by the director for each behaviour call (same layout as the
// engine's record).
struct FrameData
{
    static constexpr const char* kScriptName = "ZeltoEngine.Playables.FrameData";
    static constexpr bool kValueType = true;
    uint64_t m_FrameID;
    double m_DeltaTime;
    float m_Weight;
    float m_EffectiveWeight;
    double m_EffectiveParentDelay;
    float m_EffectiveParentSpeed;
    float m_EffectiveSpeed;
    int32_t m_Flags;
    PlayableOutput m_Output;
};

// PlayableBinding.CreateOutputMethod: (graph, name) -> the output it
// creates; its script class is nested in ZeltoEngine.Playables.PlayableBinding.
// Invoking calls every delegate of the list in order and returns the last
// result.
class CreateOutputMethod : public pelmar::detail::TypedDelegate<PlayableOutput, PlayableGraph, PelmarString*>
{
    using Base = pelmar::detail::TypedDelegate<PlayableOutput, PlayableGraph, PelmarString*>;

public:
    using Base::Base;
    static constexpr const char* kNestedName = "CreateOutputMethod";
    static PelmarClass* Class();
    static CreateOutputMethod Create(PelmarObject* target, PelmarMethod* method)
    {
        return CreateOutputMethod(Base::CreateOf(Class(), target, method).Get());
    }
};
} // namespace ZeltoEngine

template<>
struct pelmar::ScriptClassTraits<ZeltoEngine::CreateOutputMethod>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_CLASS;
    static PelmarClass* Class() { return ZeltoEngine::CreateOutputMethod::Class(); }
};

namespace ZeltoEngine
{
// What an asset's output binds to, and the method that creates the output.
struct PlayableBinding
{
    static constexpr const char* kScriptName = "ZeltoEngine.Playables.PlayableBinding";
    static constexpr bool kValueType = true;
    PelmarString* m_StreamName;
    Object* m_SourceObject;
    PelmarObject* m_SourceBindingType;
    CreateOutputMethod m_CreateOutputMethod;
    struct Statics;
};
struct PlayableBinding::Statics
{
    pelmar::ArrayRef<PlayableBinding> None;
    double DefaultDuration;
};

struct PlayableAsset
{
    static constexpr const char* kScriptName = "ZeltoEngine.Playables.PlayableAsset";
    using Parent = ScriptableObject;
    ScriptableObject base;

    PelmarObject* Self() { return base.base.Self(); }
    void Construct() { base.Construct(); }
    double GetDuration() { return pelmar::Statics<PlayableBinding>().DefaultDuration; }
    pelmar::ArrayRef<PlayableBinding> GetOutputs() { return pelmar::Statics<PlayableBinding>().None; }

    // Engine entries: the asset's CreatePlayable (the null playable for a
    // null or destroyed asset) and its duration, written through the pointer.
    static void Internal_CreatePlayable(PlayableAsset* asset, PlayableGraph graph, GameObject* owner, IntPtr handle);
    static void Internal_GetPlayableAssetDuration(PlayableAsset* asset, IntPtr durationPtr);
};

// The base of script behaviours of playables: every method does nothing;
// the director calls the ones a subclass overrides.
struct PlayableBehaviour
{
    static constexpr const char* kScriptName = "ZeltoEngine.Playables.PlayableBehaviour";
    PelmarObject header;

    void Construct() {}
    void OnGraphStart(Playable) {}
    void OnGraphStop(Playable) {}
    void OnPlayableCreate(Playable) {}
    void OnPlayableDestroy(Playable) {}
    void OnBehaviourPlay(Playable, FrameData) {}
    void OnBehaviourPause(Playable, FrameData) {}
    void PrepareFrame(Playable, FrameData) {}
    void ProcessFrame(Playable, FrameData, PelmarObject*) {}
};

// Registers the classes above in the core module; InitializePlayableStatics
// sets their statics (the empty binding array, the infinite duration).
void RegisterPlayableClasses(pelmar::Registration& registration);
void InitializePlayableStatics();

inline PelmarClass* CreateOutputMethod::Class()
{
    PelmarClass* binding = pelmar::RegisteredClass<PlayableBinding>();
    void* iterator = nullptr;
    while (PelmarClass* nested = pelmar_class_get_nested_types(binding, &iterator))
        if (std::strcmp(pelmar_class_get_name(nested), kNestedName) == 0)
            return nested;
    pelmar::Throw("TypeLoadException", "ZeltoEngine.Playables.PlayableBinding/CreateOutputMethod is not registered");
}
} // namespace ZeltoEngine
