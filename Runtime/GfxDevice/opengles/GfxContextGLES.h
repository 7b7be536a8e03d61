#pragma once
// The device's per-context objects. Framebuffer objects and vertex array
// objects are not shared between OpenGL contexts (textures, buffers and
// programs are, within a sharegroup), so each context the device renders
// with gets an instance holding its own framebuffer map (GfxFramebufferGLES)
// and its default vertex array. The first instance made is the master;
// the handle kMasterContext stands for it.
//
// Ownership: the device owns one GfxContextGLES; it owns its instances. The
// gateway, the texture records and the state cache must outlive it.
// Threads: the thread that owns the device. Nothing throws.
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/FramebufferGLES.h"

#include <map>
#include <memory>

class TexturesGLES;
class DeviceStateGLES;

class GfxContextGLES
{
public:
    // Stands for the master context (the first one made current).
    static constexpr gl::ContextHandle kMasterContext = 1;

    class Instance
    {
    public:
        Instance(ApiGLES& api, TexturesGLES& textures, DeviceStateGLES* state, GfxContextGLES* owner);
        ~Instance();
        Instance(const Instance&) = delete;
        Instance& operator=(const Instance&) = delete;

        GfxFramebufferGLES& GetFramebuffer() { return m_Framebuffer; }
        gl::VertexArrayHandle GetDefaultVertexArray() const { return m_DefaultVertexArray; }
        void SetDefaultVertexArray(gl::VertexArrayHandle vertexArray) { m_DefaultVertexArray = vertexArray; }
        // The context's objects died with it: forget them without GL calls.
        void Invalidate();

    private:
        ApiGLES& m_Api;
        GfxFramebufferGLES m_Framebuffer;
        gl::VertexArrayHandle m_DefaultVertexArray;
    };

    GfxContextGLES(ApiGLES& api, TexturesGLES& textures, DeviceStateGLES* state = nullptr);
    ~GfxContextGLES();
    GfxContextGLES(const GfxContextGLES&) = delete;
    GfxContextGLES& operator=(const GfxContextGLES&) = delete;

    // Activates the context in the gateway, selects (making on first use)
    // its instance and resets the gateway's state cache for it. The
    // caller follows with the framebuffer's ActiveContextChanged.
    // kMasterContext: the thread's current context, with the master's
    // instance (or, when none exists, as an ordinary handle).
    Instance& MakeCurrent(gl::ContextHandle context);
    // After a context loss or reload: forget every context's objects.
    void Invalidate();

    bool HasCurrent() const { return m_Current != nullptr; }
    GfxFramebufferGLES& GetFramebuffer() { return m_Current->GetFramebuffer(); }
    // The current instance's default vertex array, made anew when GL no
    // longer knows it.
    gl::VertexArrayHandle GetDefaultVertexArray();
    gl::FramebufferHandle GetDefaultFBO() const;
    gl::ContextHandle GetCurrentHandle() const { return m_CurrentHandle; }
    gl::ContextHandle GetMasterHandle() const { return m_MasterHandle; }
    size_t GetInstanceCount() const { return m_Instances.size(); }
    // Queues a destroyed surface for clean-up in every other context.
    void AddRenderSurfaceToDeferredFBOInvalidateList(const RenderSurfaceGLES* surface);

private:
    ApiGLES& m_Api;
    TexturesGLES& m_Textures;
    DeviceStateGLES* m_State;
    std::map<gl::ContextHandle, std::unique_ptr<Instance>> m_Instances;
    gl::ContextHandle m_CurrentHandle = gl::kInvalidContext;
    Instance* m_Current = nullptr;
    gl::ContextHandle m_MasterHandle = gl::kInvalidContext;
    Instance* m_Master = nullptr;
};
