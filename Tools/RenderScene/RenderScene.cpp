// tavrin-render-scene <data folder> --output FILE.png [--size WxH] [-option [value] ...]
// Boots the engine from a data folder the way the player does, then starts
// graphics on the OpenGL ES device (Mesa through a surfaceless EGL context of
// the device's own) in the threading mode the boot options choose: those of
// "boot.config" in the data folder when it has one, overridden by the
// options given on the command line ("-force-gfx-mt" renders through the
// render worker, "-force-gfx-direct" on the main thread); it prints the mode.
// It then loads the first scene with its shared assets and draws one textured mesh
// into an off-screen render texture: the mesh "Textured Quad" and the
// texture "Quadrant Texture" from the shared assets, through a material of
// the packed shader "Tavrin/Unlit Texture". The quad covers the middle 75%
// of the target, in front of a dark background; each quarter of the texture
// has its own colour, so the picture shows at once when something is upside
// down or mirrored. The target (default 640x480) is read back with the
// device's ReadbackImage and written as a PNG; the program prints its path.
//
// Exit status: 0 when the PNG was written, 1 when start-up, loading or
// drawing failed (a line says which), 2 on bad arguments.
#include "PlatformDependent/iPhonePlayer/EngineGraphicsStartup.h"
#include "PlatformDependent/iPhonePlayer/PlayerStartup.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshMaterialDraw.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/Bindings/Marshalling.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/VirtualFileSystem/PathNameUtility.h"
#include "Tools/RenderScene/PngFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{
    constexpr const char* kMeshName = "Textured Quad";
    constexpr const char* kTextureName = "Quadrant Texture";
    constexpr const char* kShaderName = "Tavrin/Unlit Texture";

    // The demo scripts of level0 record their events through this call;
    // here nobody reads them.
    void IgnoreEvent(ScriptingBackendNativeStringPtrOpaque*) {}

    int Usage(const char* program)
    {
        std::fprintf(stderr, "usage: %s <data folder> --output FILE.png [--size WxH]\n", program);
        return 2;
    }

    template<class T>
    T* FindLoaded(const char* name)
    {
        dynamic_array<Object*> objects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<T>(), objects);
        for (Object* object : objects)
            if (std::strcmp(object->GetName(), name) == 0)
                return static_cast<T*>(object);
        return nullptr;
    }

    // The device makes its contexts itself, so the render worker can take
    // the rendering context over when graphics run threaded.
    GfxDevice* MakeDevice(GfxDeviceRenderer renderer)
    {
        return CreateGLESGfxDevice(renderer);
    }

    // Graphics on the OpenGL ES device, for the lifetime of the object.
    class Graphics
    {
    public:
        bool Start(std::string& error)
        {
            m_PreviousFactory = GetRealGfxDeviceFactory(kGfxRendererOpenGLES3x);
            SetRealGfxDeviceFactory(kGfxRendererOpenGLES3x, &MakeDevice);
            {
                // The device prints the driver's strings and its whole
                // extension list: only the first two are shown.
                ScopedLogCapture log;
                m_Device = InitializeGfxDevice();
                for (const std::string& line : log.GetLines())
                    if (line.rfind("Renderer:", 0) == 0 || line.rfind("Version:", 0) == 0 || m_Device == nullptr)
                        std::printf("  %s", line.c_str());
            }
            if (m_Device == nullptr)
            {
                error = "the OpenGL ES device did not start";
                return false;
            }
            // Shaders are checked against the engine-wide caps when they
            // load: they must list the program types this device runs.
            GraphicsCaps& caps = GetGraphicsCaps();
            if (caps.glesProgramTypeCount == 0)
                if (auto* gles = dynamic_cast<GfxDeviceGLES*>(GetRealGfxDevice()))
                {
                    caps.glesProgramTypeCount = gles->GetCaps().glesProgramTypeCount;
                    std::memcpy(caps.glesProgramTypes, gles->GetCaps().glesProgramTypes, sizeof(caps.glesProgramTypes));
                }
            // The engine's graphics on the device: among them the built-in
            // parameter names programs reflect the matrices by, the mesh
            // vertex formats and the built-in textures.
            InitializeEngineGraphics();
            return true;
        }

        ~Graphics()
        {
            CleanupEngineGraphics();
            if (m_Device != nullptr)
                DestroyGfxDevice();
            SetRealGfxDeviceFactory(kGfxRendererOpenGLES3x, m_PreviousFactory);
        }

        GfxDevice& Device() { return *m_Device; }

    private:
        RealGfxDeviceFactory m_PreviousFactory = nullptr;
        GfxDevice* m_Device = nullptr;
    };

    // Draws the scene into a new render texture and reads it back (rows
    // from the bottom). The texture and material are destroyed before return.
    bool DrawScene(GfxDevice& device, Mesh& mesh, Texture2D& texture, Shader& shader, int width, int height, std::vector<uint8_t>& pixels,
                   std::string& error)
    {
        Material* material = Material::CreateMaterial(&shader, Object::kHideNone);
        material->SetTexture(ZezadoDad::FastPropertyName("_MainTex"), &texture);

        RenderTextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.colorFormat = kFormatRGBA8_UNorm;
        desc.flags = 0;
        RenderTexture* target = Object::Produce<RenderTexture>();
        target->Reset();
        target->SetRenderTextureDesc(desc);
        target->AwakeFromLoad(AwakeFromLoadMode(4));

        bool drawn = target->Create() && RenderTexture::SetActive(target);
        if (!drawn)
            error = "the render texture could not be made active";
        if (drawn)
        {
            device.SetViewport(RectInt(0, 0, width, height));
            device.Clear(kGfxClearAll, ColorRGBAf(0.1f, 0.1f, 0.14f, 1.0f), 1.0f, 0);
            Matrix4x4f projection;
            projection.SetOrtho(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f);
            device.SetViewMatrix(Matrix4x4f::identity);
            device.SetProjectionMatrix(projection);
            device.UpdateViewProjectionMatrix();
            // The mesh spans -0.5..0.5: scaled to cover the middle 75%.
            Matrix4x4f world;
            world.SetScale(Vector3f(1.5f, 1.5f, 1.0f));
            ShaderPassContext own;
            ShaderPassContext* shared = GetSharedPassContext();
            drawn = DrawMeshWithMaterial(mesh, 0, *material, 0, shared != nullptr ? *shared : own, world);
            if (!drawn)
                error = "the mesh could not be drawn with the material";
        }
        if (drawn)
        {
            pixels.assign(size_t(width) * height * 4, 0);
            ImageReference image(width, height, width * 4, kFormatRGBA8_UNorm, pixels.data());
            drawn = device.ReadbackImage(image, 0, 0, width, height, 0, 0);
            if (!drawn)
                error = "the render texture could not be read back";
        }
        RenderTexture::SetBackbufferActive();
        DestroySingleObject(target);
        DestroySingleObject(material);
        return drawn;
    }

    bool ParseSize(const char* text, int& width, int& height)
    {
        char* end = nullptr;
        const long w = std::strtol(text, &end, 10);
        if (end == text || *end != 'x')
            return false;
        const char* second = end + 1;
        const long h = std::strtol(second, &end, 10);
        if (end == second || *end != '\0' || w < 8 || h < 8 || w > 4096 || h > 4096)
            return false;
        width = int(w);
        height = int(h);
        return true;
    }
}

