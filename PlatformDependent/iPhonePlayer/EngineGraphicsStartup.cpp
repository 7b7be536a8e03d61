#include "PlatformDependent/iPhonePlayer/EngineGraphicsStartup.h"

#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Interfaces/ModuleInterfaces.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderRuntime.h"

namespace
{
    bool s_EngineGraphicsInitialized = false;
    // The names are process-wide and tools start them early; only a set this
    // start-up built is freed by its clean-up.
    bool s_BuiltShaderParamNames = false;
}

bool InitializeEngineGraphics()
{
    if (s_EngineGraphicsInitialized)
        return true;
    printf_console("Initialize engine version: %s\n", GetZeltoBuildFullVersion());
    InitScalableBufferManager();
    InitShaderRuntime();
    s_BuiltShaderParamNames = !AreBuiltinShaderParamNamesInitialized();
    InitializeBuiltinShaderParamNames();
    // The classes' graphics-time set-up (the renderers' identity transform)
    // needs the object model and the shader runtime, both up by now.
    if (TypeManager* types = TypeManager::GetPtr())
        types->CallPostInitializeTypes();
    // The built-in table (error and clear shaders, primitive meshes, skinning
    // kernels, the splash logo): filled once; its rows load on first use.
    BuiltinResourceManager& builtins = GetBuiltinResourceManager();
    if (builtins.GetResources().empty())
        builtins.InitializeAllResources();
    InitializeMeshVertexFormatManager();
    // A built-in resource table without the error shader (a data folder
    // shipped without the built-in resources) keeps the default shader
    // unset instead of reporting a missing resource.
    if (GetBuiltinResourceManager().GetResourceInstanceID(TypeOf<Shader>(), "Internal-ErrorShader.shader") != 0)
        Shader::LoadDefaultShaders();
    s_EngineGraphicsInitialized = true;
    GlobalCallbacks::Get().engineGraphicsInitialized.Invoke();
    return true;
}

void CleanupEngineGraphics()
{
    if (!s_EngineGraphicsInitialized)
        return;
    Shader::CleanupShaders();
    CleanupMeshVertexFormatManager();
    GetBuiltinResourceManager().DestroyAllResources();
    if (s_BuiltShaderParamNames)
        CleanupBuiltinShaderParamNames();
    s_BuiltShaderParamNames = false;
    s_EngineGraphicsInitialized = false;
}

bool IsEngineGraphicsInitialized()
{
    return s_EngineGraphicsInitialized;
}
