// Web requests made by script code: the script runtime started over a data
// folder holding the web request module's script assembly, its internal
// calls registered as at runtime start, and requests made through
// ZeltoEngine.Networking.ZeltoWebRequest that travel the whole road (core,
// transport, host backend, URL loading, TLS) to a loopback server and back.
// Redirects are resolved by the assembly's WebRequestUtils.RedirectTo.
#include "Modules/WebRequest/Scripting/WebRequestBindings.h"
#include "Modules/WebRequest/Tests/WebRequestTestSupport.h"
#include "Platform/URLLoading/Testing/LoopbackServer.h"
#include "Platform/URLLoading/Testing/TestCertificates.h"
#include "Platform/URLLoading/URLSession.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/Tests/MonoStartupTestFixture.h"

#include <string>

namespace WebRequestScriptTestsFile
{
using urlloadingtest::LoopbackServer;
using urlloadingtest::Response;

class WebRequestScriptTest : public monotest::MonoStartupTest
{
public:
    // Runs once for the suite, before any Boot. copy_file without options fails when the target
    // exists, so the managed folder must not already hold this assembly.
    static void SetUpTestSuite()
    {
        MakeBundle(MONO_TEST_ASSEMBLY);
        std::filesystem::copy_file(WEB_REQUEST_MODULE_ASSEMBLY, Managed() / "ZeltoEngine.ZeltoWebRequestModule.dll");
    }

protected:
    // The order matters: the internal calls are registered before Boot, and the class can be
    // looked up only once Boot has loaded its assembly.
    void SetUp() override
    {
        // Saved by hand because the change has to last from SetUp to TearDown, longer than a local
        // scope object would live.
        m_PreviousTrust = urlloading::GetTrustAnchorsPEM();
        urlloading::SetTrustAnchorsPEM(urlloadingtest::kTestRootPEM);
        MonoStartupTest::SetUp();
        // What the runtime's start does; the test does not start the whole
        // runtime.
        RegisterWebRequestInternalCalls();
        Boot({"ZeltoEngine.dll", "ZeltoEngine.CoreModule.dll", "ZeltoEngine.ZeltoWebRequestModule.dll"}, {1, 2, 2});
        m_Class = m_Manager->GetScriptingClass("ZeltoEngine.ZeltoWebRequestModule.dll", "ZeltoEngine.Networking", "ZeltoWebRequest");
        // Stops the test here, since Get invokes through this class. GoogleTest still runs
        // TearDown, so the trust anchors are restored.
        ASSERT_NE(m_Class, nullptr);
    }
    void TearDown() override
    {
        // The redirect helper's table was built from this runtime.
        CleanupZeltoWebRequestScriptingClasses();
        MonoStartupTest::TearDown();
        urlloading::SetTrustAnchorsPEM(m_PreviousTrust);
    }

    // Calls the static script method Get, hence the invocation on the class and not on an object.
    // A script exception fails the test at this point.
    ScriptingObjectPtr Get(const std::string& url)
    {
        ScriptingInvocation call(m_Class, "Get");
        call.Arguments().AddString(url.c_str());
        ScriptingExceptionPtr exception = nullptr;
        ScriptingObjectPtr request = call.Invoke(&exception);
        EXPECT_EQ(exception, nullptr);
        return request;
    }
    // Invokes a method without arguments and hands back its exception, null on success, leaving
    // the caller to decide whether it matters. The return value is dropped.
    ScriptingExceptionPtr Call(ScriptingObjectPtr request, const char* method)
    {
        ScriptingInvocation call(request, method);
        ScriptingExceptionPtr exception = nullptr;
        call.Invoke(&exception);
        return exception;
    }
    // T has to match what the script getter returns. An exception is not reported here, so tests
    // judge by the value alone.
    template<class T>
    T Read(ScriptingObjectPtr request, const char* getter)
    {
        ScriptingInvocation call(request, getter);
        ScriptingExceptionPtr exception = nullptr;
        return call.Invoke<T>(&exception);
    }
    // Serves plain getters and methods taking one string. A null script string becomes "(null)",
    // which keeps a missing value apart from an empty one in a failure message.
    std::string Text(ScriptingObjectPtr request, const char* getter, const char* argument = nullptr)
    {
        ScriptingInvocation call(request, getter);
        if (argument != nullptr)
            call.Arguments().AddString(argument);
        ScriptingExceptionPtr exception = nullptr;
        ScriptingStringPtr text = call.Invoke<ScriptingStringPtr>(&exception);
        return text != nullptr ? std::string(scripting_cpp_string_for(text).c_str()) : "(null)";
    }
    // Polls isDone through the script property while main thread jobs run, and returns false if 20
    // seconds pass first.
    bool SendAndWait(ScriptingObjectPtr request)
    {
        EXPECT_EQ(Call(request, "SendWebRequest"), nullptr);
        return webrequesttest::WaitPumping([&] { return Read<bool>(request, "get_isDone"); }, 20.0);
    }