int main(int argc, char** argv)
{
    std::string dataFolder, output;
    int width = 640, height = 480;
    // Boot options: "-name" and the values after it, up to the next option.
    std::vector<const char*> bootOptions;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--output") == 0 && i + 1 < argc)
            output = argv[++i];
        else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc)
        {
            if (!ParseSize(argv[++i], width, height))
                return Usage(argv[0]);
        }
        else if (argv[i][0] == '-' && argv[i][1] != '-' && argv[i][1] != '\0')
        {
            bootOptions.push_back(argv[i]);
            while (i + 1 < argc && argv[i + 1][0] != '-')
                bootOptions.push_back(argv[++i]);
        }
        else if (dataFolder.empty() && argv[i][0] != '-')
            dataFolder = argv[i];
        else
            return Usage(argv[0]);
    }
    if (dataFolder.empty() || output.empty())
        return Usage(argv[0]);
    // The engine's current directory becomes the data folder: make both
    // paths absolute first.
    for (std::string* path : {&dataFolder, &output})
        if (!path->empty() && (*path)[0] != '/')
            if (char* cwd = getcwd(nullptr, 0))
            {
                *path = std::string(cwd) + "/" + *path;
                std::free(cwd);
            }
    const core::string folder(dataFolder.c_str());
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    std::printf("start-up from %s\n", dataFolder.c_str());
    if (!BootConfig::InitFromFileFormatted(bootOptions.data(), int(bootOptions.size()), "%s/boot.config", dataFolder.c_str()))
        BootConfig::Init(bootOptions.data(), int(bootOptions.size()));
    RuntimeInitialize();
    scripting_add_internal_call("Tavrin.Demo.EventLog::Record", reinterpret_cast<const void*>(&IgnoreEvent));
    int status = 1;
    {
        std::string error;
        Graphics graphics;
        if (!PlayerInitScripting(folder) || !PlayerInitEngineNoGraphics(folder, DeleteLastPathNameComponent(folder)))
            error = "engine start-up failed";
        else if (!graphics.Start(error))
            error = "graphics: " + error;
        if (error.empty())
        {
            std::printf("graphics: OpenGL ES device on a surfaceless EGL context, threading mode %d (%s)\n", int(g_GfxThreadingMode),
                        GetRealGfxDevice() == &graphics.Device() ? "direct" : "through the threaded client");
            std::printf("first scene: level0 with sharedassets0.assets\n");
            PlayerLoadFirstScene(false);
            Mesh* mesh = FindLoaded<Mesh>(kMeshName);
            Texture2D* texture = FindLoaded<Texture2D>(kTextureName);
            Shader* shader = FindLoaded<Shader>(kShaderName);
            if (mesh == nullptr || texture == nullptr || shader == nullptr)
                error = std::string("not in the data folder: ") + (mesh == nullptr ? kMeshName : texture == nullptr ? kTextureName : kShaderName);
            else if (!shader->IsSupported())
                error = std::string("shader \"") + kShaderName + "\" is not supported on this device";
            else
            {
                std::printf("drawing mesh \"%s\" (%u vertices) with texture \"%s\" (%dx%d) and shader \"%s\" into a %dx%d render texture\n",
                            kMeshName, mesh->GetVertexCount(), kTextureName, texture->GetDataWidth(), texture->GetDataHeight(), kShaderName,
                            width, height);
                std::vector<uint8_t> pixels;
                if (DrawScene(graphics.Device(), *mesh, *texture, *shader, width, height, pixels, error) &&
                    WritePngRGBA8BottomUp(output, width, height, pixels.data(), error))
                {
                    std::printf("wrote %s\n", output.c_str());
                    status = 0;
                }
            }
        }
        if (!error.empty())
            std::printf("failed: %s\n", error.c_str());
        std::printf("shutdown\n");
        PlayerCleanup(true);
    }
    RuntimeCleanup();
    return status;
}
