// The graphics half of the primitives script code and the engine create
// (CreatePrimitive): the built-in mesh of the kind on the mesh filter.
// Installed when the engine library loads.
//
// The filter hands the mesh to the primitive's MeshRenderer; the renderer's
// material slot is left as the renderer's reset made it.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/ResourceManager.h"

namespace
{
    void SetUpPrimitive(GameObject& primitive, const char* builtinMeshName)
    {
        MeshFilter* filter = primitive.QueryComponent<MeshFilter>();
        if (filter == nullptr)
            return;
        // Null when the built-in resource file is missing or lacks the mesh
        // (logged by the look-up).
        Mesh* mesh = GetBuiltinResourceManager().GetResource<Mesh>(builtinMeshName);
        filter->SetSharedMesh(PPtr<Mesh>(mesh));
    }

    struct InstallPrimitiveGraphics
    {
        InstallPrimitiveGraphics() { SetPrimitiveGraphicsSetUp(&SetUpPrimitive); }
    } s_InstallPrimitiveGraphics;
}
