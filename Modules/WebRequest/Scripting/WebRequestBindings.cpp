/*
 * Turns flat calls from script into calls on a native request, whose address travels to script and
 * back as an integer handle. Create returns that handle with a buffering download handler already
 * installed, the setters fill in the request, and Begin starts it. Script then polls IsDone;
 * status, header and body getters answer 0 or null until it is true. Release ends the handle's
 * life. The calls reach the script runtime through one table, walked once at runtime start.
 */
#include "Modules/WebRequest/Scripting/WebRequestBindings.h"

#include "Modules/WebRequest/Public/ZeltoWebRequest.h"
#include "Platform/URLLoading/HttpMessage.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace
{
    ZeltoWebRequest* Of(intptr_t handle)
    {
        return reinterpret_cast<ZeltoWebRequest*>(handle);
    }
    // A null script string becomes an empty one. The result is built from a C string, so text ends
    // at its first NUL character.
    std::string Text(ScriptingStringPtr s)
    {
        return s != nullptr ? std::string(scripting_cpp_string_for(s).c_str()) : std::string();
    }

    // The method code is held to 0 to 3: 2 stays PUT, while -1, 7 and the custom code 4 become
    // GET, since this call takes no method text.
    intptr_t WebRequest_Create(ScriptingStringPtr url, int32_t method)
    {
        ZeltoWebRequest* request = ZeltoWebRequest::Create();
        request->SetURL(Text(url));
        request->SetMethod(method >= kHttpVerbGET && method <= kHttpVerbHEAD ? method : kHttpVerbGET);
        // WebRequest_GetDownloadedText casts the handler back to this type without a check, so
        // both must change together.
        request->SetDownloadHandler(ZELTO_NEW(DownloadHandlerBuffer, kMemWebRequest)());
        return reinterpret_cast<intptr_t>(request);
    }
    uint8_t WebRequest_SetRequestHeader(intptr_t handle, ScriptingStringPtr name, ScriptingStringPtr value)
    {
        return handle != 0 && name != nullptr && value != nullptr && Of(handle)->SetRequestHeader(Text(name), Text(value));
    }
    void WebRequest_SetUploadText(intptr_t handle, ScriptingStringPtr text)
    {
        if (handle == 0 || text == nullptr)
            return;
        // An empty but non-null text still installs an upload handler, with a size of zero.
        const std::string body = Text(text);
        Of(handle)->SetUploadHandler(ZELTO_NEW(UploadHandlerRaw, kMemWebRequest)(body.data(), body.size()));
    }
    void WebRequest_SetTimeout(intptr_t handle, int32_t seconds)
    {
        // Negative limits become 0, which the transport reads as no limit: 30 stays 30, -5 becomes
        // 0.
        if (handle != 0)
            Of(handle)->SetTransportSetting(seconds > 0 ? seconds : 0);
    }
    void WebRequest_Begin(intptr_t handle)
    {
        if (handle != 0)
            Of(handle)->Begin();
    }
    uint8_t WebRequest_IsDone(intptr_t handle)
    {
        // A zero handle counts as done, so a script loop that waits on it ends.
        return handle == 0 || Of(handle)->IsDone();
    }
    int64_t WebRequest_GetError(intptr_t handle)
    {
        return handle != 0 ? int64_t(Of(handle)->GetResult()) : int64_t(kWebErrorOK);
    }
    // The last response's status, once the request is done.
    int64_t WebRequest_GetResponseCode(intptr_t handle)
    {
        // The checks run left to right: the responses are looked at after the request is done, and
        // back() needs a non-empty list. After redirects there is one response per exchange, so
        // the last is the final answer.
        if (handle == 0 || !Of(handle)->IsDone() || Of(handle)->GetResponses().empty())
            return 0;
        return Of(handle)->GetResponses().back().GetStatus().GetStatusCode();
    }
    ScriptingStringPtr WebRequest_GetResponseHeader(intptr_t handle, ScriptingStringPtr name)
    {
        if (handle == 0 || name == nullptr || !Of(handle)->IsDone() || Of(handle)->GetResponses().empty())
            return nullptr;
        // Null tells a missing header from one that is present with an empty value.
        const auto value = Of(handle)->GetResponses().back().GetHeaders().Get(Text(name));
        return value ? scripting_string_new(value->c_str()) : nullptr;
    }
    ScriptingStringPtr WebRequest_GetDownloadedText(intptr_t handle)
    {
        if (handle == 0 || !Of(handle)->IsDone())
            return nullptr;
        const auto* buffer = static_cast<const DownloadHandlerBuffer*>(Of(handle)->GetDownloadHandler());
        if (buffer == nullptr)
            return nullptr;
        const dynamic_array<uint8_t>& data = buffer->GetData();
        // The length is passed along because the downloaded bytes need not end with a NUL.
        return scripting_string_new(reinterpret_cast<const char*>(data.data()), uint32_t(data.size()));
    }
    void WebRequest_Release(intptr_t handle)
    {
        // Drops the creator's reference, so script must not use the handle afterwards.
        if (handle != 0)
            Of(handle)->Release();
    }
    // The next URL of a redirect, the way the URL loading layer resolves a
    // Location; null when there is none.
    ScriptingStringPtr WebRequestUtils_ResolveLocation(ScriptingStringPtr url, ScriptingStringPtr location)
    {
        urlloading::ParsedURL base, next;
        if (!urlloading::ParseURL(Text(url), base) || !urlloading::ResolveURL(base, Text(location), next))
            return nullptr;
        return scripting_string_new(next.ToString().c_str());
    }

    struct Entry
    {
        const char* name;
        const void* function;
    };
    // Each name must match the script-side declaration. The cast to a plain pointer drops the
    // signature, so the compiler can't notice a parameter changed on one side alone.
    const Entry kCalls[] = {
        {"ZeltoEngine.Networking.ZeltoWebRequest::Create", reinterpret_cast<const void*>(&WebRequest_Create)},
        {"ZeltoEngine.Networking.ZeltoWebRequest::SetRequestHeaderInternal", reinterpret_cast<const void*>(&WebRequest_SetRequestHeader)},
        {"ZeltoEngine.Networking.ZeltoWebRequest::SetUploadTextInternal", reinterpret_cast<const void*>(&WebRequest_SetUploadText)},
        {"ZeltoEngine.Networking.ZeltoWebRequest::SetTimeoutInternal", reinterpret_cast<const void*>(&WebRequest_SetTimeout)},
        {"ZeltoEngine.Networking.ZeltoWebRequest::BeginWebRequest", reinterpret_cast<const void*>(&WebRequest_Begin)},
        {"ZeltoEngine.Networking.ZeltoWebRequest::IsDoneInternal", reinterpret_cast<const void*>(&WebRequest_IsDone)},
        {"ZeltoEngine.Networking.ZeltoWebRequest::GetErrorInternal", reinterpret_cast<const void*>(&WebRequest_GetError)},
        {"ZeltoEngine.Networking.ZeltoWebRequest::GetResponseCodeInternal", reinterpret_cast<const void*>(&WebRequest_GetResponseCode)},
        {"ZeltoEngine.Networking.ZeltoWebRequest::GetResponseHeaderInternal", reinterpret_cast<const void*>(&WebRequest_GetResponseHeader)},
        {"ZeltoEngine.Networking.ZeltoWebRequest::GetDownloadedTextInternal", reinterpret_cast<const void*>(&WebRequest_GetDownloadedText)},
        {"ZeltoEngine.Networking.ZeltoWebRequest::Release", reinterpret_cast<const void*>(&WebRequest_Release)},
        {"ZeltoEngineInternal.WebRequestUtils::ResolveLocation", reinterpret_cast<const void*>(&WebRequestUtils_ResolveLocation)},
    };

    void RegisterAtStart(void*)
    {
        RegisterWebRequestInternalCalls();
    }
    RegisterRuntimeInitializeAndCleanup s_Registrar(&RegisterAtStart, nullptr);
} // namespace

void RegisterWebRequestInternalCalls()
{
    static std::atomic<bool> registered{false};
    // exchange returns the previous value, so of several racing callers just one sees false and
    // registers.
    if (registered.exchange(true))
        return;
    for (const Entry& entry : kCalls)
        scripting_add_internal_call(entry.name, entry.function);
}
