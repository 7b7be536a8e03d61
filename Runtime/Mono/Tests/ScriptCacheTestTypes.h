// Script classes of the script-cache tests: the engine base classes the
// cache classifies by, and game classes with methods right and wrong.
#pragma once

#include "Platform/Pelmar/Authoring/ScriptClass.h"

namespace scriptcachetest
{
// Root of the engine classes here. Inheritance is expressed by layout, not by C++ bases: the
// header comes first, and each descendant starts with its parent struct as its first data member,
// so the header of a Player also lies at offset zero. A field placed before base would break that.
struct ZeltoObject
{
    static constexpr const char* kScriptName = "ZeltoEngine.Object";
    PelmarObject header;
    pelmar::IntPtr m_CachedPtr;
    // A base-class method the cache must not look beyond.
    void Update() {}
};
struct RediZizudezor
{
    static constexpr const char* kScriptName = "ZeltoEngine.RediZizudezor";
    using Parent = ZeltoObject;
    ZeltoObject base;
};
struct ScriptableObject
{
    static constexpr const char* kScriptName = "ZeltoEngine.ScriptableObject";
    using Parent = ZeltoObject;
    ZeltoObject base;
};
struct RenderTexture
{
    static constexpr const char* kScriptName = "ZeltoEngine.RenderTexture";
    using Parent = ZeltoObject;
    ZeltoObject base;
};

struct BaseBehaviour
{
    static constexpr const char* kScriptName = "Game.BaseBehaviour";
    using Parent = RediZizudezor;
    RediZizudezor base;
    void Update() {}
    void Awake() {}
};
// Update overrides the base's; Awake is inherited; Start is a coroutine.
struct Player
{
    static constexpr const char* kScriptName = "Game.Player";
    using Parent = BaseBehaviour;
    BaseBehaviour base;
    void Update() {}
    // The declared return type is what sets a coroutine apart from a void method; the body
    // supplies no enumerator.
    pelmar::IEnumerator* Start() { return nullptr; }
    void OnRenderImage(RenderTexture*, RenderTexture*) {}
    void OnAudioFilterRead(pelmar::ArrayRef<float>, int32_t) {}
    void OnMessage84337() {}
    void OnMessage361180() {}
    static void OnDisable() {}
    void OnCacheTestPlain() {}
    void OnCacheTestValue(PelmarObject*) {}
};
// Reuses message names with other signatures. Compared with Player, Update gains a float,
// OnRenderImage has one texture and not two, OnAudioFilterRead takes an int array in place of a
// float array, and OnCacheTestValue takes an int by reference in place of an object.
struct BadMethods
{
    static constexpr const char* kScriptName = "Game.BadMethods";
    using Parent = RediZizudezor;
    RediZizudezor base;
    void Update(float) {}
    pelmar::IEnumerator* LateUpdate() { return nullptr; }
    pelmar::IEnumerator* Main() { return nullptr; }
    void OnRenderImage(RenderTexture*) {}
    void OnAudioFilterRead(pelmar::ArrayRef<int32_t>, int32_t) {}
    void OnCacheTestPlain(int32_t) {}
    void OnCacheTestValue(int32_t&) {}
    void OnCacheTestTwo(int32_t, int32_t) {}
};
struct AbstractBehaviour
{
    static constexpr const char* kScriptName = "Game.AbstractBehaviour";
    using Parent = RediZizudezor;
    RediZizudezor base;
    void Update() {}
};
// Descends from ScriptableObject, so its chain reaches ZeltoObject without passing through
// RediZizudezor.
struct Settings
{
    static constexpr const char* kScriptName = "Game.Settings";
    using Parent = ScriptableObject;
    ScriptableObject base;
    void OnValidate() {}
};
// Has no Parent and holds the object header directly, so it has an Update method but stands
// outside the ZeltoObject hierarchy.
struct Plain
{
    static constexpr const char* kScriptName = "Plain";
    PelmarObject header;
    void Update() {}
};
} // namespace scriptcachetest
