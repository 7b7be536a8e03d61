// The script side of sprites and sprite atlases: Sprite (no operations of
// its own), SpriteAtlas, and the static SpriteAtlasManager through which
// the native atlas manager asks script code for atlases it lacks
// (RequestAtlas, answered by a listener of atlasRequested calling the
// callback it is handed, which registers the atlas) and announces the
// atlases it registers (PostRegisteredAtlas, raising atlasRegistered). Also
// the SpriteBone value with its native form.
//
// The native manager finds RequestAtlas and PostRegisteredAtlas by name in
// the core table and calls them from its per-frame update on the main
// thread. Errors raised by listeners propagate to it; it logs them.
#pragma once

#include "ScriptAPI/CoreModule/CoreModuleClasses.h"
#include "ScriptAPI/CoreModule/MathValues.h"

#include <cstdint>

namespace ZeltoEngine
{
struct Sprite
{
    static constexpr const char* kScriptName = "ZeltoEngine.Sprite";
    using Parent = Object;
    Object base;
};

struct SpriteAtlas
{
    static constexpr const char* kScriptName = "ZeltoEngine.U2D.SpriteAtlas";
    using Parent = Object;
    Object base;
};

struct SpriteAtlasManager
{
    static constexpr const char* kScriptName = "ZeltoEngine.U2D.SpriteAtlasManager";
    PelmarObject header;
    struct Statics
    {
        // (tag, callback registering the atlas the listener provides)
        pelmar::ActionRef<PelmarString*, pelmar::ActionRef<SpriteAtlas*>> atlasRequested;
        pelmar::ActionRef<SpriteAtlas*> atlasRegistered;
    };
    static Statics& Fields() { return pelmar::Statics<SpriteAtlasManager>(); }

    // False without a listener; otherwise raises atlasRequested with the tag
    // and a callback bound to Register, and answers true.
    static bool RequestAtlas(PelmarString* tag);
    // Raises atlasRegistered when anything listens.
    static void PostRegisteredAtlas(SpriteAtlas* atlas);
    // Hands the atlas to the native manager (a null or destroyed atlas is
    // ignored there).
    static void Register(SpriteAtlas* atlas)
    {
        static pelmar::InternalCall<void(PelmarObject*)> s_Call("ZeltoEngine.U2D.SpriteAtlasManager::Register(ZeltoEngine.U2D.SpriteAtlas)");
        s_Call(atlas != nullptr ? atlas->base.Self() : nullptr);
    }

    static void AddAtlasRequested(pelmar::ActionRef<PelmarString*, pelmar::ActionRef<SpriteAtlas*>> handler)
    {
        pelmar::EventAdd(nullptr, &Fields().atlasRequested, handler);
    }
    static void RemoveAtlasRequested(pelmar::ActionRef<PelmarString*, pelmar::ActionRef<SpriteAtlas*>> handler)
    {
        pelmar::EventRemove(nullptr, &Fields().atlasRequested, handler);
    }
    static void AddAtlasRegistered(pelmar::ActionRef<SpriteAtlas*> handler) { pelmar::EventAdd(nullptr, &Fields().atlasRegistered, handler); }
    static void RemoveAtlasRegistered(pelmar::ActionRef<SpriteAtlas*> handler)
    {
        pelmar::EventRemove(nullptr, &Fields().atlasRegistered, handler);
    }
};

// One bone of a sprite's skeleton.
struct SpriteBone
{
    static constexpr const char* kScriptName = "ZeltoEngine.U2D.SpriteBone";
    static constexpr bool kValueType = true;
    PelmarString* m_Name;
    Vector3 m_Position;
    Quaternion m_Rotation;
    float m_Length;
    int32_t m_ParentId;
};

// The form in which a bone is handed to native code: the name as a
// zero-terminated UTF-8 text allocated for the call.
struct SpriteBoneNative
{
    char* name;
    float position[3];
    float rotation[4];
    float length;
    int32_t parentId;

    // Fills the native form from the script value (a null name gives a null text).
    static SpriteBoneNative From(const SpriteBone& bone);
    // The script value of the native form, the name as a new script text.
    SpriteBone ToManaged() const;
    // Frees the name text and clears the pointer; a second call does nothing.
    void Release();
};

// A type with no fields whose native form is empty.
struct SpriteRendererGroup
{
    static constexpr const char* kScriptName = "ZeltoEngine.Experimental.U2D.SpriteRendererGroup";
    PelmarObject header;
};

void RegisterSpriteClasses(pelmar::Registration& registration);
} // namespace ZeltoEngine
