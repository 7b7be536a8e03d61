/*
 * Owns the pair of EAGL contexts the OpenGL ES device runs on, in two file-level pointers that are
 * set and cleared together. Create fills them, Acquire and Release bind or unbind the rendering
 * context on the calling thread, and Destroy empties them. The getters lend raw pointers that
 * dangle after Destroy.
 */
#include "Runtime/GfxDevice/opengles/ContextGLES.h"

#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/Logging/LogAssert.h"

#include <memory>
#include <string>

namespace
{
    // The data context is made first: the rendering context joins its
    // sharegroup, as the host's contexts do.
    std::unique_ptr<eagl::Context> s_DataContext;
    std::unique_ptr<eagl::Context> s_Context;
}

bool ContextGLES::Create(int32_t eaglAPI)
{
    if (s_Context != nullptr)
        return Acquire();
    const eagl::RenderingAPI api = static_cast<eagl::RenderingAPI>(eaglAPI);
    std::string error;
    std::unique_ptr<eagl::Context> data = eagl::Context::Create(api, nullptr, &error);
    std::unique_ptr<eagl::Context> context = data != nullptr ? eagl::Context::Create(api, data.get(), &error) : nullptr;
    if (context == nullptr)
    {
        ErrorStringMsg("OpenGL ES device: cannot create the rendering context (%s)", error.c_str());
        return false;
    }
    // Both contexts are still locals here, so a failure at this point destroys them on return and
    // IsValid stays false. The statics are assigned only after every step has succeeded.
    if (!eagl::Context::SetCurrent(context.get(), &error))
    {
        ErrorStringMsg("OpenGL ES device: cannot make the rendering context current (%s)", error.c_str());
        return false;
    }
    s_DataContext = std::move(data);
    s_Context = std::move(context);
    return true;
}

void ContextGLES::Destroy()
{
    // Unbinds only if one of these two is current, so a foreign context on this thread stays
    // bound.
    if (eagl::Context::GetCurrent() == s_Context.get() || eagl::Context::GetCurrent() == s_DataContext.get())
        eagl::Context::SetCurrent(nullptr);
    s_Context.reset();
    s_DataContext.reset();
}

bool ContextGLES::Acquire()
{
    return s_Context != nullptr && eagl::Context::SetCurrent(s_Context.get());
}

void ContextGLES::Release()
{
    eagl::Context::SetCurrent(nullptr);
}

bool ContextGLES::IsValid()
{
    return s_Context != nullptr;
}

eagl::Context* ContextGLES::GetContext()
{
    return s_Context.get();
}

eagl::Context* ContextGLES::GetDataContext()
{
    return s_DataContext.get();
}
