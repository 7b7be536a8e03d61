// The script side of playable graphs (PlayableClasses.h).
#include "ScriptAPI/CoreModule/PlayableClasses.h"
#include "ScriptAPI/CoreModule/NestedDelegate.h"
#include "ScriptAPI/CoreModule/VirtualCall.h"

#include <cstring>

namespace ZeltoEngine
{
namespace
{
constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
constexpr uint32_t kEngineEntry = PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC;
constexpr uint32_t kOverride = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
constexpr uint32_t kNewVirtual = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL | PELMAR_METHOD_ATTR_NEW_SLOT;
constexpr uint32_t kNewAbstract = kNewVirtual | PELMAR_METHOD_ATTR_ABSTRACT;

template<class T>
void WriteThrough(IntPtr address, const T& value)
{
    if (address == IntPtr{})
        pelmar::ThrowNullReference();
    std::memcpy(reinterpret_cast<void*>(static_cast<intptr_t>(address)), &value, sizeof(T));
}
} // namespace

void PlayableAsset::Internal_CreatePlayable(PlayableAsset* asset, PlayableGraph graph, GameObject* owner, IntPtr handle)
{
    // Engine-object equality: a destroyed asset counts as null.
    if (!Object::IsTrue(reinterpret_cast<Object*>(asset)))
    {
        WriteThrough(handle, Playable::GetNull());
        return;
    }
    void* args[] = {&graph, owner};
    PelmarObject* boxed = CallVirtual(asset->Self(), pelmar::RegisteredClass<PlayableAsset>(), "CreatePlayable", 2, args);
    Playable result = Playable::GetNull();
    if (boxed != nullptr)
        std::memcpy(&result, pelmar_object_unbox(boxed), sizeof(result));
    WriteThrough(handle, result);
}

void PlayableAsset::Internal_GetPlayableAssetDuration(PlayableAsset* asset, IntPtr durationPtr)
{
    if (asset == nullptr)
        pelmar::ThrowNullReference();
    PelmarObject* boxed = CallVirtual(asset->Self(), pelmar::RegisteredClass<PlayableAsset>(), "get_duration", 0, nullptr);
    double duration = 0.0;
    if (boxed != nullptr)
        std::memcpy(&duration, pelmar_object_unbox(boxed), sizeof(duration));
    WriteThrough(durationPtr, duration);
}

void InitializePlayableStatics()
{
    pelmar::Statics<PlayableHandle>().m_Null = PlayableHandle{};
    pelmar::Statics<PlayableOutputHandle>().m_Null = PlayableOutputHandle{};
    pelmar::Statics<Playable>().m_NullPlayable = Playable{PlayableHandle{}};
    pelmar::Statics<PlayableOutput>().m_NullPlayableOutput = PlayableOutput{PlayableOutputHandle{}};
    PlayableBinding::Statics& binding = pelmar::Statics<PlayableBinding>();
    pelmar::StoreReference(nullptr, &binding.None, pelmar::ArrayRef<PlayableBinding>::New(0).Get());
    binding.DefaultDuration = std::numeric_limits<double>::infinity();
}

void RegisterPlayableClasses(pelmar::Registration& registration)
{
    constexpr uint32_t kValue = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED;
    registration.Class<PlayableHandle>(kValue)
        .Field(PELMAR_MEMBER(PlayableHandle, m_Handle), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(PlayableHandle, m_Version), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(PlayableHandle, m_Null), PELMAR_FIELD_ATTR_PRIVATE)
        .Property<&PlayableHandle::GetNull>("Null", kStatic)
        .Method<&PlayableHandle::CompareVersion>("CompareVersion", PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC)
        .Method<&PlayableHandle::op_Equality>("op_Equality", kStatic)
        .Method<&PlayableHandle::EqualsObject>("Equals", kOverride)
        .Method<&PlayableHandle::Equals>("Equals")
        .Method<&PlayableHandle::GetHashCode>("GetHashCode", kOverride);
    registration.Class<PlayableOutputHandle>(kValue)
        .Field(PELMAR_MEMBER(PlayableOutputHandle, m_Handle), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(PlayableOutputHandle, m_Version), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(PlayableOutputHandle, m_Null), PELMAR_FIELD_ATTR_PRIVATE)
        .Property<&PlayableOutputHandle::GetNull>("Null", kStatic)
        .Method<&PlayableOutputHandle::CompareVersion>("CompareVersion", PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC)
        .Method<&PlayableOutputHandle::op_Equality>("op_Equality", kStatic)
        .Method<&PlayableOutputHandle::EqualsObject>("Equals", kOverride)
        .Method<&PlayableOutputHandle::Equals>("Equals")
        .Method<&PlayableOutputHandle::GetHashCode>("GetHashCode", kOverride);
    registration.Class<PlayableGraph>(kValue)
        .Field(PELMAR_MEMBER(PlayableGraph, m_Handle), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(PlayableGraph, m_Version), PELMAR_FIELD_ATTR_PRIVATE);
    registration.Class<Playable>(kValue)
        .Field(PELMAR_MEMBER(Playable, m_Handle), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(Playable, m_NullPlayable), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&Playable::Construct>()
        .Property<&Playable::GetNull>("Null", kStatic)
        .Method<&Playable::GetHandle>("GetHandle")
        .Method<&Playable::Equals>("Equals");
    registration.Class<PlayableOutput>(kValue)
        .Field(PELMAR_MEMBER(PlayableOutput, m_Handle), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(PlayableOutput, m_NullPlayableOutput), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&PlayableOutput::Construct>()
        .Method<&PlayableOutput::GetHandle>("GetHandle")
        .Method<&PlayableOutput::Equals>("Equals");
    registration.Class<ScriptPlayableOutput>(kValue)
        .Field(PELMAR_MEMBER(ScriptPlayableOutput, m_Handle), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&ScriptPlayableOutput::GetHandle>("GetHandle")
        .Method<&ScriptPlayableOutput::Equals>("Equals");
    registration.Class<CameraPlayable>(kValue)
        .Field(PELMAR_MEMBER(CameraPlayable, m_Handle), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&CameraPlayable::GetHandle>("GetHandle")
        .Method<&CameraPlayable::Equals>("Equals");
    registration.Class<MaterialEffectPlayable>(kValue)
        .Field(PELMAR_MEMBER(MaterialEffectPlayable, m_Handle), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&MaterialEffectPlayable::GetHandle>("GetHandle")
        .Method<&MaterialEffectPlayable::Equals>("Equals");
    registration.Class<TextureMixerPlayable>(kValue)
        .Field(PELMAR_MEMBER(TextureMixerPlayable, m_Handle), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&TextureMixerPlayable::GetHandle>("GetHandle")
        .Method<&TextureMixerPlayable::Equals>("Equals");
    registration.Class<FrameData>(kValue)
        .Field(PELMAR_MEMBER(FrameData, m_FrameID), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(FrameData, m_DeltaTime), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(FrameData, m_Weight), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(FrameData, m_EffectiveWeight), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(FrameData, m_EffectiveParentDelay), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(FrameData, m_EffectiveParentSpeed), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(FrameData, m_EffectiveSpeed), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(FrameData, m_Flags), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(FrameData, m_Output), PELMAR_FIELD_ATTR_PRIVATE);
    auto binding = registration.Class<PlayableBinding>(kValue);
    registration.Check(binding.Get() != nullptr && RegisterNestedDelegate(registration.Image(), binding.Get(), CreateOutputMethod::kNestedName) != nullptr,
                       "ZeltoEngine.Playables.PlayableBinding/CreateOutputMethod", "the delegate type cannot be registered");
    binding.Field(PELMAR_MEMBER(PlayableBinding, m_StreamName), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(PlayableBinding, m_SourceObject), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(PlayableBinding, m_SourceBindingType), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(PlayableBinding, m_CreateOutputMethod), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(PlayableBinding, None), PELMAR_FIELD_ATTR_PUBLIC | PELMAR_FIELD_ATTR_INIT_ONLY)
        .StaticField(PELMAR_STATIC_MEMBER(PlayableBinding, DefaultDuration), PELMAR_FIELD_ATTR_PUBLIC | PELMAR_FIELD_ATTR_INIT_ONLY);
    registration.Class<PlayableAsset>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_ABSTRACT)
        .Constructor<&PlayableAsset::Construct>()
        .AbstractMethod<Playable(PlayableGraph, GameObject*)>("CreatePlayable", kNewAbstract)
        .Method<&PlayableAsset::GetDuration>("get_duration", kNewVirtual)
        .Method<&PlayableAsset::GetOutputs>("get_outputs", kNewVirtual)
        .Method<&PlayableAsset::Internal_CreatePlayable>("Internal_CreatePlayable", kEngineEntry, {RequiredByNativeCodeUse(false, false)})
        .Method<&PlayableAsset::Internal_GetPlayableAssetDuration>("Internal_GetPlayableAssetDuration", kEngineEntry,
                                                                    {RequiredByNativeCodeUse(false, false)});
    registration.Class<PlayableBehaviour>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_ABSTRACT | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Constructor<&PlayableBehaviour::Construct>()
        .Method<&PlayableBehaviour::OnGraphStart>("OnGraphStart", kNewVirtual)
        .Method<&PlayableBehaviour::OnGraphStop>("OnGraphStop", kNewVirtual)
        .Method<&PlayableBehaviour::OnPlayableCreate>("OnPlayableCreate", kNewVirtual)
        .Method<&PlayableBehaviour::OnPlayableDestroy>("OnPlayableDestroy", kNewVirtual)
        .Method<&PlayableBehaviour::OnBehaviourPlay>("OnBehaviourPlay", kNewVirtual)
        .Method<&PlayableBehaviour::OnBehaviourPause>("OnBehaviourPause", kNewVirtual)
        .Method<&PlayableBehaviour::PrepareFrame>("PrepareFrame", kNewVirtual)
        .Method<&PlayableBehaviour::ProcessFrame>("ProcessFrame", kNewVirtual);
}
} // namespace ZeltoEngine
