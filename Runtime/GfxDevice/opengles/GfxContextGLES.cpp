/*
 * Keeps a framebuffer map and a default vertex array for each GL context and switches the device
 * between them. MakeCurrent activates the context in the gateway first, then picks or builds the
 * instance, and last resets the gateway's cached state to that instance's defaults. Building an
 * instance consults the gateway's capabilities, so the gateway must be initialised before that.
 * After Invalidate no instance is selected until MakeCurrent runs again.
 */
#include "Runtime/GfxDevice/opengles/GfxContextGLES.h"

#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"

namespace
{
    bool HasVertexArrays(const ApiGLES& api)
    {
        // A gateway that has no capabilities yet counts as lacking vertex arrays, so the callers
        // fall back to array 0.
        const GraphicsCapsGLES* caps = api.GetGlesCaps();
        return caps != nullptr && caps->hasVertexArrayObject;
    }
}

GfxContextGLES::Instance::Instance(ApiGLES& api, TexturesGLES& textures, DeviceStateGLES* state, GfxContextGLES* owner)
    : m_Api(api)
    , m_Framebuffer(api, textures, owner)
{
    m_Framebuffer.SetDeviceState(state);
    if (HasVertexArrays(api))
        m_DefaultVertexArray = api.CreateVertexArray();
    else
        m_DefaultVertexArray = gl::VertexArrayHandle(0, gl::kInvalidContext);
}

GfxContextGLES::Instance::~Instance()
{
    // Only the current context's objects can be deleted; another context's
    // die with it.
    if (HasVertexArrays(m_Api) && m_DefaultVertexArray.name != 0 && m_DefaultVertexArray.context == m_Api.GetContext())
        m_Api.DeleteVertexArray(m_DefaultVertexArray);
}

void GfxContextGLES::Instance::Invalidate()
{
    m_Framebuffer.DropMapWithoutDeleting();
    m_Api.BindVertexArray(m_DefaultVertexArray);
}

GfxContextGLES::GfxContextGLES(ApiGLES& api, TexturesGLES& textures, DeviceStateGLES* state)
    : m_Api(api)
    , m_Textures(textures)
    , m_State(state)
{
}

GfxContextGLES::~GfxContextGLES() = default;

GfxContextGLES::Instance& GfxContextGLES::MakeCurrent(gl::ContextHandle context)
{
    bool selected = false;
    if (context == kMasterContext)
    {
        // The master handle is not a GL context itself, so the gateway is given whatever context
        // the thread has current.
        m_Api.ActivateContext(gl::GetCurrentContext());
        if (!m_Instances.empty())
        {
            m_CurrentHandle = m_MasterHandle;
            m_Current = m_Master;
            selected = true;
        }
    }
    else
        m_Api.ActivateContext(context);

    // Asking for the selected context again skips the lookup. The null test covers a matching
    // handle while no instance is selected.
    if (!selected && (context != m_CurrentHandle || m_Current == nullptr))
    {
        auto found = m_Instances.find(context);
        if (found != m_Instances.end())
        {
            m_CurrentHandle = context;
            m_Current = found->second.get();
        }
        else
        {
            const bool first = m_Instances.empty();
            // The map owns the instance. Inserting into a std::map moves no existing entry, and
            // the instance is on the heap, so m_Current and m_Master can stay plain pointers.
            std::unique_ptr<Instance>& slot = m_Instances[context];
            slot.reset(new Instance(m_Api, m_Textures, m_State, this));
            m_CurrentHandle = context;
            m_Current = slot.get();
            if (first)
            {
                m_MasterHandle = context;
                m_Master = m_Current;
            }
        }
    }
    gl::ContextDefaults defaults;
    defaults.framebuffer = m_Current->GetFramebuffer().GetDefaultFramebuffer();
    // This can create a vertex array, so it runs after the context is activated and before the
    // cache is reset to these defaults.
    defaults.vertexArray = GetDefaultVertexArray();
    m_Api.Invalidate(defaults);
    return *m_Current;
}

void GfxContextGLES::Invalidate()
{
    for (auto& entry : m_Instances)
        entry.second->Invalidate();
    m_CurrentHandle = 0;
    m_Current = nullptr;
}

gl::VertexArrayHandle GfxContextGLES::GetDefaultVertexArray()
{
    if (m_Current == nullptr)
        return gl::VertexArrayHandle();
    gl::VertexArrayHandle vertexArray = m_Current->GetDefaultVertexArray();
    if (HasVertexArrays(m_Api) && !m_Api.IsVertexArray(vertexArray))
    {
        vertexArray = m_Api.CreateVertexArray();
        m_Current->SetDefaultVertexArray(vertexArray);
    }
    return vertexArray;
}

gl::FramebufferHandle GfxContextGLES::GetDefaultFBO() const
{
    return m_Current != nullptr ? m_Current->GetFramebuffer().GetDefaultFramebuffer() : gl::FramebufferHandle();
}

void GfxContextGLES::AddRenderSurfaceToDeferredFBOInvalidateList(const RenderSurfaceGLES* surface)
{
    // The current context is passed over because its framebuffers can be released directly; the
    // others have to wait until they are current.
    for (auto& entry : m_Instances)
        if (entry.first != m_CurrentHandle)
            entry.second->GetFramebuffer().AddRenderSurfaceToDeferredFBOInvalidateList(surface);
}
