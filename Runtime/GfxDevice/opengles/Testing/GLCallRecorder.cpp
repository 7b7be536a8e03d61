/*
 * Counts and optionally logs the GL calls made through an ApiGLES by swapping its function
 * pointers for wrappers. The constructor saves each pointer and installs a Thunk, which reports to
 * the active recorder and then calls the saved function; the destructor puts the pointers back.
 * The entry-point list is expanded for the names, the installation and the removal, so all three
 * cover the same functions. The ApiGLES must outlive the recorder.
 */
#include "Runtime/GfxDevice/opengles/Testing/GLCallRecorder.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace
{
    // The thunks are static functions without an object, so they find their recorder here.
    GLCallRecorder* s_Active = nullptr;

    const char* const kNames[] = {
#define GLES_CORE(name, es, gl) #name,
#define GLES_EXTRA(name, es, gl) #name,
#include "Runtime/GfxDevice/opengles/EntryPointList.def"
#undef GLES_CORE
#undef GLES_EXTRA
    };
    // Names are looked up by entry value, so the list and gles::Entry must agree in order; this
    // checks only that their lengths match.
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(gles::Entry::kCount));

    template <class T>
    uint64_t Widen(T value)
    {
        if constexpr (std::is_floating_point_v<T>)
        {
            // Floats are stored as the bits of a double, so Call::Float reads both GL float and
            // double arguments the same way.
            const double wide = static_cast<double>(value);
            uint64_t bits = 0;
            std::memcpy(&bits, &wide, sizeof(bits));
            return bits;
        }
        else if constexpr (std::is_pointer_v<T>)
        {
            return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
        }
        else
        {
            // Signed values are sign-extended: an int of -1 becomes 0xffffffffffffffff, while an
            // unsigned 32-bit 0xffffffff stays 0xffffffff.
            return static_cast<uint64_t>(static_cast<int64_t>(value));
        }
    }

    // The wrapper of entry point I, of the function type F.
    template <int I, class F>
    struct Thunk;

    template <int I, class R, class... A>
    struct Thunk<I, R (*)(A...)>
    {
        static R Call(A... args)
        {
            GLCallRecorder* recorder = GLCallRecorder::GetActive();
            recorder->OnCall(static_cast<gles::Entry>(I));
            if (recorder->IsLogging())
            {
                GLCallRecorder::Call call;
                call.entry = static_cast<gles::Entry>(I);
                // The extra 0 keeps the array from being empty for functions without arguments.
                const uint64_t widened[] = {Widen(args)..., 0};
                call.argCount = static_cast<int32_t>(sizeof...(A));
                // argCount keeps the real number even when arguments past kMaxArgs are dropped, so
                // readers must check both limits.
                for (int32_t i = 0; i < call.argCount && i < GLCallRecorder::Call::kMaxArgs; ++i)
                    call.args[i] = widened[i];
                recorder->Log(call);
            }
            return reinterpret_cast<R (*)(A...)>(recorder->GetOriginal(I))(args...);
        }
    };

    bool IsQuery(const char* name)
    {
        return std::strncmp(name, "glGet", 5) == 0 || std::strncmp(name, "glIs", 4) == 0 ||
               std::strcmp(name, "glCheckFramebufferStatus") == 0 || std::strcmp(name, "glClientWaitSync") == 0;
    }
}

double GLCallRecorder::Call::Float(int32_t i) const
{
    // Meaningful only for an argument that was passed as a floating-point value; an integer's bits
    // would be read as a double.
    double value = 0.0;
    std::memcpy(&value, &args[i], sizeof(value));
    return value;
}

std::string GLCallRecorder::Call::ToString() const
{
    std::string text = GetName(entry);
    text += "(";
    for (int32_t i = 0; i < argCount && i < kMaxArgs; ++i)
    {
        char number[32];
        // Every argument prints as hexadecimal, as in "glBindTexture(0xde1, 0x5)"; floating-point
        // ones show their double bits.
        std::snprintf(number, sizeof(number), i == 0 ? "0x%" PRIx64 : ", 0x%" PRIx64, args[i]);
        text += number;
    }
    text += ")";
    return text;
}

