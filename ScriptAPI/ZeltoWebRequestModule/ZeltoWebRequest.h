// The web request module's script assembly,
// "ZeltoEngine.ZeltoWebRequestModule.dll":
// - ZeltoEngine.Networking.ZeltoWebRequest, a script's web request: made
//   with Get or Post, given headers and a time-out, sent once with
//   SendWebRequest; isDone, result (a web error code, 0 for none),
//   responseCode, GetResponseHeader and downloadedText read the outcome.
//   Dispose gives the engine's request back (a request not disposed keeps
//   it); a disposed request reads as done and empty.
// - ZeltoEngineInternal.WebRequestUtils.RedirectTo, which the engine calls
//   to turn a redirect's Location into the next URL; it throws
//   ArgumentException for a Location that makes no URL.
// The engine does the work behind internal calls
// ("ZeltoEngine.Networking.ZeltoWebRequest::Create(System.String,System.Int32)"
// and the others in ZeltoWebRequest.cpp), resolved on first use.
//
// Threads: any thread attached to the script runtime; one request is used
// by one thread at a time.
#pragma once

#include "Platform/Pelmar/Authoring/ScriptClass.h"

namespace zeltoengine
{
using pelmar::IntPtr;

struct ZeltoWebRequest
{
    static constexpr const char* kScriptName = "ZeltoEngine.Networking.ZeltoWebRequest";
    PelmarObject header;
    IntPtr m_Ptr;

    static ZeltoWebRequest* Get(PelmarString* url);
    static ZeltoWebRequest* Post(PelmarString* url, PelmarString* body);
    void SetRequestHeader(PelmarString* name, PelmarString* value);
    void SetTimeout(int32_t seconds);
    void SendWebRequest();
    bool IsDone();
    int64_t GetResult();
    int64_t GetResponseCode();
    PelmarString* GetResponseHeader(PelmarString* name);
    PelmarString* GetDownloadedText();
    void Dispose();
};

struct WebRequestUtils
{
    static constexpr const char* kScriptName = "ZeltoEngineInternal.WebRequestUtils";
    PelmarObject header;
    static PelmarString* RedirectTo(PelmarString* baseUri, PelmarString* redirectUri);
};

bool RegisterZeltoWebRequest(pelmar::Registration& registration);
} // namespace zeltoengine
