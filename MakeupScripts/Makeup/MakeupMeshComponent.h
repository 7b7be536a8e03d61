#pragma once
// MakeupMesh, the script component on every mesh object an effect's pipe
// build places under its element: each engine late update in which the
// face is tracked it runs the generator of its feature type's mesh type and
// shows the generator's output (positions, triangles and texture
// coordinates in the tracker's face-relative coordinates, unchanged) through
// its object's mesh filter, so the compositing's colour and mask passes draw
// the lips (or the other areas) where the tracker found them.
//
// The effect controller's scene adds it (EffectControlComponents) and sets
// the feature type; the tracker component is found by its object's name at
// the first late update and again only when it has gone.
//
// Two debug switches, off unless the scene data turns them on (no code
// writes them): an active object of the scene named
// kMakeupMeshDebugObjectName with an active child named kDisplayMeshSwitch
// gives the shown mesh a small sphere child on every vertex (named by the
// vertex's index, scaled 0.002, made in the first tracked frame and
// then only moved); a child named kExportSwitch writes the shown mesh once
// in the component's life, in its first tracked frame, as OBJ text into the
// application's persistent data folder, in a file named after the object.
// Both read the mesh after this frame's generator output is in it. The
// switches are read at Awake, which the engine runs when the effect control
// adds the component. A failed export (no persistent data folder, a
// submesh without a material, a file that cannot be written) is logged and
// not tried again; nothing is written elsewhere.
//
// Ownership: the component owns its native half (the logic in MakeupMesh)
// and shares, with every mesh component reading the same tracker
// component, one generator manager: one generator and engine mesh per mesh
// type (held by strong GC handles), each run once per tracker update
// however many components show it, so the colour and mask meshes of an
// element cost one generator run per frame. The last component to go (in
// OnDestroy) destroys the shared meshes. The debug spheres are children of
// its object and go with it. Main thread, as the engine calls behaviours.
#include "ScriptAPI/CoreModule/CoreModuleClasses.h"

#include <string_view>

namespace tavrin::scripts
{
struct TrackerBehaviour;
struct MakeupMeshNative;

inline constexpr std::string_view kMakeupMeshDebugObjectName = "MakeupMeshDebug";
inline constexpr std::string_view kDisplayMeshSwitch = "displayMesh";
inline constexpr std::string_view kExportSwitch = "export";

struct MakeupMeshBehaviour
{
    static constexpr const char* kScriptName = "MakeupMesh";
    using Parent = ZeltoEngine::RediZizudezor;
    ZeltoEngine::RediZizudezor base;
    PelmarString* meshType;
    TrackerBehaviour* tracker;
    bool displayMesh;
    bool exportMesh; // the script field "export"
    bool exported;
    MakeupMeshNative* m_Native;

    // Reads the debug switches from the scene.
    void Awake();
    // The feature type of the effect the object belongs to.
    void SetMeshType(PelmarString* featureType);
    void LateUpdate();
    void OnDestroy();
    // The vertex count of the mesh the filter shows (0 without one).
    int32_t GetVertexCount();
};

void RegisterMakeupMeshComponent(pelmar::Registration& registration);
} // namespace tavrin::scripts