template <int I, class F>
void GLCallRecorder::Install(F& slot)
{
    // A null slot is saved but not wrapped, so code that tests the pointer still sees that the
    // function is absent.
    m_Originals[I] = reinterpret_cast<void*>(slot);
    if (slot != nullptr)
        slot = &Thunk<I, F>::Call;
}

template <int I, class F>
void GLCallRecorder::Uninstall(F& slot)
{
    slot = reinterpret_cast<F>(m_Originals[I]);
}

GLCallRecorder::GLCallRecorder(ApiGLES& api) : m_Api(api)
{
    // Set before the first slot is replaced, because a thunk uses the active recorder without
    // testing it.
    s_Active = this;
#define GLES_CORE(name, es, gl) Install<static_cast<int>(gles::Entry::name)>(api.name);
#define GLES_EXTRA(name, es, gl) Install<static_cast<int>(gles::Entry::name)>(api.name);
#include "Runtime/GfxDevice/opengles/EntryPointList.def"
#undef GLES_CORE
#undef GLES_EXTRA
}

GLCallRecorder::~GLCallRecorder()
{
#define GLES_CORE(name, es, gl) Uninstall<static_cast<int>(gles::Entry::name)>(m_Api.name);
#define GLES_EXTRA(name, es, gl) Uninstall<static_cast<int>(gles::Entry::name)>(m_Api.name);
#include "Runtime/GfxDevice/opengles/EntryPointList.def"
#undef GLES_CORE
#undef GLES_EXTRA
    // Cleared only after the slots are restored, and only if no later recorder has taken over.
    if (s_Active == this)
        s_Active = nullptr;
}

GLCallRecorder* GLCallRecorder::GetActive()
{
    return s_Active;
}

const char* GLCallRecorder::GetName(gles::Entry entry)
{
    const int32_t index = static_cast<int32_t>(entry);
    return index >= 0 && index < static_cast<int32_t>(gles::Entry::kCount) ? kNames[index] : "?";
}

uint64_t GLCallRecorder::Count(gles::Entry entry) const
{
    const int32_t index = static_cast<int32_t>(entry);
    return index >= 0 && index < static_cast<int32_t>(gles::Entry::kCount) ? m_Counts[index] : 0;
}

uint64_t GLCallRecorder::Count(const char* name) const
{
    for (int32_t i = 0; i < static_cast<int32_t>(gles::Entry::kCount); ++i)
        if (std::strcmp(kNames[i], name) == 0)
            return m_Counts[i];
    // An unknown name gives 0, the same as a function that was not called.
    return 0;
}

uint64_t GLCallRecorder::Total() const
{
    uint64_t total = 0;
    for (uint64_t count : m_Counts)
        total += count;
    return total;
}

uint64_t GLCallRecorder::TotalCommands() const
{
    uint64_t total = 0;
    // Leaves out functions that only ask for state or wait, as told by IsQuery from their names.
    for (int32_t i = 0; i < static_cast<int32_t>(gles::Entry::kCount); ++i)
        if (!IsQuery(kNames[i]))
            total += m_Counts[i];
    return total;
}

void GLCallRecorder::Reset()
{
    for (uint64_t& count : m_Counts)
        count = 0;
    m_Calls.clear();
}

std::vector<GLCallRecorder::Call> GLCallRecorder::CallsOf(gles::Entry entry) const
{
    // Finds only calls made while logging was on, so the result can be shorter than Count(entry).
    std::vector<Call> calls;
    for (const Call& call : m_Calls)
        if (call.entry == entry)
            calls.push_back(call);
    return calls;
}

std::string GLCallRecorder::Summary() const
{
    std::string text;
    // Lists functions in entry order, not call order, for example "glClear=1 glDrawArrays=3".
    for (int32_t i = 0; i < static_cast<int32_t>(gles::Entry::kCount); ++i)
    {
        if (m_Counts[i] == 0)
            continue;
        if (!text.empty())
            text += " ";
        text += kNames[i];
        text += "=";
        text += std::to_string(m_Counts[i]);
    }
    return text;
}