    webrequesttest::BackgroundQueueScope m_Queue;
    std::string m_PreviousTrust;
    ScriptingClassPtr m_Class = nullptr;
};

TEST_F(WebRequestScriptTest, AScriptRequestReachesTheServerAndReadsTheAnswer)
{
    LoopbackServer server([](LoopbackServer::Connection& c, const urlloadingtest::ServerRequest& r) {
        c.Write(Response("200 OK", "from " + r.target + " " + r.Field("X-Script"), {"X-Answer: 42"}));
    }, urlloadingtest::kLocalhostCertPEM, urlloadingtest::kServerKeyPEM);
    ScriptingObjectPtr request = Get(server.URL("/script", "localhost"));
    ASSERT_NE(request, nullptr);
    {
        // Invoked directly because the method takes two strings, which the fixture's helpers do
        // not cover.
        ScriptingInvocation set(request, "SetRequestHeader");
        set.Arguments().AddString("X-Script");
        set.Arguments().AddString("yes");
        ScriptingExceptionPtr exception = nullptr;
        set.Invoke(&exception);
        EXPECT_EQ(exception, nullptr);
    }
    ASSERT_TRUE(SendAndWait(request));
    EXPECT_EQ(Read<int64_t>(request, "get_result"), 0);
    EXPECT_EQ(Read<int64_t>(request, "get_responseCode"), 200);
    EXPECT_EQ(Text(request, "get_downloadedText"), "from /script yes");
    // The server sent "X-Answer", so finding it as "x-answer" shows that the lookup ignores case.
    EXPECT_EQ(Text(request, "GetResponseHeader", "x-answer"), "42");
    EXPECT_EQ(Call(request, "Dispose"), nullptr);
    // The script object must still answer after Dispose, and must still report that it is done.
    EXPECT_TRUE(Read<bool>(request, "get_isDone"));
}

TEST_F(WebRequestScriptTest, RedirectsAreResolvedByTheScriptHelper)
{
    LoopbackServer server([](LoopbackServer::Connection& c, const urlloadingtest::ServerRequest& r) {
        // Relative to /a/start, "../b/end?x=1" leaves /a/ for the root and gives /b/end?x=1. Any
        // other result falls into the last branch and gets the malformed Location.
        if (r.target == "/a/start")
            c.Write(Response("302 Found", "", {"Location: ../b/end?x=1"}));
        else if (r.target == "/b/end?x=1")
            c.Write(Response("200 OK", "arrived"));
        else
            c.Write(Response("302 Found", "", {"Location: http://[broken"}));
    }, urlloadingtest::kLocalhostCertPEM, urlloadingtest::kServerKeyPEM);
    ScriptingObjectPtr request = Get(server.URL("/a/start", "localhost"));
    ASSERT_TRUE(SendAndWait(request));
    EXPECT_EQ(Read<int64_t>(request, "get_result"), 0);
    EXPECT_EQ(Text(request, "get_downloadedText"), "arrived");
    Call(request, "Dispose");

    // A Location the helper refuses: it throws, the engine logs it and the
    // request ends with an error instead of going anywhere.
    ScriptingObjectPtr broken = Get(server.URL("/other", "localhost"));
    // The wait must succeed here too: a refused redirect has to finish the request, not leave it
    // pending.
    ASSERT_TRUE(SendAndWait(broken));
    EXPECT_GT(Read<int64_t>(broken, "get_result"), 1);
    EXPECT_EQ(CountLines("ZeltoWebRequest redirect failed: "), 1);
    // The helper's own exception, so the script method did the resolving.
    EXPECT_EQ(CountLines("The redirect location is not a valid URI."), 1);
    Call(broken, "Dispose");
}

TEST_F(WebRequestScriptTest, AHeaderThatCouldAddLinesIsRefusedWithAnException)
{
    // The request is never sent, so nothing needs to listen at this address.
    ScriptingObjectPtr request = Get("https://localhost:1/");
    ScriptingInvocation set(request, "SetRequestHeader");
    set.Arguments().AddString("X-A");
    // Written out as is, the line break would end the X-A line and make "Evil: yes" a header of
    // its own.
    set.Arguments().AddString("1\r\nEvil: yes");
    // The exception is expected, so it is kept out of the log and checked through the out
    // parameter.
    set.SetLogException(false);
    ScriptingExceptionPtr exception = nullptr;
    set.Invoke(&exception);
    EXPECT_NE(exception, nullptr);
    Call(request, "Dispose");
}
} // namespace WebRequestScriptTestsFile
