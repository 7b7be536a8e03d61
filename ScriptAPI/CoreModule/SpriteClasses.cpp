// Sprites, sprite atlases and the atlas request protocol (SpriteClasses.h).
#include "ScriptAPI/CoreModule/SpriteClasses.h"

#include "ScriptAPI/CoreModule/CoreModuleAttributes.h"

namespace ZeltoEngine
{
// Connects the native atlas manager to script listeners, converts bones between their script and
// native forms, and registers the sprite classes. A request passes the listener a callback bound
// to Register, so the atlas comes back through that callback and not through the return value. The
// two events live in the manager's static fields, which the add and remove methods change and the
// two engine entry points read.
bool SpriteAtlasManager::RequestAtlas(PelmarString* tag)
{
    // The field is read once into a local, so a handler removed after the null test cannot turn
    // the call below into one on null.
    const auto listener = pelmar::ActionRef<PelmarString*, pelmar::ActionRef<SpriteAtlas*>>(
        __atomic_load_n(reinterpret_cast<pelmar::PelmarDelegate* const*>(&Fields().atlasRequested), __ATOMIC_ACQUIRE));
    if (listener.IsNull())
        return false;
    // Found by name and parameter count, so this must stay in step with the "Register" entry in
    // RegisterSpriteClasses.
    PelmarMethod* registerMethod = pelmar_class_get_method_from_name(pelmar::RegisteredClass<SpriteAtlasManager>(), "Register", 1);
    // Register is static, hence the null target. True says only that a listener ran; it may use
    // the callback later or not at all.
    listener.Invoke(tag, pelmar::ActionRef<SpriteAtlas*>::Create(nullptr, registerMethod));
    return true;
}

void SpriteAtlasManager::PostRegisteredAtlas(SpriteAtlas* atlas)
{
    // One atomic read serves both the test and the call, as in RequestAtlas.
    const auto listener = pelmar::ActionRef<SpriteAtlas*>(
        __atomic_load_n(reinterpret_cast<pelmar::PelmarDelegate* const*>(&Fields().atlasRegistered), __ATOMIC_ACQUIRE));
    if (!listener.IsNull())
        listener.Invoke(atlas);
}

SpriteBoneNative SpriteBoneNative::From(const SpriteBone& bone)
{
    SpriteBoneNative native{};
    // The text is the one thing the native form owns. Copying the struct copies the pointer, so
    // just one copy may be released.
    native.name = bone.m_Name != nullptr ? pelmar_string_to_utf8(bone.m_Name) : nullptr;
    native.position[0] = bone.m_Position.x;
    native.position[1] = bone.m_Position.y;
    native.position[2] = bone.m_Position.z;
    native.rotation[0] = bone.m_Rotation.x;
    native.rotation[1] = bone.m_Rotation.y;
    native.rotation[2] = bone.m_Rotation.z;
    native.rotation[3] = bone.m_Rotation.w;
    native.length = bone.m_Length;
    native.parentId = bone.m_ParentId;
    return native;
}

SpriteBone SpriteBoneNative::ToManaged() const
{
    // Leaves the native text allocated; Release is still needed afterwards.
    SpriteBone bone{};
    bone.m_Name = name != nullptr ? pelmar::NewString(name) : nullptr;
    bone.m_Position = Vector3{position[0], position[1], position[2]};
    bone.m_Rotation = Quaternion{rotation[0], rotation[1], rotation[2], rotation[3]};
    bone.m_Length = length;
    bone.m_ParentId = parentId;
    return bone;
}

void SpriteBoneNative::Release()
{
    pelmar_free(name);
    // Without this, a second Release would free the same text twice.
    name = nullptr;
}

void RegisterSpriteClasses(pelmar::Registration& registration)
{
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    // Private to script code, yet still found by name through the runtime.
    constexpr uint32_t kEngineEntry = PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC;
    const auto required = RequiredByNativeCodeUse(false, false);
    registration.Class<Sprite>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Class<SpriteAtlas>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Class<SpriteAtlasManager>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .StaticField(PELMAR_STATIC_MEMBER(SpriteAtlasManager, atlasRequested), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(SpriteAtlasManager, atlasRegistered), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&SpriteAtlasManager::AddAtlasRequested>("add_atlasRequested", kStatic)
        .Method<&SpriteAtlasManager::RemoveAtlasRequested>("remove_atlasRequested", kStatic)
        .Method<&SpriteAtlasManager::AddAtlasRegistered>("add_atlasRegistered", kStatic)
        .Method<&SpriteAtlasManager::RemoveAtlasRegistered>("remove_atlasRegistered", kStatic)
        .Method<&SpriteAtlasManager::RequestAtlas>("RequestAtlas", kEngineEntry, {required})
        .Method<&SpriteAtlasManager::PostRegisteredAtlas>("PostRegisteredAtlas", kEngineEntry, {required})
        .Method<&SpriteAtlasManager::Register>("Register", kEngineEntry);
    registration.Class<SpriteBone>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(SpriteBone, m_Name), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SpriteBone, m_Position), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SpriteBone, m_Rotation), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SpriteBone, m_Length), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SpriteBone, m_ParentId), PELMAR_FIELD_ATTR_PRIVATE);
    registration.Class<SpriteRendererGroup>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
}
} // namespace ZeltoEngine
