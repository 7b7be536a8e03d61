#pragma once
// The services every filter of one scene's compositing reaches: the camera
// callbacks, the scene objects passes are made of, textures and materials,
// the asset factory and the error log. The scene's compositing owner (the
// pipeline's script components, or a test) makes one and keeps it alive
// for longer than every filter made with it.
//
// Main thread only.
#include "MakeupScripts/Compositing/CameraCallbacks.h"
#include "MakeupScripts/Compositing/CompositingPorts.h"
#include "MakeupScripts/Compositing/PassObjects.h"
#include "MakeupScripts/Compositing/Resources.h"

namespace tavrin::compositing
{
struct CompositingContext
{
    CameraCallbacks& callbacks;
    PassObjects& objects;
    Resources& resources;
    GraphicsFactory& graphics;
    CompositingLog& log;
};
} // namespace tavrin::compositing
