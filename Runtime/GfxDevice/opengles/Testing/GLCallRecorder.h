#pragma once
// A counting wrapper of the gateway's entry-point table, for tests and
// benchmarks: while a recorder lives, every entry point of the table goes
// through a small function that counts the call (and, when asked, logs it
// with its arguments) and then calls the driver's function. So a test can
// see exactly which GL calls a sequence of gateway operations made, and a
// benchmark can report how many calls the state cache saved.
//
// Installing swaps the table's pointers; the destructor puts the driver's
// back. Entry points the table does not have (null) stay null. One recorder
// is active at a time (the wrappers are plain functions); the gateway must
// outlive it. Main thread (the thread that owns the context) only.
#include "Runtime/GfxDevice/opengles/ApiGLES.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gles
{
    // One value per entry point of the table, in the table's order.
    enum class Entry : int32_t
    {
#define GLES_CORE(name, es, gl) name,
#define GLES_EXTRA(name, es, gl) name,
#include "Runtime/GfxDevice/opengles/EntryPointList.def"
#undef GLES_CORE
#undef GLES_EXTRA
        kCount
    };
}

class GLCallRecorder
{
public:
    // One logged call: which entry point and its arguments, each widened to
    // 64 bits (integers sign-extended, pointers as addresses, floating-point
    // values as the bits of a double).
    struct Call
    {
        static constexpr int kMaxArgs = 16;
        gles::Entry entry = gles::Entry::kCount;
        int32_t argCount = 0;
        uint64_t args[kMaxArgs] = {};

        int64_t Int(int32_t i) const { return static_cast<int64_t>(args[i]); }
        uint32_t Uint(int32_t i) const { return static_cast<uint32_t>(args[i]); }
        double Float(int32_t i) const;
        const void* Pointer(int32_t i) const { return reinterpret_cast<const void*>(static_cast<uintptr_t>(args[i])); }
        std::string ToString() const;
    };

    explicit GLCallRecorder(ApiGLES& api);
    ~GLCallRecorder();
    GLCallRecorder(const GLCallRecorder&) = delete;
    GLCallRecorder& operator=(const GLCallRecorder&) = delete;

    uint64_t Count(gles::Entry entry) const;
    // By GL name; 0 for a name the table does not have.
    uint64_t Count(const char* name) const;
    // Every call since the last Reset.
    uint64_t Total() const;
    // Calls other than queries (glGet*, glIs*, glCheckFramebufferStatus):
    // what reaches the driver's command stream.
    uint64_t TotalCommands() const;
    // Zeroes the counts and empties the log.
    void Reset();

    // Logging with arguments is off by default (it costs an append per call).
    void SetLogging(bool enabled) { m_Logging = enabled; }
    const std::vector<Call>& GetCalls() const { return m_Calls; }
    // The logged calls of one entry point, in order.
    std::vector<Call> CallsOf(gles::Entry entry) const;
    // The non-zero counts, "glBindBuffer=2 glDrawArrays=1", in table order.
    std::string Summary() const;

    static const char* GetName(gles::Entry entry);

    // Used by the wrappers.
    static GLCallRecorder* GetActive();
    void OnCall(gles::Entry entry) { ++m_Counts[static_cast<int32_t>(entry)]; }
    bool IsLogging() const { return m_Logging; }
    void Log(const Call& call) { m_Calls.push_back(call); }
    void* GetOriginal(int32_t entry) const { return m_Originals[entry]; }

private:
    template <int I, class F>
    void Install(F& slot);
    template <int I, class F>
    void Uninstall(F& slot);

    ApiGLES& m_Api;
    bool m_Logging = false;
    uint64_t m_Counts[static_cast<int32_t>(gles::Entry::kCount)] = {};
    void* m_Originals[static_cast<int32_t>(gles::Entry::kCount)] = {};
    std::vector<Call> m_Calls;
};
