/*
 * Lets scripts use the engine's web requests. Get and Post have the engine create a request and
 * keep its handle in m_Ptr; the instance methods pass that handle back to the engine, so nothing
 * else about a request is stored here. Dispose clears the handle and releases the engine's side.
 * The internal calls are function-local statics, each built when control first reaches it, and
 * pelmar_assembly_register publishes both classes to the script runtime.
 */
#include "ScriptAPI/ZeltoWebRequestModule/ZeltoWebRequest.h"

#include <string>

namespace zeltoengine
{
namespace
{
    // The engine's method codes.
    constexpr int32_t kGet = 0;
    constexpr int32_t kPost = 1;

    // Turns m_Ptr into the plain integer the internal calls take; it is 0 once Dispose has run.
    intptr_t Handle(const ZeltoWebRequest* request)
    {
        return static_cast<intptr_t>(request->m_Ptr);
    }

    ZeltoWebRequest* Make(PelmarString* url, int32_t method)
    {
        // The text spells out the engine method and its argument types, and the template signature
        // has to agree with it, since the compiler cannot compare the two.
        static pelmar::InternalCall<intptr_t(PelmarString*, int32_t)> s_Create(
            "ZeltoEngine.Networking.ZeltoWebRequest::Create(System.String,System.Int32)");
        // The script object is allocated before the engine's request, so running out of memory
        // here leaves no engine request without an owner.
        auto* request = reinterpret_cast<ZeltoWebRequest*>(pelmar_object_new(pelmar::RegisteredClass<ZeltoWebRequest>()));
        if (request == nullptr)
            pelmar::Throw("OutOfMemoryException", "Out of memory.");
        request->m_Ptr = IntPtr(s_Create(url, method));
        return request;
    }
} // namespace

ZeltoWebRequest* ZeltoWebRequest::Get(PelmarString* url)
{
    // Checked before Make, so a null url creates neither a script object nor an engine request.
    // Scripts see the argument named "uri".
    if (url == nullptr)
        pelmar_raise_exception(pelmar_get_exception_argument_null("uri"));
    return Make(url, kGet);
}

ZeltoWebRequest* ZeltoWebRequest::Post(PelmarString* url, PelmarString* body)
{
    if (url == nullptr)
        pelmar_raise_exception(pelmar_get_exception_argument_null("uri"));
    static pelmar::InternalCall<void(intptr_t, PelmarString*)> s_Upload(
        "ZeltoEngine.Networking.ZeltoWebRequest::SetUploadTextInternal(System.IntPtr,System.String)");
    // The upload call needs the handle, so the body can only be attached once Make has stored it.
    // A null body is passed on to the engine unchanged.
    ZeltoWebRequest* request = Make(url, kPost);
    s_Upload(Handle(request), body);
    return request;
}

void ZeltoWebRequest::SetRequestHeader(PelmarString* name, PelmarString* value)
{
    if (name == nullptr)
        pelmar_raise_exception(pelmar_get_exception_argument_null("name"));
    if (value == nullptr)
        pelmar_raise_exception(pelmar_get_exception_argument_null("value"));
    static pelmar::InternalCall<uint8_t(intptr_t, PelmarString*, PelmarString*)> s_Set(
        "ZeltoEngine.Networking.ZeltoWebRequest::SetRequestHeaderInternal(System.IntPtr,System.String,System.String)");
    // The engine answers 0 when it refuses the field, and the script gets an exception instead of
    // a header that is silently missing.
    if (!s_Set(Handle(this), name, value))
        pelmar::Throw("ArgumentException", "Cannot set a request header that is not a valid HTTP field.");
}

void ZeltoWebRequest::SetTimeout(int32_t seconds)
{
    static pelmar::InternalCall<void(intptr_t, int32_t)> s_Set(
        "ZeltoEngine.Networking.ZeltoWebRequest::SetTimeoutInternal(System.IntPtr,System.Int32)");
    s_Set(Handle(this), seconds);
}

void ZeltoWebRequest::SendWebRequest()
{
    // The one place that turns a disposed request into an exception; the other methods hand the 0
    // handle to the engine.
    if (Handle(this) == 0)
        pelmar::Throw("ObjectDisposedException", "The web request was disposed.");
    static pelmar::InternalCall<void(intptr_t)> s_Begin("ZeltoEngine.Networking.ZeltoWebRequest::BeginWebRequest(System.IntPtr)");
    s_Begin(Handle(this));
}

bool ZeltoWebRequest::IsDone()
{
    static pelmar::InternalCall<uint8_t(intptr_t)> s_Done("ZeltoEngine.Networking.ZeltoWebRequest::IsDoneInternal(System.IntPtr)");
    return s_Done(Handle(this)) != 0;
}

int64_t ZeltoWebRequest::GetResult()
{
    static pelmar::InternalCall<int64_t(intptr_t)> s_Error("ZeltoEngine.Networking.ZeltoWebRequest::GetErrorInternal(System.IntPtr)");
    return s_Error(Handle(this));
}

int64_t ZeltoWebRequest::GetResponseCode()
{
    static pelmar::InternalCall<int64_t(intptr_t)> s_Code(
        "ZeltoEngine.Networking.ZeltoWebRequest::GetResponseCodeInternal(System.IntPtr)");
    return s_Code(Handle(this));
}

PelmarString* ZeltoWebRequest::GetResponseHeader(PelmarString* name)
{
    static pelmar::InternalCall<PelmarString*(intptr_t, PelmarString*)> s_Header(
        "ZeltoEngine.Networking.ZeltoWebRequest::GetResponseHeaderInternal(System.IntPtr,System.String)");
    return s_Header(Handle(this), name);
}

PelmarString* ZeltoWebRequest::GetDownloadedText()
{
    static pelmar::InternalCall<PelmarString*(intptr_t)> s_Text(
        "ZeltoEngine.Networking.ZeltoWebRequest::GetDownloadedTextInternal(System.IntPtr)");
    return s_Text(Handle(this));
}

void ZeltoWebRequest::Dispose()
{
    static pelmar::InternalCall<void(intptr_t)> s_Release("ZeltoEngine.Networking.ZeltoWebRequest::Release(System.IntPtr)");
    // The handle is copied because m_Ptr is cleared before the release. The object thus never
    // holds a handle already given back, and a second Dispose passes 0 instead of the old value.
    const intptr_t handle = Handle(this);
    m_Ptr = IntPtr{};
    s_Release(handle);
}

PelmarString* WebRequestUtils::RedirectTo(PelmarString* baseUri, PelmarString* redirectUri)
{
    static pelmar::InternalCall<PelmarString*(PelmarString*, PelmarString*)> s_Resolve(
        "ZeltoEngineInternal.WebRequestUtils::ResolveLocation(System.String,System.String)");
    PelmarString* next = s_Resolve(baseUri, redirectUri);
    // A null answer becomes an exception, so a caller that gets a result back never has to test it
    // for null.
    if (next == nullptr)
        pelmar::Throw("ArgumentException", "The redirect location is not a valid URI.");
    return next;
}

bool RegisterZeltoWebRequest(pelmar::Registration& registration)
{
    constexpr uint32_t kPublic = PELMAR_METHOD_ATTR_PUBLIC;
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    // Scripts see the quoted names, not the C++ ones. Names starting with get_ and set_ follow the
    // .NET accessor convention, so SetTimeout appears as set_timeout.
    registration.Class<ZeltoWebRequest>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(ZeltoWebRequest, m_Ptr), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&ZeltoWebRequest::Get>("Get", kStatic)
        .Method<&ZeltoWebRequest::Post>("Post", kStatic)
        .Method<&ZeltoWebRequest::SetRequestHeader>("SetRequestHeader", kPublic)
        .Method<&ZeltoWebRequest::SetTimeout>("set_timeout", kPublic)
        .Method<&ZeltoWebRequest::SendWebRequest>("SendWebRequest", kPublic)
        .Method<&ZeltoWebRequest::IsDone>("get_isDone", kPublic)
        .Method<&ZeltoWebRequest::GetResult>("get_result", kPublic)
        .Method<&ZeltoWebRequest::GetResponseCode>("get_responseCode", kPublic)
        .Method<&ZeltoWebRequest::GetResponseHeader>("GetResponseHeader", kPublic)
        .Method<&ZeltoWebRequest::GetDownloadedText>("get_downloadedText", kPublic)
        .Method<&ZeltoWebRequest::Dispose>("Dispose", kPublic);
    // Abstract together with sealed is how .NET metadata describes a static class, one that can be
    // neither created nor derived from.
    registration.Class<WebRequestUtils>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_ABSTRACT | PELMAR_TYPE_ATTR_SEALED)
        .Method<&WebRequestUtils::RedirectTo>("RedirectTo", kStatic);
    return true;
}
} // namespace zeltoengine

// C linkage and default visibility keep the symbol unmangled and exported, so it can be looked up
// by name in the built library. The returned status comes from the registration object.
extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    zeltoengine::RegisterZeltoWebRequest(registration);
    return registration.Result();
}
