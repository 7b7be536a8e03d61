/*
 * Drives the EGL context layer against a real driver, so a machine without a usable EGL
 * surfaceless platform fails these tests rather than skipping them. The fixture creates contexts
 * and clears the calling thread's current one after each test. GL functions are looked up by name
 * at run time and called while a context is current, since GL calls act on the calling thread's
 * context. The thread tests use their own threads and join them before reading results, because
 * which context is current is a per-thread fact.
 */
#include "Platform/EAGL/EAGLContext.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace EAGLContextTestsFile
{

namespace
{
    // F has to match the GL function's real signature, since the cast checks nothing. Resolving
    // needs no current context, but calling the result does.
    template <class F>
    F Resolve(const char* name)
    {
        return reinterpret_cast<F>(eagl::GetProcAddress(name));
    }

    // Leaves the calling thread without a current context whatever a test
    // did, so tests run in any order.
    class EAGLContextTest : public ::testing::Test
    {
    protected:
        // Runs even when an ASSERT left the test body early. By then the body's local contexts are
        // already destroyed.
        void TearDown() override { eagl::Context::SetCurrent(nullptr); }

        // Uses EXPECT because ASSERT returns without a value, which a function returning a pointer
        // cannot do. The test goes on after a failure here, so callers check for null themselves
        // before using the result.
        std::unique_ptr<eagl::Context> MakeContext(eagl::RenderingAPI api, const eagl::Context* share = nullptr)
        {
            std::string error;
            std::unique_ptr<eagl::Context> context = eagl::Context::Create(api, share, &error);
            EXPECT_NE(context, nullptr) << error;
            return context;
        }
    };

    TEST_F(EAGLContextTest, ES3ContextBecomesCurrentWithoutSurfaceAndReportsES3)
    {
        std::unique_ptr<eagl::Context> context = MakeContext(eagl::RenderingAPI::kOpenGLES3);
        ASSERT_NE(context, nullptr);
        // Creating a context must not make it current as a side effect.
        EXPECT_EQ(eagl::Context::GetCurrent(), nullptr);
        std::string error;
        ASSERT_TRUE(eagl::Context::SetCurrent(context.get(), &error)) << error;
        EXPECT_EQ(eagl::Context::GetCurrent(), context.get());

        auto getString = Resolve<const GLubyte* (*)(GLenum)>("glGetString");
        auto getIntegerv = Resolve<void (*)(GLenum, GLint*)>("glGetIntegerv");
        auto getError = Resolve<GLenum (*)()>("glGetError");
        ASSERT_NE(getString, nullptr);
        const char* version = reinterpret_cast<const char*>(getString(GL_VERSION));
        ASSERT_NE(version, nullptr);
        // Twelve characters cover "OpenGL ES 3." up to the dot, so "OpenGL ES 3.0" and "OpenGL ES
        // 3.2" both pass while "OpenGL ES 2.0" fails.
        EXPECT_EQ(std::strncmp(version, "OpenGL ES 3.", 12), 0) << version;
        GLint major = 0;
        getIntegerv(GL_MAJOR_VERSION, &major);
        EXPECT_GE(major, 3);
        // GL_MAJOR_VERSION is a query that ES 2.0 lacks and answers with an error, so a clean
        // error state also confirms an ES 3 context.
        EXPECT_EQ(getError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    TEST_F(EAGLContextTest, ComputeSwitchGivesAtLeastES31)
    {
        std::unique_ptr<eagl::Context> context = MakeContext(eagl::RenderingAPI::kOpenGLES31Compute);
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(eagl::Context::SetCurrent(context.get()));
        GLint major = 0, minor = 0;
        auto getIntegerv = Resolve<void (*)(GLenum, GLint*)>("glGetIntegerv");
        getIntegerv(GL_MAJOR_VERSION, &major);
        getIntegerv(GL_MINOR_VERSION, &minor);
        // Joins the two numbers for one comparison: 3.1 gives 31 and 3.2 gives 32, which pass,
        // while 3.0 gives 30 and fails. A lower bound is used because the driver may return a
        // later compatible version.
        EXPECT_GE(major * 10 + minor, 31);
    }

    TEST_F(EAGLContextTest, RequestedVersions)
    {
        struct Row { eagl::RenderingAPI api; int32_t major, minor; };
        const Row rows[] = {{eagl::RenderingAPI::kOpenGLES2, 2, 0},
                            {eagl::RenderingAPI::kOpenGLES3, 3, 0},
                            {eagl::RenderingAPI::kOpenGLES31Compute, 3, 1}};
        for (const Row& row : rows)
        {
            // Starts from a value no row expects, so an output that is left unwritten fails the
            // comparison.
            int32_t major = -1, minor = -1;
            eagl::GetRequestedVersion(row.api, &major, &minor);
            EXPECT_EQ(major, row.major);
            EXPECT_EQ(minor, row.minor);
        }
    }

    TEST_F(EAGLContextTest, UnknownAPIFailsWithReason)
    {
        std::string error;
        // 7 matches no enumerator, but the enum has a fixed int32_t base, so the cast is well
        // defined and the number reaches the error text intact.
        EXPECT_EQ(eagl::Context::Create(static_cast<eagl::RenderingAPI>(7), nullptr, &error), nullptr);
        EXPECT_NE(error.find("unknown OpenGL ES rendering API 7"), std::string::npos) << error;
        // A null error pointer is allowed.
        EXPECT_EQ(eagl::Context::Create(static_cast<eagl::RenderingAPI>(7), nullptr, nullptr), nullptr);
    }

    // Three contexts: two in one sharegroup and a third on its own as the control, which shows
    // that a texture is visible through sharing and not simply everywhere.
    TEST_F(EAGLContextTest, SharedContextSeesTheOtherContextsObjects)
    {
        std::unique_ptr<eagl::Context> first = MakeContext(eagl::RenderingAPI::kOpenGLES3);
        std::unique_ptr<eagl::Context> shared = MakeContext(eagl::RenderingAPI::kOpenGLES3, first.get());
        std::unique_ptr<eagl::Context> alone = MakeContext(eagl::RenderingAPI::kOpenGLES3);
        ASSERT_TRUE(first && shared && alone);
        // Comparing the shared pointers compares addresses, which is what identifies a sharegroup.
        EXPECT_EQ(first->GetSharegroup(), shared->GetSharegroup());
        EXPECT_NE(first->GetSharegroup(), alone->GetSharegroup());

        auto genTextures = Resolve<void (*)(GLsizei, GLuint*)>("glGenTextures");
        auto bindTexture = Resolve<void (*)(GLenum, GLuint)>("glBindTexture");
        auto isTexture = Resolve<GLboolean (*)(GLuint)>("glIsTexture");
        auto deleteTextures = Resolve<void (*)(GLsizei, const GLuint*)>("glDeleteTextures");

        ASSERT_TRUE(eagl::Context::SetCurrent(first.get()));
        GLuint texture = 0;
        genTextures(1, &texture);
        bindTexture(GL_TEXTURE_2D, texture); // a name becomes an object once bound
        ASSERT_TRUE(isTexture(texture));

        ASSERT_TRUE(eagl::Context::SetCurrent(shared.get()));
        EXPECT_TRUE(isTexture(texture));
        ASSERT_TRUE(eagl::Context::SetCurrent(alone.get()));
        // The lone context has made no textures, so the same number names nothing there.
        EXPECT_FALSE(isTexture(texture));

        // The texture has to be deleted from a context of its own sharegroup. With the lone
        // context still current, GL would silently ignore the unknown name.
        ASSERT_TRUE(eagl::Context::SetCurrent(first.get()));
        deleteTextures(1, &texture);
    }

    TEST_F(EAGLContextTest, CurrentContextIsPerThreadAndExclusive)
    {
        std::unique_ptr<eagl::Context> context = MakeContext(eagl::RenderingAPI::kOpenGLES3);
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(eagl::Context::SetCurrent(context.get()));

        // Both results start at the opposite of what is expected, so they pass only if the thread
        // really wrote them.
        eagl::Context* seenOnOtherThread = context.get();
        bool otherThreadCouldTakeIt = true;
        std::string otherThreadError;
        std::thread other([&] {
            seenOnOtherThread = eagl::Context::GetCurrent();
            otherThreadCouldTakeIt = eagl::Context::SetCurrent(context.get(), &otherThreadError);
            // Affects only this thread; the test thread keeps its context.
            eagl::Context::SetCurrent(nullptr);
        });
        // The join makes the thread's writes visible here and keeps the captured locals alive
        // while it runs.
        other.join();
        EXPECT_EQ(seenOnOtherThread, nullptr);
        EXPECT_FALSE(otherThreadCouldTakeIt);
        // The reason names the EGL call that refused.
        EXPECT_NE(otherThreadError.find("eglMakeCurrent"), std::string::npos) << otherThreadError;

        // Handing over: release here, take it there.
        ASSERT_TRUE(eagl::Context::SetCurrent(nullptr));
        bool taken = false;
        std::thread taker([&] {
            taken = eagl::Context::SetCurrent(context.get());
            // Releases the context before the thread ends, so the test thread can later destroy it
            // while it is current nowhere.
            eagl::Context::SetCurrent(nullptr);
        });
        taker.join();
        EXPECT_TRUE(taken);
    }

    TEST_F(EAGLContextTest, DestroyingTheCurrentContextReleasesIt)
    {
        std::unique_ptr<eagl::Context> context = MakeContext(eagl::RenderingAPI::kOpenGLES3);
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(eagl::Context::SetCurrent(context.get()));
        // Destroys the context while it is current. The destructor has to release it first, or
        // GetCurrent would go on returning a dangling pointer.
        context.reset();
        EXPECT_EQ(eagl::Context::GetCurrent(), nullptr);
        // A second context shows that the thread is still usable after the release.
        std::unique_ptr<eagl::Context> next = MakeContext(eagl::RenderingAPI::kOpenGLES3);
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(eagl::Context::SetCurrent(next.get()));
    }

    TEST_F(EAGLContextTest, ProcAddressOfNullNameIsNull)
    {
        EXPECT_EQ(eagl::GetProcAddress(nullptr), nullptr);
        EXPECT_NE(eagl::GetProcAddress("glGetString"), nullptr);
    }

    // A scope on a shared context puts back the thread's context after it;
    // a scope EGL refuses (the context is current elsewhere) leaves the
    // thread's context as it was.
    TEST_F(EAGLContextTest, ScopedCurrentPutsBackWhatWasCurrent)
    {
        std::unique_ptr<eagl::Context> main = MakeContext(eagl::RenderingAPI::kOpenGLES3);
        ASSERT_NE(main, nullptr);
        std::unique_ptr<eagl::Context> shared = MakeContext(eagl::RenderingAPI::kOpenGLES3, main.get());
        ASSERT_NE(shared, nullptr);
        ASSERT_TRUE(eagl::Context::SetCurrent(main.get()));
        {
            // The inner block ends the scope's life, so its destructor has put the main context
            // back before the next check.
            eagl::ScopedCurrent scope(shared.get());
            EXPECT_TRUE(scope.IsCurrent());
            EXPECT_EQ(eagl::Context::GetCurrent(), shared.get());
        }
        EXPECT_EQ(eagl::Context::GetCurrent(), main.get());

        // Without a context before, none after.
        ASSERT_TRUE(eagl::Context::SetCurrent(nullptr));
        {
            eagl::ScopedCurrent scope(shared.get());
            EXPECT_TRUE(scope.IsCurrent());
        }
        EXPECT_EQ(eagl::Context::GetCurrent(), nullptr);

        // Refused: the shared context is held by another thread.
        ASSERT_TRUE(eagl::Context::SetCurrent(main.get()));
        // Three threads take part: the test thread keeps main, holder keeps shared, and other
        // tries to take shared. An ASSERT in here leaves only the lambda, not the test.
        std::thread holder([&] {
            ASSERT_TRUE(eagl::Context::SetCurrent(shared.get()));
            std::string error;
            bool refused = false;
            std::thread other([&] {
                // The refused scope restores nothing when it ends, since it changed nothing.
                eagl::ScopedCurrent scope(shared.get(), &error);
                refused = !scope.IsCurrent();
            });
            // Joined before holder lets go, so shared is still held during the attempt.
            other.join();
            EXPECT_TRUE(refused) << error;
            eagl::Context::SetCurrent(nullptr);
        });
        holder.join();
        EXPECT_EQ(eagl::Context::GetCurrent(), main.get());
    }
}
} // namespace EAGLContextTestsFile
