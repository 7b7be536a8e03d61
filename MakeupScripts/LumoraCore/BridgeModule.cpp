/*
 * Joins script code to a native library through its SWIG-style C exports. A stub in LumoraCoreNexo
 * makes sure the module has started, turns its arguments into plain C values, calls the export of
 * its own name with the prefix Tethra_ and converts the result. Starting the module hands native
 * code callbacks for reporting errors and making strings. A reported error is parked per thread in
 * SWIGPendingException; the stubs do not look at it, so their caller has to check once the call
 * has returned. RegisterBridgeModule must come first, because the callbacks are looked up by their
 * registered names.
 */
#include "MakeupScripts/LumoraCore/BridgeModule.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace lumora
{
namespace
{
// Turns a null address into an empty string, so that building a std::string or calling strdup on
// the result is well defined. The text is borrowed from the native caller and not copied here.
const char* Text(IntPtr text)
{
    const char* native = reinterpret_cast<const char*>(text);
    return native ? native : "";
}

// The script error of a core class; the base system error when the core
// library has no such class.
PelmarObject* NewError(const char* nameSpace, const char* name, const std::string& message)
{
    PelmarImage* corlib = pelmar_get_corlib();
    // Name space and class name are replaced together because the lookup uses the pair. With the
    // name alone changed, a missing System.IO.IOException would turn into
    // System.IO.SystemException, which does not exist either.
    if (!pelmar_class_from_name(corlib, nameSpace, name))
    {
        nameSpace = "System";
        name = "SystemException";
    }
    PelmarObject* error = pelmar_exception_from_name_msg(corlib, nameSpace, name, message.c_str());
    if (!error)
        pelmar::Throw("OutOfMemoryException", "Out of memory.");
    return error;
}

// Reads an object field by name, for classes whose layout is not declared in this code. Null can
// mean that the field holds null or that the class has no such field, so callers treat both alike.
PelmarObject* ReferenceField(PelmarObject* obj, const char* name)
{
    PelmarField* field = pelmar_class_get_field_from_name(pelmar_object_get_class(obj), name);
    if (!field)
        return nullptr;
    PelmarObject* value;
    // The field offset counts from the start of the object, so it is added to the object's own
    // address in bytes. memcpy reads the reference without treating the object as some C++ type.
    std::memcpy(&value, reinterpret_cast<char*>(obj) + pelmar_field_get_offset(field), sizeof(value));
    return value;
}

// Does nothing when the class has no such field: the error is then still reported, without that
// detail. The write goes through StoreReference, as the other writes of references into objects
// and statics do here.
void SetReferenceField(PelmarObject* obj, const char* name, PelmarObject* value)
{
    if (PelmarField* field = pelmar_class_get_field_from_name(pelmar_object_get_class(obj), name))
        pelmar::StoreReference(obj, reinterpret_cast<char*>(obj) + pelmar_field_get_offset(field), value);
}

// Takes the message from the field and not through the script property, so no script code runs
// while an error is being put together. A missing or null message gives an empty string.
std::string MessageOf(PelmarObject* error)
{
    auto* message = reinterpret_cast<PelmarString*>(ReferenceField(error, "_message"));
    return message ? pelmar::ToUtf8(message) : std::string();
}

// One key for the whole process, made on first use, with a separate value for each thread. An
// error reported on one thread is therefore not seen on another.
const pelmar::ThreadStatic<PelmarObject*>& PendingSlot()
{
    static const pelmar::ThreadStatic<PelmarObject*> slot;
    return slot;
}

// The script object that guards the count of pending errors, made on first use without a lock. Two
// threads may both create one, but the exchange stores just the first.
PelmarObject* ExceptionsLock()
{
    auto& statics = pelmar::Statics<SWIGPendingException>();
    // Acquire order makes sure that a thread which sees the pointer also sees the finished object
    // behind it.
    PelmarObject* lock = __atomic_load_n(&statics.exceptionsLock, __ATOMIC_ACQUIRE);
    if (lock)
        return lock;
    PelmarObject* fresh = pelmar_object_new(pelmar::ClassOf<PelmarObject*>());
    if (!fresh)
        pelmar::Throw("OutOfMemoryException", "Out of memory.");
    PelmarObject* previous = pelmar::CompareExchangeReference(nullptr, &statics.exceptionsLock, fresh, nullptr);
    // The exchange returns what was there before. Null means the new object was stored; otherwise
    // another thread was first, and its object must be used, or two threads would lock different
    // objects.
    return previous ? previous : fresh;
}

// Changes the number of errors pending over all threads. Writers take the lock, while Pending
// reads without it, so the change is atomic and has release order to pair with the acquire load
// there.
void AddPending(int32_t delta)
{
    pelmar::MonitorLock lock(ExceptionsLock());
    __atomic_add_fetch(&pelmar::Statics<SWIGPendingException>().numExceptionsPending, delta, __ATOMIC_RELEASE);
}

// A general error: what was pending on this thread travels inside it.
void SetGeneral(const char* nameSpace, const char* name, IntPtr message)
{
    // The new error is built before the earlier one is taken out, so if building it throws, the
    // earlier one is still pending.
    PelmarObject* error = NewError(nameSpace, name, Text(message));
    // Retrieve empties the slot. Without that, Set would find it occupied and raise its fatal
    // error instead of storing this one. The count goes down by one and up by one, so it ends
    // where it was.
    if (PelmarObject* earlier = SWIGPendingException::Retrieve())
        SetReferenceField(error, "_innerException", earlier);
    SWIGPendingException::Set(error);
}

// An argument error: what was pending on this thread is appended to the
// message, and the parameter name is kept.
void SetArgument(const char* name, IntPtr message, IntPtr paramName)
{
    // Copied into a std::string because the text may grow. If "lost" is pending when "bad"
    // arrives, the message becomes "bad (after an earlier native error: lost)".
    std::string text = Text(message);
    if (PelmarObject* earlier = SWIGPendingException::Retrieve())
        text += " (after an earlier native error: " + MessageOf(earlier) + ")";
    // Unlike in SetGeneral, the earlier error has to be taken out first, since its message is part
    // of the text this error is made from.
    PelmarObject* error = NewError("System", name, text);
    // A zero address means that no parameter was named, and the field is left as the runtime made
    // it. An empty name is still stored, as an empty string.
    if (paramName != IntPtr{})
        SetReferenceField(error, "_paramName", &pelmar::NewString(Text(paramName))->object);
    SWIGPendingException::Set(error);
}

// Finds a registered callback by name and parameter count. A name that does not match the
// registration ends here as MissingMethodException carrying that name, before a delegate is made
// from a null method.
PelmarMethod* HelperMethod(PelmarClass* klass, const char* name, int paramCount)
{
    PelmarMethod* method = pelmar_class_get_method_from_name(klass, name, paramCount);
    if (!method)
        pelmar::Throw("MissingMethodException", name);
    return method;
}
} // namespace

// ---- SWIGPendingException ----

void SWIGPendingException::Set(PelmarObject* error)
{
    // An error still in the slot means some caller made a native call and did not check
    // afterwards. Both errors are reported: the earlier by its message, the new one as the inner
    // exception. SetGeneral and SetArgument empty the slot before they call Set, so this branch is
    // for other callers, such as script code using the registered method.
    if (PelmarObject* earlier = PendingSlot().Get())
    {
        PelmarObject* fatal =
            NewError("System", "ApplicationException",
                     "A native error was left pending and never raised (" + MessageOf(earlier) +
                         "); the error that arrived after it is carried inside");
        SetReferenceField(fatal, "_innerException", error);
        pelmar_raise_exception(fatal);
    }
    // The slot belongs to this thread and the count to all of them. Another thread that sees the
    // higher count still looks into its own slot and finds nothing there.
    PendingSlot().Set(error);
    AddPending(1);
}

// Tells whether this thread has an error waiting. The shared count is a quick first test that
// spares the thread-local lookup in the usual case of no error anywhere. With one error on thread
// A the count is 1, so thread B goes on to its own slot, finds it empty and answers false.
bool SWIGPendingException::Pending()
{
    if (__atomic_load_n(&pelmar::Statics<SWIGPendingException>().numExceptionsPending, __ATOMIC_ACQUIRE) <= 0)
        return false;
    return PendingSlot().Get() != nullptr;
}

// Hands the error to the caller and forgets it: the slot is cleared and the count lowered, so a
// second call returns null. The caller must raise the error or store it again, or it is lost.
PelmarObject* SWIGPendingException::Retrieve()
{
    if (!Pending())
        return nullptr;
    PelmarObject* error = PendingSlot().Get();
    PendingSlot().Set(nullptr);
    AddPending(-1);
    return error;
}

// For C++ callers, to be used right after a native call. The slot is already empty when the error
// is raised, so code that catches it can make native calls again without meeting the same error
// twice.
void SWIGPendingException::RaiseIfPending()
{
    if (PelmarObject* error = Retrieve())
        pelmar_raise_exception(error);
}

// ---- SWIGExceptionHelper ----

void SWIGExceptionHelper::SetPendingApplicationException(IntPtr message)
{
    SetGeneral("System", "ApplicationException", message);
}
void SWIGExceptionHelper::SetPendingArithmeticException(IntPtr message)
{
    SetGeneral("System", "ArithmeticException", message);
}
void SWIGExceptionHelper::SetPendingDivideByZeroException(IntPtr message)
{
    SetGeneral("System", "DivideByZeroException", message);
}
void SWIGExceptionHelper::SetPendingIndexOutOfRangeException(IntPtr message)
{
    SetGeneral("System", "IndexOutOfRangeException", message);
}
void SWIGExceptionHelper::SetPendingInvalidCastException(IntPtr message)
{
    SetGeneral("System", "InvalidCastException", message);
}
void SWIGExceptionHelper::SetPendingInvalidOperationException(IntPtr message)
{
    SetGeneral("System", "InvalidOperationException", message);
}
// The one handler whose class lives outside the System name space. NewError falls back to
// System.SystemException when the core library does not have it.
void SWIGExceptionHelper::SetPendingIOException(IntPtr message)
{
    SetGeneral("System.IO", "IOException", message);
}
void SWIGExceptionHelper::SetPendingNullReferenceException(IntPtr message)
{
    SetGeneral("System", "NullReferenceException", message);
}
void SWIGExceptionHelper::SetPendingOutOfMemoryException(IntPtr message)
{
    SetGeneral("System", "OutOfMemoryException", message);
}
void SWIGExceptionHelper::SetPendingOverflowException(IntPtr message)
{
    SetGeneral("System", "OverflowException", message);
}
void SWIGExceptionHelper::SetPendingSystemException(IntPtr message)
{
    SetGeneral("System", "SystemException", message);
}
// The argument handlers take a second text, the parameter's name. An error already pending is
// worked into the message here, where the general handlers attach it as the inner exception.
void SWIGExceptionHelper::SetPendingArgumentException(IntPtr message, IntPtr paramName)
{
    SetArgument("ArgumentException", message, paramName);
}
// Message first, parameter name second, for all three argument handlers. The .NET constructors of
// ArgumentNullException and ArgumentOutOfRangeException take the two the other way round, so mind
// the order when comparing.
void SWIGExceptionHelper::SetPendingArgumentNullException(IntPtr message, IntPtr paramName)
{
    SetArgument("ArgumentNullException", message, paramName);
}
void SWIGExceptionHelper::SetPendingArgumentOutOfRangeException(IntPtr message, IntPtr paramName)
{
    SetArgument("ArgumentOutOfRangeException", message, paramName);
}

namespace
{
// Names of the one-text handlers, in the order in which the native registration function takes
// them. The callbacks all have the same C++ type, so the compiler cannot notice two swapped
// entries; native code would then report one kind of error as another. Each name must also match a
// NativeCallable registration letter for letter.
constexpr const char* kGeneralHandlers[] = {
    "SetPendingApplicationException",      "SetPendingArithmeticException",
    "SetPendingDivideByZeroException",     "SetPendingIndexOutOfRangeException",
    "SetPendingInvalidCastException",      "SetPendingInvalidOperationException",
    "SetPendingIOException",               "SetPendingNullReferenceException",
    "SetPendingOutOfMemoryException",      "SetPendingOverflowException",
    "SetPendingSystemException"};
// The same rule of order and spelling holds for these three, which go to the second registration
// function.
constexpr const char* kArgumentHandlers[] = {"SetPendingArgumentException", "SetPendingArgumentNullException",
                                             "SetPendingArgumentOutOfRangeException"};
// 11 names, which must equal the number of GeneralCallback parameters below and of the values
// general[0] to general[10] passed in New.
constexpr size_t kGeneralCount = std::size(kGeneralHandlers);
constexpr size_t kArgumentCount = std::size(kArgumentHandlers);

using GeneralCallback = void (*)(const char*);
using ArgumentCallback = void (*)(const char*, const char*);
using StringCallback = char* (*)(const char*);

// The signature is stated here by hand and the export is found by its name, so nothing compares
// the two. A change in the number or order of callbacks on the native side has to be made here as
// well.
pelmar::NativeImport<void(GeneralCallback, GeneralCallback, GeneralCallback, GeneralCallback, GeneralCallback,
                          GeneralCallback, GeneralCallback, GeneralCallback, GeneralCallback, GeneralCallback,
                          GeneralCallback)>
    s_RegisterGeneral("SWIGRegisterExceptionCallbacks_LumoraCore");
pelmar::NativeImport<void(ArgumentCallback, ArgumentCallback, ArgumentCallback)>
    s_RegisterArgument("SWIGRegisterExceptionArgumentCallbacks_LumoraCore");
// The callback registered here is how native code returns text: it passes its own string and gets
// back a heap copy for the script side to free.
pelmar::NativeImport<void(StringCallback)> s_RegisterString("SWIGRegisterStringCallback_LumoraCore");
} // namespace

// Makes a delegate and a native function pointer for each error handler and registers them with
// the native library. The delegates are stored in a static before the registration, so the
// pointers are backed by live objects from the first moment native code can use them.
SWIGExceptionHelper* SWIGExceptionHelper::New()
{
    PelmarClass* klass = pelmar::RegisteredClass<SWIGExceptionHelper>();
    // One array for all 14 delegates: places 0 to 10 for the general handlers and 11 to 13 for the
    // argument ones. Native code holds bare function pointers, which do not keep a delegate alive;
    // if one were collected, its pointer would lead nowhere.
    auto delegates = pelmar::ArrayRef<PelmarObject*>::New(kGeneralCount + kArgumentCount);
    GeneralCallback general[kGeneralCount];
    ArgumentCallback argument[kArgumentCount];
    for (size_t i = 0; i < kGeneralCount; ++i)
    {
        // The handlers are static, so the delegate has no target object. Its IntPtr parameter has
        // the width of a pointer, which is why the function pointer can be handed over as one that
        // takes a const char*.
        auto d = pelmar::ActionRef<IntPtr>::Create(nullptr, HelperMethod(klass, kGeneralHandlers[i], 1));
        delegates.Set(i, &d.Get()->object);
        general[i] = reinterpret_cast<GeneralCallback>(pelmar::DelegateToFunctionPointer(d.Get()));
    }
    for (size_t i = 0; i < kArgumentCount; ++i)
    {
        auto d = pelmar::ActionRef<IntPtr, IntPtr>::Create(nullptr, HelperMethod(klass, kArgumentHandlers[i], 2));
        // Argument handlers follow the general ones, so handler 0 goes to place 11. Storing it at
        // i would overwrite a general delegate and leave that one unreferenced.
        delegates.Set(kGeneralCount + i, &d.Get()->object);
        argument[i] = reinterpret_cast<ArgumentCallback>(pelmar::DelegateToFunctionPointer(d.Get()));
    }
    // The first argument is the object that holds the field; it is null because a static has no
    // owner.
    pelmar::StoreReference(nullptr, &pelmar::Statics<SWIGExceptionHelper>().delegates, delegates.Get());
    // Handed over by position: general[6], for example, is the IOException handler because that
    // name is the seventh in kGeneralHandlers.
    s_RegisterGeneral(general[0], general[1], general[2], general[3], general[4], general[5], general[6], general[7],
                      general[8], general[9], general[10]);
    s_RegisterArgument(argument[0], argument[1], argument[2]);

    auto* helper = reinterpret_cast<SWIGExceptionHelper*>(pelmar_object_new(klass));
    if (!helper)
        pelmar::Throw("OutOfMemoryException", "Out of memory.");
    return helper;
}

// ---- SWIGStringHelper ----

IntPtr SWIGStringHelper::CreateString(IntPtr text)
{
    // A copy on the heap, so the text outlives the buffer of the native caller. It comes from
    // malloc by way of strdup, which is why TakeString releases it with std::free. A null input
    // gives a copy of the empty string and not null.
    char* copy = strdup(Text(text));
    if (!copy)
        pelmar::Throw("OutOfMemoryException", "Out of memory.");
    return static_cast<IntPtr>(reinterpret_cast<intptr_t>(copy));
}

// Follows the pattern of SWIGExceptionHelper::New: the delegate goes into the static first and its
// function pointer to native code second. In the other order, a collection between the two steps
// could leave native code with a dead pointer.
SWIGStringHelper* SWIGStringHelper::New()
{
    PelmarClass* klass = pelmar::RegisteredClass<SWIGStringHelper>();
    auto d = pelmar::FuncRef<IntPtr, IntPtr>::Create(nullptr, HelperMethod(klass, "CreateString", 1));
    pelmar::StoreReference(nullptr, &pelmar::Statics<SWIGStringHelper>().stringDelegate, d.Get());
    s_RegisterString(reinterpret_cast<StringCallback>(pelmar::DelegateToFunctionPointer(d.Get())));
    auto* helper = reinterpret_cast<SWIGStringHelper*>(pelmar_object_new(klass));
    if (!helper)
        pelmar::Throw("OutOfMemoryException", "Out of memory.");
    return helper;
}

// ---- LumoraCoreNexo ----

void LumoraCoreNexo::EnsureStarted()
{
    auto& statics = pelmar::Statics<LumoraCoreNexo>();
    // The string helper is stored last, so once it is there every callback
    // is registered.
    if (__atomic_load_n(&statics.swigStringHelper, __ATOMIC_ACQUIRE))
        return;
    // Serializes the start, so that two threads making their first call together do not both
    // register callbacks.
    static std::mutex startMutex;
    std::lock_guard<std::mutex> lock(startMutex);
    // Looked at again under the lock: a thread that waited here finds that the one before it has
    // done the work. A plain read is enough because the writes happen under the same lock.
    if (statics.swigStringHelper)
        return;
    // The error callbacks go first, so that native code can already report errors when the string
    // callback is registered. If either step throws, the string helper stays null and a later call
    // runs the whole start again.
    pelmar::StoreReference(nullptr, &statics.swigExceptionHelper, SWIGExceptionHelper::New());
    SWIGStringHelper* strings = SWIGStringHelper::New();
    // Published with release order for the unlocked check above.
    __atomic_thread_fence(__ATOMIC_RELEASE);
    pelmar::StoreReference(nullptr, &statics.swigStringHelper, strings);
}

namespace
{
// A text argument as a NUL-terminated UTF-8 copy living for the call.
class Utf8Argument
{
public:
    // A null script string stays a null pointer, so native code can tell it from an empty string.
    explicit Utf8Argument(StringRef text) : m_Text(text.IsNull() ? nullptr : pelmar_string_to_utf8(text.Get())) {}
    // The buffer was allocated by the runtime's converter, so it goes back to the runtime's own
    // free function and not to std::free as in TakeString.
    ~Utf8Argument() { pelmar_free(m_Text); }
    // Copying is ruled out because two objects would free the same buffer.
    Utf8Argument(const Utf8Argument&) = delete;
    Utf8Argument& operator=(const Utf8Argument&) = delete;
    // Valid as long as this object lives. The stubs keep it in a local variable across the export
    // call, so native code that wants the text for longer has to copy it.
    const char* Get() const { return m_Text; }

private:
    char* m_Text;
};

// A text result made by the string handler: a script string, the native
// copy freed.
StringRef TakeString(char* native)
{
    // Takes ownership before the script string is made, so the native copy is freed even if making
    // that string throws. std::free matches the strdup in CreateString. A null result becomes a
    // null script string, not an empty one.
    std::unique_ptr<char, decltype(&std::free)> owned(native, &std::free);
    return native ? StringRef::New(native) : StringRef();
}

using NotifyCallback = void (*)(int64_t frameId, void* image, void* resolver);

// Goes through intptr_t because a pointer turns into an integer by reinterpret_cast, after which
// the step to IntPtr is an ordinary conversion. A null pointer becomes 0, which callers have to
// test for themselves.
IntPtr Address(void* pointer)
{
    return static_cast<IntPtr>(reinterpret_cast<intptr_t>(pointer));
}
} // namespace

// Starts the module, then gives the call site's import of the export.
#define TETHRA(name, Signature)                                                                                        \
    (LumoraCoreNexo::EnsureStarted(), []() -> pelmar::NativeImport<Signature>& {                                      \
        static pelmar::NativeImport<Signature> s_Import("Tethra_" #name);                                              \
        return s_Import;                                                                                               \
    }())

// The pattern for stubs that return an object: the native pointer goes back to script code as a
// bare number. The function type in the macro argument is the sole statement of the export's C
// signature here, so a mismatch would pass the compiler and corrupt the call. The import is a
// static of this one call site, so it is created once and reused.
IntPtr LumoraCoreNexo::GetFormat(int32_t code)
{
    return Address(TETHRA(GetFormat, void*(int))(code));
}

bool LumoraCoreNexo::isSingleThreaded_get()
{
    // SWIG exports return a bool as an unsigned int. Declaring the import that way and comparing
    // with 0 reads the whole value; declared as bool, the call would look at part of it.
    return TETHRA(isSingleThreaded_get, unsigned())() != 0;
}

// Enum values cross the border as plain integers in both directions. No range check is made here,
// so a number outside the enum reaches native code as it is.
int32_t LumoraCoreNexo::TrackImageFormat2EFormat(int32_t trackFormat)
{
    return TETHRA(TrackImageFormat2EFormat, int(int))(trackFormat);
}

// A HandleRef carries the script wrapper next to the native address. As in .NET, this is meant to
// keep the wrapper reachable during the call, so that its finalizer cannot delete the native
// object while it is in use. Passing the bare address would lose that.
void LumoraCoreNexo::fpr_IPromiseResolver_Resolve(HandleRef self)
{
    TETHRA(fpr_IPromiseResolver_Resolve, void(void*))(self.Ptr());
}

// Stands for the delete_ stubs in general: the handle arrives by value, so the caller's copy still
// holds the address afterwards. The wrapper has to clear it and must not call twice, because
// nothing here remembers that the object is gone.
void LumoraCoreNexo::delete_fpr_IPromiseResolver(HandleRef self)
{
    TETHRA(delete_fpr_IPromiseResolver, void(void*))(self.Ptr());
}

IntPtr LumoraCoreNexo::new_fpr_IFrameObserver()
{
    return Address(TETHRA(new_fpr_IFrameObserver, void*())());
}

// Script code has a 32-bit frame id and the export takes 64 bits, so the id is widened with its
// sign: -1 stays -1. High bits that AddFrame has cut off do not come back; an id of 2^32 + 5 was
// handed out as 5 and arrives here as 5.
void LumoraCoreNexo::fpr_IFrameObserver_Notify(HandleRef self, int32_t frameId, HandleRef image, HandleRef resolver)
{
    TETHRA(fpr_IFrameObserver_Notify, void(void*, int64_t, void*, void*))(self.Ptr(), static_cast<int64_t>(frameId), image.Ptr(), resolver.Ptr());
}

// Lets a native observer call back into script code. Only the function pointer is passed and
// nothing here keeps a reference to the delegate, so the wrapper has to hold it for as long as the
// native object may call. The callback's first parameter is a 64-bit frame id, unlike the 32-bit
// one in the Notify stub above, and the delegate must be declared to match.
void LumoraCoreNexo::fpr_IFrameObserver_director_connect(HandleRef self, pelmar::PelmarDelegate* callback)
{
    TETHRA(fpr_IFrameObserver_director_connect, void(void*, NotifyCallback))(self.Ptr(), reinterpret_cast<NotifyCallback>(pelmar::DelegateToFunctionPointer(callback)));
}

void LumoraCoreNexo::delete_fpr_IFrameObserver(HandleRef self)
{
    TETHRA(delete_fpr_IFrameObserver, void(void*))(self.Ptr());
}

// C has no overloading, so SWIG numbers the variants of a constructor or method with __SWIG_n. The
// number is part of the export's name and of the registered script name, so the variants cannot be
// renumbered on one side alone.
IntPtr LumoraCoreNexo::new_VadUV_Dimensions__SWIG_0(int32_t width, int32_t height)
{
    return Address(TETHRA(new_VadUV_Dimensions__SWIG_0, void*(int, int))(width, height));
}

IntPtr LumoraCoreNexo::new_VadUV_Dimensions__SWIG_1()
{
    return Address(TETHRA(new_VadUV_Dimensions__SWIG_1, void*())());
}

int32_t LumoraCoreNexo::VadUV_Dimensions_GetWidth(HandleRef self)
{
    return TETHRA(VadUV_Dimensions_GetWidth, int(void*))(self.Ptr());
}

int32_t LumoraCoreNexo::VadUV_Dimensions_GetHeight(HandleRef self)
{
    return TETHRA(VadUV_Dimensions_GetHeight, int(void*))(self.Ptr());
}

void LumoraCoreNexo::delete_VadUV_Dimensions(HandleRef self)
{
    TETHRA(delete_VadUV_Dimensions, void(void*))(self.Ptr());
}

// The converted name is a local variable, so its buffer is released after the export has returned
// and not before. The exported constructor has to copy the text if the new object is to keep it.
IntPtr LumoraCoreNexo::new_VadUV_PlaneDetails__SWIG_0(HandleRef sampling, int32_t bytesPerPixel, StringRef name)
{
    Utf8Argument nameText(name);
    return Address(TETHRA(new_VadUV_PlaneDetails__SWIG_0, void*(void*, int, const char*))(sampling.Ptr(), bytesPerPixel, nameText.Get()));
}

IntPtr LumoraCoreNexo::new_VadUV_PlaneDetails__SWIG_1()
{
    return Address(TETHRA(new_VadUV_PlaneDetails__SWIG_1, void*())());
}

// Equality is decided by native code from the two addresses. The opposite test below has an export
// of its own and is not derived from this one.
bool LumoraCoreNexo::VadUV_PlaneDetails_Equals(HandleRef self, HandleRef other)
{
    return TETHRA(VadUV_PlaneDetails_Equals, unsigned(void*, void*))(self.Ptr(), other.Ptr()) != 0;
}

bool LumoraCoreNexo::VadUV_PlaneDetails_NotEquals(HandleRef self, HandleRef other)
{
    return TETHRA(VadUV_PlaneDetails_NotEquals, unsigned(void*, void*))(self.Ptr(), other.Ptr()) != 0;
}

int32_t LumoraCoreNexo::VadUV_PlaneDetails_GetWidthSampling(HandleRef self)
{
    return TETHRA(VadUV_PlaneDetails_GetWidthSampling, int(void*))(self.Ptr());
}

int32_t LumoraCoreNexo::VadUV_PlaneDetails_GetHeightSampling(HandleRef self)
{
    return TETHRA(VadUV_PlaneDetails_GetHeightSampling, int(void*))(self.Ptr());
}

// A whole number here, while the plane's own bytes per pixel further down is a float. The two
// imports need their different return types, because integers and floats come back in different
// registers on common platforms.
int32_t LumoraCoreNexo::VadUV_PlaneDetails_GetBytesPerPixel(HandleRef self)
{
    return TETHRA(VadUV_PlaneDetails_GetBytesPerPixel, int(void*))(self.Ptr());
}

// The returned text was allocated by CreateString, the callback registered at start, so it belongs
// to this side and TakeString frees it after the conversion. Reading it as a borrowed pointer
// would leak one copy per call.
StringRef LumoraCoreNexo::VadUV_PlaneDetails_GetName(HandleRef self)
{
    return TakeString(TETHRA(VadUV_PlaneDetails_GetName, char*(void*))(self.Ptr()));
}

void LumoraCoreNexo::delete_VadUV_PlaneDetails(HandleRef self)
{
    TETHRA(delete_VadUV_PlaneDetails, void(void*))(self.Ptr());
}

int32_t LumoraCoreNexo::VadUV_Plane_GetSize(HandleRef self)
{
    return TETHRA(VadUV_Plane_GetSize, int(void*))(self.Ptr());
}

int32_t LumoraCoreNexo::VadUV_Plane_GetWidth(HandleRef self)
{
    return TETHRA(VadUV_Plane_GetWidth, int(void*))(self.Ptr());
}

int32_t LumoraCoreNexo::VadUV_Plane_GetHeight(HandleRef self)
{
    return TETHRA(VadUV_Plane_GetHeight, int(void*))(self.Ptr());
}

// Returned as a float, so a value with a fraction survives; reading it as an integer would not
// round it but misread the result.
float LumoraCoreNexo::VadUV_Plane_GetBytesPerPixel(HandleRef self)
{
    return TETHRA(VadUV_Plane_GetBytesPerPixel, float(void*))(self.Ptr());
}

// A native -1 reaches script code as 255. The offset is passed on unchecked by this stub, as it is
// in the setter.
uint8_t LumoraCoreNexo::VadUV_Plane_GetByte(HandleRef self, int32_t offset)
{
    // The native byte is signed; script bytes are its low 8 bits.
    return static_cast<uint8_t>(TETHRA(VadUV_Plane_GetByte, char(void*, int))(self.Ptr(), offset));
}

// The inverse of GetByte: 200 is handed over as the signed byte -56, and GetByte turns that back
// into 200. Each call moves one byte, so whole planes are better handled through the buffer stubs.
void LumoraCoreNexo::VadUV_Plane_SetByte(HandleRef self, int32_t offset, uint8_t value)
{
    TETHRA(VadUV_Plane_SetByte, void(void*, int, char))(self.Ptr(), offset, static_cast<char>(value));
}

IntPtr LumoraCoreNexo::VadUV_Plane_GetDetails(HandleRef self)
{
    return Address(TETHRA(VadUV_Plane_GetDetails, void*(void*))(self.Ptr()));
}

// Gives a bare address without a length; the size has to be fetched separately with GetSize. The
// number does not keep the plane alive, so the caller must hold the plane's wrapper for as long as
// it uses the address.
IntPtr LumoraCoreNexo::VadUV_Plane_GetBuffer(HandleRef self)
{
    return Address(TETHRA(VadUV_Plane_GetBuffer, void*(void*))(self.Ptr()));
}

// The source is a plain address and not a HandleRef, so nothing ties it to the object that owns
// the memory. The caller must keep that memory in place at least until the call returns, and its
// size is not passed along.
void LumoraCoreNexo::VadUV_Plane_SetBufferInternal(HandleRef self, IntPtr source)
{
    TETHRA(VadUV_Plane_SetBufferInternal, void(void*, void*))(self.Ptr(), reinterpret_cast<void*>(source));
}

void LumoraCoreNexo::delete_VadUV_Plane(HandleRef self)
{
    TETHRA(delete_VadUV_Plane, void(void*))(self.Ptr());
}

// The handle gives one address and the count goes with it unchecked, so the caller answers for
// both fitting together.
IntPtr LumoraCoreNexo::new_VadUV_IFormat__SWIG_0(HandleRef details, int32_t count)
{
    return Address(TETHRA(new_VadUV_IFormat__SWIG_0, void*(void*, int))(details.Ptr(), count));
}

IntPtr LumoraCoreNexo::new_VadUV_IFormat__SWIG_1()
{
    return Address(TETHRA(new_VadUV_IFormat__SWIG_1, void*())());
}

bool LumoraCoreNexo::VadUV_IFormat_Equals(HandleRef self, HandleRef other)
{
    return TETHRA(VadUV_IFormat_Equals, unsigned(void*, void*))(self.Ptr(), other.Ptr()) != 0;
}

bool LumoraCoreNexo::VadUV_IFormat_NotEquals(HandleRef self, HandleRef other)
{
    return TETHRA(VadUV_IFormat_NotEquals, unsigned(void*, void*))(self.Ptr(), other.Ptr()) != 0;
}

int32_t LumoraCoreNexo::VadUV_IFormat_GetNumberOfPlanes(HandleRef self)
{
    return TETHRA(VadUV_IFormat_GetNumberOfPlanes, int(void*))(self.Ptr());
}

// The plane number is not compared with GetNumberOfPlanes here; a caller that loops should take
// its limit from that stub.
IntPtr LumoraCoreNexo::VadUV_IFormat_GetPlaneDetails(HandleRef self, int32_t plane)
{
    return Address(TETHRA(VadUV_IFormat_GetPlaneDetails, void*(void*, int))(self.Ptr(), plane));
}

// The result is the address of a native object, not a number of bytes. Plane, width and height are
// three integers in a row, so a swapped pair would compile without complaint.
IntPtr LumoraCoreNexo::VadUV_IFormat_CalculateSizeForPlane(HandleRef self, int32_t plane, int32_t width, int32_t height)
{
    return Address(TETHRA(VadUV_IFormat_CalculateSizeForPlane, void*(void*, int, int, int))(self.Ptr(), plane, width, height));
}

void LumoraCoreNexo::delete_VadUV_IFormat(HandleRef self)
{
    TETHRA(delete_VadUV_IFormat, void(void*))(self.Ptr());
}

IntPtr LumoraCoreNexo::new_VadUV_Image__SWIG_0()
{
    return Address(TETHRA(new_VadUV_Image__SWIG_0, void*())());
}

// Variants 1 and 2 differ in the third argument: here a format object by its address, there a
// format code as an integer. Script code picks the variant by its number, so this is where a
// mix-up would hand native code an integer in place of a pointer.
IntPtr LumoraCoreNexo::new_VadUV_Image__SWIG_1(int32_t width, int32_t height, HandleRef format)
{
    return Address(TETHRA(new_VadUV_Image__SWIG_1, void*(int, int, void*))(width, height, format.Ptr()));
}

IntPtr LumoraCoreNexo::new_VadUV_Image__SWIG_2(int32_t width, int32_t height, int32_t code)
{
    return Address(TETHRA(new_VadUV_Image__SWIG_2, void*(int, int, int))(width, height, code));
}

// Takes another object's handle where the other variants take sizes. The wrapper of `other` is
// needed for this call alone as far as this stub is concerned, since no reference to it is stored.
IntPtr LumoraCoreNexo::new_VadUV_Image__SWIG_3(HandleRef other)
{
    return Address(TETHRA(new_VadUV_Image__SWIG_3, void*(void*))(other.Ptr()));
}

IntPtr LumoraCoreNexo::VadUV_Image_Clone(HandleRef self)
{
    return Address(TETHRA(VadUV_Image_Clone, void*(void*))(self.Ptr()));
}

int32_t LumoraCoreNexo::VadUV_Image_GetSize(HandleRef self)
{
    return TETHRA(VadUV_Image_GetSize, int(void*))(self.Ptr());
}

int32_t LumoraCoreNexo::VadUV_Image_GetPlaneCount(HandleRef self)
{
    return TETHRA(VadUV_Image_GetPlaneCount, int(void*))(self.Ptr());
}

IntPtr LumoraCoreNexo::VadUV_Image_GetPlane__SWIG_0(HandleRef self, int32_t index)
{
    return Address(TETHRA(VadUV_Image_GetPlane__SWIG_0, void*(void*, int))(self.Ptr(), index));
}

// Finds a plane by name where the variant above uses its position. A null script string is passed
// as a null pointer and is not turned into an empty name.
IntPtr LumoraCoreNexo::VadUV_Image_GetPlane__SWIG_1(HandleRef self, StringRef name)
{
    Utf8Argument nameText(name);
    return Address(TETHRA(VadUV_Image_GetPlane__SWIG_1, void*(void*, const char*))(self.Ptr(), nameText.Get()));
}

IntPtr LumoraCoreNexo::VadUV_Image_GetFormat(HandleRef self)
{
    return Address(TETHRA(VadUV_Image_GetFormat, void*(void*))(self.Ptr()));
}

void LumoraCoreNexo::delete_VadUV_Image(HandleRef self)
{
    TETHRA(delete_VadUV_Image, void(void*))(self.Ptr());
}

IntPtr LumoraCoreNexo::new_fpr_FrameProvider()
{
    return Address(TETHRA(new_fpr_FrameProvider, void*())());
}

// An id of 2^32 + 5 is returned as 5, and 2^31 as -2147483648. The cast through unsigned types
// makes the cut a plain drop of the high bits, so ids given to script code repeat after 2^32
// frames and should be compared for equality, not for order.
int32_t LumoraCoreNexo::fpr_FrameProvider_AddFrame__SWIG_0(HandleRef self, HandleRef image)
{
    // Script code carries the low 32 bits of the native 64-bit frame id.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(TETHRA(fpr_FrameProvider_AddFrame__SWIG_0, int64_t(void*, void*))(self.Ptr(), image.Ptr()))));
}

IntPtr LumoraCoreNexo::fpr_FrameProvider_ReuseInputFrame(HandleRef self)
{
    return Address(TETHRA(fpr_FrameProvider_ReuseInputFrame, void*(void*))(self.Ptr()));
}

IntPtr LumoraCoreNexo::fpr_FrameProvider_GetFrame(HandleRef self)
{
    return Address(TETHRA(fpr_FrameProvider_GetFrame, void*(void*))(self.Ptr()));
}

// Passes the observer's address and stores no reference to its script object. A caller that counts
// on being notified has to keep that object reachable itself until it unsubscribes.
void LumoraCoreNexo::fpr_FrameProvider_Subscribe(HandleRef self, HandleRef observer)
{
    TETHRA(fpr_FrameProvider_Subscribe, void(void*, void*))(self.Ptr(), observer.Ptr());
}

// Takes the same observer handle as Subscribe. Calling this before the observer is deleted keeps
// the order of set-up and clean-up symmetrical: subscribe after creating, unsubscribe before
// deleting.
void LumoraCoreNexo::fpr_FrameProvider_Unsubscribe(HandleRef self, HandleRef observer)
{
    TETHRA(fpr_FrameProvider_Unsubscribe, void(void*, void*))(self.Ptr(), observer.Ptr());
}

void LumoraCoreNexo::fpr_FrameProvider_Clear(HandleRef self)
{
    TETHRA(fpr_FrameProvider_Clear, void(void*))(self.Ptr());
}

// Converts the address of a derived object to that of its base class. In C++ the two can differ,
// for instance with several base classes, so compiled native code has to do it; script code must
// not use the derived address as the base address.
IntPtr LumoraCoreNexo::fpr_FrameProvider_SWIGUpcast(HandleRef self)
{
    return Address(TETHRA(fpr_FrameProvider_SWIGUpcast, void*(void*))(self.Ptr()));
}

void LumoraCoreNexo::delete_fpr_FrameProvider(HandleRef self)
{
    TETHRA(delete_fpr_FrameProvider, void(void*))(self.Ptr());
}

IntPtr LumoraCoreNexo::new_lmc_Vector2(float x, float y)
{
    return Address(TETHRA(new_lmc_Vector2, void*(float, float))(x, y));
}

// Each component is a native call of its own, for reading and for writing alike. That is fine for
// a single vector, but it adds up over hundreds of points.
float LumoraCoreNexo::lmc_Vector2_x_get(HandleRef self)
{
    return TETHRA(lmc_Vector2_x_get, float(void*))(self.Ptr());
}

void LumoraCoreNexo::lmc_Vector2_x_set(HandleRef self, float value)
{
    TETHRA(lmc_Vector2_x_set, void(void*, float))(self.Ptr(), value);
}

float LumoraCoreNexo::lmc_Vector2_y_get(HandleRef self)
{
    return TETHRA(lmc_Vector2_y_get, float(void*))(self.Ptr());
}

void LumoraCoreNexo::lmc_Vector2_y_set(HandleRef self, float value)
{
    TETHRA(lmc_Vector2_y_set, void(void*, float))(self.Ptr(), value);
}

void LumoraCoreNexo::delete_lmc_Vector2(HandleRef self)
{
    TETHRA(delete_lmc_Vector2, void(void*))(self.Ptr());
}

// The new vector lives on the native side and the script gets its address, so it needs the
// matching delete_ call. Reading a position back through the getters takes three more calls;
// lmc_FDP_CopyPositions avoids this for many points at once.
IntPtr LumoraCoreNexo::new_lmc_Vector3(float x, float y, float z)
{
    return Address(TETHRA(new_lmc_Vector3, void*(float, float, float))(x, y, z));
}

float LumoraCoreNexo::lmc_Vector3_x_get(HandleRef self)
{
    return TETHRA(lmc_Vector3_x_get, float(void*))(self.Ptr());
}

void LumoraCoreNexo::lmc_Vector3_x_set(HandleRef self, float value)
{
    TETHRA(lmc_Vector3_x_set, void(void*, float))(self.Ptr(), value);
}

float LumoraCoreNexo::lmc_Vector3_y_get(HandleRef self)
{
    return TETHRA(lmc_Vector3_y_get, float(void*))(self.Ptr());
}

void LumoraCoreNexo::lmc_Vector3_y_set(HandleRef self, float value)
{
    TETHRA(lmc_Vector3_y_set, void(void*, float))(self.Ptr(), value);
}

float LumoraCoreNexo::lmc_Vector3_z_get(HandleRef self)
{
    return TETHRA(lmc_Vector3_z_get, float(void*))(self.Ptr());
}

void LumoraCoreNexo::lmc_Vector3_z_set(HandleRef self, float value)
{
    TETHRA(lmc_Vector3_z_set, void(void*, float))(self.Ptr(), value);
}

void LumoraCoreNexo::delete_lmc_Vector3(HandleRef self)
{
    TETHRA(delete_lmc_Vector3, void(void*))(self.Ptr());
}

IntPtr LumoraCoreNexo::new_lmc_FDP(HandleRef points)
{
    return Address(TETHRA(new_lmc_FDP, void*(void*))(points.Ptr()));
}

void LumoraCoreNexo::lmc_FDP_Reset(HandleRef self)
{
    TETHRA(lmc_FDP_Reset, void(void*))(self.Ptr());
}

// Points are addressed by group and index, with no range check in this stub. The benchmarks walk
// the index from 1 up to GroupSize, not from 0. The result is the address of a vector object,
// which they dispose of after each read.
IntPtr LumoraCoreNexo::lmc_FDP_GetPos__SWIG_0(HandleRef self, int32_t group, int32_t index)
{
    return Address(TETHRA(lmc_FDP_GetPos__SWIG_0, void*(void*, int, int))(self.Ptr(), group, index));
}

// The variant that takes the point's name as text. Each call converts the script string to UTF-8
// anew, so group and index are the cheaper address inside a loop.
IntPtr LumoraCoreNexo::lmc_FDP_GetPos__SWIG_1(HandleRef self, StringRef name)
{
    Utf8Argument nameText(name);
    return Address(TETHRA(lmc_FDP_GetPos__SWIG_1, void*(void*, const char*))(self.Ptr(), nameText.Get()));
}

float LumoraCoreNexo::lmc_FDP_GetQuality__SWIG_0(HandleRef self, int32_t group, int32_t index)
{
    return TETHRA(lmc_FDP_GetQuality__SWIG_0, float(void*, int, int))(self.Ptr(), group, index);
}

float LumoraCoreNexo::lmc_FDP_GetQuality__SWIG_1(HandleRef self, StringRef name)
{
    Utf8Argument nameText(name);
    return TETHRA(lmc_FDP_GetQuality__SWIG_1, float(void*, const char*))(self.Ptr(), nameText.Get());
}

// Defined and detected are separate questions with separate exports, each offered by group and
// index or by name. One answer should not be taken for the other.
bool LumoraCoreNexo::lmc_FDP_IsDefined__SWIG_0(HandleRef self, int32_t group, int32_t index)
{
    return TETHRA(lmc_FDP_IsDefined__SWIG_0, unsigned(void*, int, int))(self.Ptr(), group, index) != 0;
}

bool LumoraCoreNexo::lmc_FDP_IsDefined__SWIG_1(HandleRef self, StringRef name)
{
    Utf8Argument nameText(name);
    return TETHRA(lmc_FDP_IsDefined__SWIG_1, unsigned(void*, const char*))(self.Ptr(), nameText.Get()) != 0;
}

bool LumoraCoreNexo::lmc_FDP_IsDetected__SWIG_0(HandleRef self, int32_t group, int32_t index)
{
    return TETHRA(lmc_FDP_IsDetected__SWIG_0, unsigned(void*, int, int))(self.Ptr(), group, index) != 0;
}

bool LumoraCoreNexo::lmc_FDP_IsDetected__SWIG_1(HandleRef self, StringRef name)
{
    Utf8Argument nameText(name);
    return TETHRA(lmc_FDP_IsDetected__SWIG_1, unsigned(void*, const char*))(self.Ptr(), nameText.Get()) != 0;
}

bool LumoraCoreNexo::lmc_FDP_IsNormalized(HandleRef self)
{
    return TETHRA(lmc_FDP_IsNormalized, unsigned(void*))(self.Ptr()) != 0;
}

bool LumoraCoreNexo::lmc_FDP_IsInitialized(HandleRef self)
{
    return TETHRA(lmc_FDP_IsInitialized, unsigned(void*))(self.Ptr()) != 0;
}

// A constant of the native library, read through a call each time and not cached here. Script code
// that uses these getters follows the library instead of carrying its own copy of the numbers.
int32_t LumoraCoreNexo::lmc_FDP_FP_START_GROUP_INDEX_get()
{
    return TETHRA(lmc_FDP_FP_START_GROUP_INDEX_get, int())();
}

int32_t LumoraCoreNexo::lmc_FDP_FP_END_GROUP_INDEX_get()
{
    return TETHRA(lmc_FDP_FP_END_GROUP_INDEX_get, int())();
}

int32_t LumoraCoreNexo::lmc_FDP_FP_NUMBER_OF_GROUPS_get()
{
    return TETHRA(lmc_FDP_FP_NUMBER_OF_GROUPS_get, int())();
}

// Needs no object, as names belong to the addressing scheme and not to one set of points. The text
// takes the same path as other returned strings: copied by the callback, converted, then freed.
StringRef LumoraCoreNexo::lmc_FDP_GetFPName(int32_t group, int32_t index)
{
    return TakeString(TETHRA(lmc_FDP_GetFPName, char*(int, int))(group, index));
}

bool LumoraCoreNexo::lmc_FDP_FPIsValid__SWIG_0(int32_t group, int32_t index)
{
    return TETHRA(lmc_FDP_FPIsValid__SWIG_0, unsigned(int, int))(group, index) != 0;
}

bool LumoraCoreNexo::lmc_FDP_FPIsValid__SWIG_1(StringRef name)
{
    Utf8Argument nameText(name);
    return TETHRA(lmc_FDP_FPIsValid__SWIG_1, unsigned(const char*))(nameText.Get()) != 0;
}

// Gives the number of points in a group, again without an object. Together with the start index of
// 1 this yields the pairs that lmc_FDP_CopyPositions expects: a group 2 of size 3 gives 2,1, 2,2,
// 2,3.
int32_t LumoraCoreNexo::lmc_FDP_GroupSize(int32_t group)
{
    return TETHRA(lmc_FDP_GroupSize, int(int))(group);
}

int32_t LumoraCoreNexo::lmc_FDP_GetMirrorPointIndex(int32_t group, int32_t index)
{
    return TETHRA(lmc_FDP_GetMirrorPointIndex, int(int, int))(group, index);
}

void LumoraCoreNexo::delete_lmc_FDP(HandleRef self)
{
    TETHRA(delete_lmc_FDP, void(void*))(self.Ptr());
}

IntPtr LumoraCoreNexo::new_lmc_BeautyFaceData()
{
    return Address(TETHRA(new_lmc_BeautyFaceData, void*())());
}

// The status crosses as a plain integer; 1 is the value that the benchmarks wait for as a tracked
// face.
int32_t LumoraCoreNexo::lmc_BeautyFaceData_status_get(HandleRef self)
{
    return TETHRA(lmc_BeautyFaceData_status_get, int(void*))(self.Ptr());
}

void LumoraCoreNexo::lmc_BeautyFaceData_status_set(HandleRef self, int32_t status)
{
    TETHRA(lmc_BeautyFaceData_status_set, void(void*, int))(self.Ptr(), status);
}

// The image comes back as an address, with no sign here of who owns it. That decision is made
// where the wrapper is created, by the ownership flag given to its constructor.
IntPtr LumoraCoreNexo::lmc_BeautyFaceData_GetImage(HandleRef self)
{
    return Address(TETHRA(lmc_BeautyFaceData_GetImage, void*(void*))(self.Ptr()));
}

float LumoraCoreNexo::lmc_BeautyFaceData_GetHasMaskProbability(HandleRef self)
{
    return TETHRA(lmc_BeautyFaceData_GetHasMaskProbability, float(void*))(self.Ptr());
}

float LumoraCoreNexo::lmc_BeautyFaceData_GetTrackingQuality(HandleRef self)
{
    return TETHRA(lmc_BeautyFaceData_GetTrackingQuality, float(void*))(self.Ptr());
}

float LumoraCoreNexo::lmc_BeautyFaceData_GetTrackingQualityBdts(HandleRef self)
{
    return TETHRA(lmc_BeautyFaceData_GetTrackingQualityBdts, float(void*))(self.Ptr());
}

float LumoraCoreNexo::lmc_BeautyFaceData_GetFrameRate(HandleRef self)
{
    return TETHRA(lmc_BeautyFaceData_GetFrameRate, float(void*))(self.Ptr());
}

// The pose readers return a native vector by address and not three numbers, so one pose value
// costs this call, one per component and a dispose.
IntPtr LumoraCoreNexo::lmc_BeautyFaceData_GetFaceTranslation(HandleRef self)
{
    return Address(TETHRA(lmc_BeautyFaceData_GetFaceTranslation, void*(void*))(self.Ptr()));
}

// A distinct reading from GetFaceTranslation with an export of its own. Both have the same
// signature, so picking the wrong one shows in the values and not as an error.
IntPtr LumoraCoreNexo::lmc_BeautyFaceData_GetFaceTranslationCompensated(HandleRef self)
{
    return Address(TETHRA(lmc_BeautyFaceData_GetFaceTranslationCompensated, void*(void*))(self.Ptr()));
}

IntPtr LumoraCoreNexo::lmc_BeautyFaceData_GetFaceRotation(HandleRef self)
{
    return Address(TETHRA(lmc_BeautyFaceData_GetFaceRotation, void*(void*))(self.Ptr()));
}

IntPtr LumoraCoreNexo::lmc_BeautyFaceData_GetFaceRotationApparent(HandleRef self)
{
    return Address(TETHRA(lmc_BeautyFaceData_GetFaceRotationApparent, void*(void*))(self.Ptr()));
}

IntPtr LumoraCoreNexo::lmc_BeautyFaceData_GetGazeDirection(HandleRef self)
{
    return Address(TETHRA(lmc_BeautyFaceData_GetGazeDirection, void*(void*))(self.Ptr()));
}

IntPtr LumoraCoreNexo::lmc_BeautyFaceData_GetGazeDirectionGlobal(HandleRef self)
{
    return Address(TETHRA(lmc_BeautyFaceData_GetGazeDirectionGlobal, void*(void*))(self.Ptr()));
}

IntPtr LumoraCoreNexo::lmc_BeautyFaceData_GetEyeClosure(HandleRef self)
{
    return Address(TETHRA(lmc_BeautyFaceData_GetEyeClosure, void*(void*))(self.Ptr()));
}

IntPtr LumoraCoreNexo::lmc_BeautyFaceData_GetIrisRadius(HandleRef self)
{
    return Address(TETHRA(lmc_BeautyFaceData_GetIrisRadius, void*(void*))(self.Ptr()));
}

// The 3D, relative 3D and 2D points come back as objects of one kind, read through the lmc_FDP
// stubs. A missing set would arrive as address 0, and the benchmarks test for null before they
// read.
IntPtr LumoraCoreNexo::lmc_BeautyFaceData_GetFeaturePoints3D(HandleRef self)
{
    return Address(TETHRA(lmc_BeautyFaceData_GetFeaturePoints3D, void*(void*))(self.Ptr()));
}

IntPtr LumoraCoreNexo::lmc_BeautyFaceData_GetFeaturePoints3DRelative(HandleRef self)
{
    return Address(TETHRA(lmc_BeautyFaceData_GetFeaturePoints3DRelative, void*(void*))(self.Ptr()));
}

IntPtr LumoraCoreNexo::lmc_BeautyFaceData_GetFeaturePoints2D(HandleRef self)
{
    return Address(TETHRA(lmc_BeautyFaceData_GetFeaturePoints2D, void*(void*))(self.Ptr()));
}

// Counts vertices, not floats. A buffer for x, y and z of every vertex therefore needs three times
// this number.
int32_t LumoraCoreNexo::lmc_BeautyFaceData_GetFaceModelVertexCount(HandleRef self)
{
    return TETHRA(lmc_BeautyFaceData_GetFaceModelVertexCount, int(void*))(self.Ptr());
}

// Returns a native float array object, not a script array. It has a size of its own and is read
// through the lmc_GlueArrayFloat stubs, best with one CopyTo instead of a GetAt per element.
IntPtr LumoraCoreNexo::lmc_BeautyFaceData_GetFaceModelVertices(HandleRef self)
{
    return Address(TETHRA(lmc_BeautyFaceData_GetFaceModelVertices, void*(void*))(self.Ptr()));
}

IntPtr LumoraCoreNexo::lmc_BeautyFaceData_GetFaceModelVerticesProjected(HandleRef self)
{
    return Address(TETHRA(lmc_BeautyFaceData_GetFaceModelVerticesProjected, void*(void*))(self.Ptr()));
}

int32_t LumoraCoreNexo::lmc_BeautyFaceData_GetFaceModelTriangleCount(HandleRef self)
{
    return TETHRA(lmc_BeautyFaceData_GetFaceModelTriangleCount, int(void*))(self.Ptr());
}

IntPtr LumoraCoreNexo::lmc_BeautyFaceData_GetFaceModelTriangles(HandleRef self)
{
    return Address(TETHRA(lmc_BeautyFaceData_GetFaceModelTriangles, void*(void*))(self.Ptr()));
}

IntPtr LumoraCoreNexo::lmc_BeautyFaceData_GetFaceModelTextureCoords(HandleRef self)
{
    return Address(TETHRA(lmc_BeautyFaceData_GetFaceModelTextureCoords, void*(void*))(self.Ptr()));
}

IntPtr LumoraCoreNexo::lmc_BeautyFaceData_GetFaceModelTextureCoordsStatic(HandleRef self)
{
    return Address(TETHRA(lmc_BeautyFaceData_GetFaceModelTextureCoordsStatic, void*(void*))(self.Ptr()));
}

// An integer, between neighbours that return floats. The import type has to say so, or the value
// would be read from the wrong place.
int32_t LumoraCoreNexo::lmc_BeautyFaceData_GetFaceScale(HandleRef self)
{
    return TETHRA(lmc_BeautyFaceData_GetFaceScale, int(void*))(self.Ptr());
}

float LumoraCoreNexo::lmc_BeautyFaceData_GetCameraFocus(HandleRef self)
{
    return TETHRA(lmc_BeautyFaceData_GetCameraFocus, float(void*))(self.Ptr());
}

bool LumoraCoreNexo::lmc_BeautyFaceData_IsDataInitialized(HandleRef self)
{
    return TETHRA(lmc_BeautyFaceData_IsDataInitialized, unsigned(void*))(self.Ptr()) != 0;
}

void LumoraCoreNexo::delete_lmc_BeautyFaceData(HandleRef self)
{
    TETHRA(delete_lmc_BeautyFaceData, void(void*))(self.Ptr());
}

// Makes a tracker from a configuration path alone; no provider is involved, in contrast to
// CreateAndSubscribe below.
IntPtr LumoraCoreNexo::new_lmc_FaceTracker(StringRef configurationPath)
{
    Utf8Argument configurationPathText(configurationPath);
    return Address(TETHRA(new_lmc_FaceTracker, void*(const char*))(configurationPathText.Get()));
}

// Creates the tracker and takes the provider in one native call. The provider's address is passed
// on and no reference to its script object is kept here, which is why the benchmarks hold a handle
// to the provider proxy beside the tracker.
IntPtr LumoraCoreNexo::lmc_FaceTracker_CreateAndSubscribe(StringRef configurationPath, HandleRef provider)
{
    Utf8Argument configurationPathText(configurationPath);
    return Address(TETHRA(lmc_FaceTracker_CreateAndSubscribe, void*(const char*, void*))(configurationPathText.Get(), provider.Ptr()));
}

// Widens the frame id with its sign, as the observer's Notify stub does. The image and the
// resolver are handed over by address for this call.
void LumoraCoreNexo::lmc_FaceTracker_Notify(HandleRef self, int32_t frameId, HandleRef image, HandleRef resolver)
{
    TETHRA(lmc_FaceTracker_Notify, void(void*, int64_t, void*, void*))(self.Ptr(), static_cast<int64_t>(frameId), image.Ptr(), resolver.Ptr());
}

// Returns the address of a result object. The benchmarks dispose of what they get after every
// call, so code that polls once per frame should do the same instead of letting the objects pile
// up.
IntPtr LumoraCoreNexo::lmc_FaceTracker_Get(HandleRef self)
{
    return Address(TETHRA(lmc_FaceTracker_Get, void*(void*))(self.Ptr()));
}

void LumoraCoreNexo::lmc_FaceTracker_stop(HandleRef self)
{
    TETHRA(lmc_FaceTracker_stop, void(void*))(self.Ptr());
}

void LumoraCoreNexo::lmc_FaceTracker_reset(HandleRef self)
{
    TETHRA(lmc_FaceTracker_reset, void(void*))(self.Ptr());
}

// Needed before a tracker can go where a stub expects its base type, for the reason given at the
// provider's upcast.
IntPtr LumoraCoreNexo::lmc_FaceTracker_SWIGUpcast(HandleRef self)
{
    return Address(TETHRA(lmc_FaceTracker_SWIGUpcast, void*(void*))(self.Ptr()));
}

void LumoraCoreNexo::delete_lmc_FaceTracker(HandleRef self)
{
    TETHRA(delete_lmc_FaceTracker, void(void*))(self.Ptr());
}

IntPtr LumoraCoreNexo::new_lmc_ImageFactory()
{
    return Address(TETHRA(new_lmc_ImageFactory, void*())());
}

// Width and height are 64-bit here, while the image constructors above take 32-bit sizes. The
// script declaration must use the wide type for these two.
IntPtr LumoraCoreNexo::lmc_ImageFactory_Create(HandleRef self, int64_t width, int64_t height, int32_t trackFormat)
{
    return Address(TETHRA(lmc_ImageFactory_Create, void*(void*, int64_t, int64_t, int))(self.Ptr(), width, height, trackFormat));
}

void LumoraCoreNexo::delete_lmc_ImageFactory(HandleRef self)
{
    TETHRA(delete_lmc_ImageFactory, void(void*))(self.Ptr());
}

IntPtr LumoraCoreNexo::new_lmc_Output__SWIG_0()
{
    return Address(TETHRA(new_lmc_Output__SWIG_0, void*())());
}

IntPtr LumoraCoreNexo::new_lmc_Output__SWIG_1(HandleRef other)
{
    return Address(TETHRA(new_lmc_Output__SWIG_1, void*(void*))(other.Ptr()));
}

int32_t LumoraCoreNexo::lmc_Output_status_get(HandleRef self)
{
    return TETHRA(lmc_Output_status_get, int(void*))(self.Ptr());
}

void LumoraCoreNexo::lmc_Output_status_set(HandleRef self, int32_t status)
{
    TETHRA(lmc_Output_status_set, void(void*, int))(self.Ptr(), status);
}

// Object fields are read as addresses and written by passing another object's handle. Neither
// direction stores a script reference here, so the wrappers on both sides have to keep alive what
// they still need.
IntPtr LumoraCoreNexo::lmc_Output_faceData_get(HandleRef self)
{
    return Address(TETHRA(lmc_Output_faceData_get, void*(void*))(self.Ptr()));
}

void LumoraCoreNexo::lmc_Output_faceData_set(HandleRef self, HandleRef faceData)
{
    TETHRA(lmc_Output_faceData_set, void(void*, void*))(self.Ptr(), faceData.Ptr());
}

IntPtr LumoraCoreNexo::lmc_Output_frame_get(HandleRef self)
{
    return Address(TETHRA(lmc_Output_frame_get, void*(void*))(self.Ptr()));
}

void LumoraCoreNexo::lmc_Output_frame_set(HandleRef self, HandleRef image)
{
    TETHRA(lmc_Output_frame_set, void(void*, void*))(self.Ptr(), image.Ptr());
}

void LumoraCoreNexo::delete_lmc_Output(HandleRef self)
{
    TETHRA(delete_lmc_Output, void(void*))(self.Ptr());
}

// Run and Get belong together: a job goes in through the first and a result address comes out
// through the second. Both expect the address of the base type, so a lmc_SyncComputed has to pass
// through its upcast before it is used here.
void LumoraCoreNexo::lmc_OutputHandler_Run(HandleRef self, HandleRef job)
{
    TETHRA(lmc_OutputHandler_Run, void(void*, void*))(self.Ptr(), job.Ptr());
}

IntPtr LumoraCoreNexo::lmc_OutputHandler_Get(HandleRef self)
{
    return Address(TETHRA(lmc_OutputHandler_Get, void*(void*))(self.Ptr()));
}

void LumoraCoreNexo::delete_lmc_OutputHandler(HandleRef self)
{
    TETHRA(delete_lmc_OutputHandler, void(void*))(self.Ptr());
}

IntPtr LumoraCoreNexo::new_lmc_SyncComputed()
{
    return Address(TETHRA(new_lmc_SyncComputed, void*())());
}

// The derived type has its own exports for Run and Get. These take the derived address as it is,
// without the upcast.
void LumoraCoreNexo::lmc_SyncComputed_Run(HandleRef self, HandleRef job)
{
    TETHRA(lmc_SyncComputed_Run, void(void*, void*))(self.Ptr(), job.Ptr());
}

IntPtr LumoraCoreNexo::lmc_SyncComputed_Get(HandleRef self)
{
    return Address(TETHRA(lmc_SyncComputed_Get, void*(void*))(self.Ptr()));
}

IntPtr LumoraCoreNexo::lmc_SyncComputed_SWIGUpcast(HandleRef self)
{
    return Address(TETHRA(lmc_SyncComputed_SWIGUpcast, void*(void*))(self.Ptr()));
}

void LumoraCoreNexo::delete_lmc_SyncComputed(HandleRef self)
{
    TETHRA(delete_lmc_SyncComputed, void(void*))(self.Ptr());
}

// The length is handed over unchecked. The new array lives in native memory and must be released
// with its own delete_ stub; the int and the float array have separate ones that must not be
// mixed.
IntPtr LumoraCoreNexo::new_lmc_GlueArrayInt(int32_t length)
{
    return Address(TETHRA(new_lmc_GlueArrayInt, void*(int))(length));
}

int32_t LumoraCoreNexo::lmc_GlueArrayInt_GetSize(HandleRef self)
{
    return TETHRA(lmc_GlueArrayInt_GetSize, int(void*))(self.Ptr());
}

// One call per element, and the index is not checked in this stub. For a whole array,
// lmc_GlueArrayInt_CopyTo does the work in a single call.
int32_t LumoraCoreNexo::lmc_GlueArrayInt_GetAt(HandleRef self, int32_t index)
{
    return TETHRA(lmc_GlueArrayInt_GetAt, int(void*, int))(self.Ptr(), index);
}

void LumoraCoreNexo::lmc_GlueArrayInt_SetAt(HandleRef self, int32_t index, int32_t value)
{
    TETHRA(lmc_GlueArrayInt_SetAt, void(void*, int, int))(self.Ptr(), index, value);
}

void LumoraCoreNexo::delete_lmc_GlueArrayInt(HandleRef self)
{
    TETHRA(delete_lmc_GlueArrayInt, void(void*))(self.Ptr());
}

IntPtr LumoraCoreNexo::new_lmc_GlueArrayFloat(int32_t length)
{
    return Address(TETHRA(new_lmc_GlueArrayFloat, void*(int))(length));
}

int32_t LumoraCoreNexo::lmc_GlueArrayFloat_GetSize(HandleRef self)
{
    return TETHRA(lmc_GlueArrayFloat_GetSize, int(void*))(self.Ptr());
}

// The float twin of the int reader. The imports differ in their return type, so an int array read
// through this stub would give meaningless numbers.
float LumoraCoreNexo::lmc_GlueArrayFloat_GetAt(HandleRef self, int32_t index)
{
    return TETHRA(lmc_GlueArrayFloat_GetAt, float(void*, int))(self.Ptr(), index);
}

void LumoraCoreNexo::lmc_GlueArrayFloat_SetAt(HandleRef self, int32_t index, float value)
{
    TETHRA(lmc_GlueArrayFloat_SetAt, void(void*, int, float))(self.Ptr(), index, value);
}

void LumoraCoreNexo::delete_lmc_GlueArrayFloat(HandleRef self)
{
    TETHRA(delete_lmc_GlueArrayFloat, void(void*))(self.Ptr());
}

namespace
{
// The address of the array's own storage, with no copy made, so what native code writes appears
// directly in the script array. A null array gives a null pointer instead of a failure here.
template<class T>
T* ElementsOf(pelmar::ArrayRef<T> array)
{
    return array.IsNull() ? nullptr : array.MutableElements().data();
}

// Native code gets a script array's storage with a count script code chose;
// a count past the array's end would have it read or write beyond it. A null
// array is left to the native side, which reports it.
template<class T>
void CheckFits(pelmar::ArrayRef<T> array, int64_t elements, const char* what)
{
    // Both sides are signed 64-bit numbers, so the comparison does not turn a negative value into
    // a huge one. With a length of 3, asking for 3 elements passes and asking for 4 throws before
    // native code is entered.
    if (!array.IsNull() && elements > static_cast<int64_t>(array.Length()))
        pelmar::Throw("ArgumentOutOfRangeException", what);
}
} // namespace

// Fills a script array with one native call. The capacity counts floats, not bytes, and may be
// smaller than the array but not larger. The export's integer result is returned as it is.
int32_t LumoraCoreNexo::lmc_GlueArrayFloat_CopyTo(HandleRef self, pelmar::ArrayRef<float> destination,
                                                  int32_t capacity)
{
    CheckFits(destination, capacity, "The capacity exceeds the destination's length");
    return TETHRA(lmc_GlueArrayFloat_CopyTo, int(void*, float*, int))(self.Ptr(), ElementsOf(destination), capacity);
}

// The int version needs its own stub because the export writes int elements; the capacity rule is
// the same.
int32_t LumoraCoreNexo::lmc_GlueArrayInt_CopyTo(HandleRef self, pelmar::ArrayRef<int32_t> destination,
                                                int32_t capacity)
{
    CheckFits(destination, capacity, "The capacity exceeds the destination's length");
    return TETHRA(lmc_GlueArrayInt_CopyTo, int(void*, int*, int))(self.Ptr(), ElementsOf(destination), capacity);
}

// Reads many point positions in one call, in place of a vector object per point. For 10 points
// with 3 components, the pairs array must hold at least 20 integers and the destination at least
// 30 floats.
int32_t LumoraCoreNexo::lmc_FDP_CopyPositions(HandleRef self, pelmar::ArrayRef<int32_t> groupIndexPairs,
                                              int32_t count, pelmar::ArrayRef<float> destination, int32_t components)
{
    // Two integers per point, so the count is doubled. The product is taken in 64 bits: a count of
    // 1,500,000,000 gives 3,000,000,000, which would wrap to a negative number in 32 bits and slip
    // past the check.
    CheckFits(groupIndexPairs, 2 * int64_t(count), "The point count exceeds the pairs given");
    // Widened before the multiplication for the same reason. Both checks come ahead of the export
    // call, so a failing one leaves the destination untouched.
    CheckFits(destination, int64_t(count) * components, "The positions exceed the destination's length");
    return TETHRA(lmc_FDP_CopyPositions, int(void*, const int*, int, float*, int))(
        self.Ptr(), ElementsOf(groupIndexPairs), count, ElementsOf(destination), components);
}

#undef TETHRA

// Tells the script runtime about the types, statics and methods above, under the names that script
// code and HelperMethod look up. It has to run before the first stub is called, since starting the
// module searches these classes for its callbacks. A method that is defined but not listed here
// cannot be found by name from script code.
void RegisterBridgeModule(pelmar::Registration& registration)
{
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    // Both fields are registered from the C++ members themselves, so the runtime learns the layout
    // of the struct that the stubs receive by value.
    registration.Class<HandleRef>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(HandleRef, m_Wrapper), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(HandleRef, m_Handle), PELMAR_FIELD_ATTR_PRIVATE);
    registration.Enum<EFormat>();
    registration.Enum<TrackImageFormat>();

    // Pending is registered as get_Pending, the name a script property getter has. RaiseIfPending
    // is not registered, so it serves C++ callers, while script code uses get_Pending and Retrieve
    // and raises the error itself.
    registration.Class<SWIGPendingException>()
        .StaticField(PELMAR_STATIC_MEMBER(SWIGPendingException, numExceptionsPending), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(SWIGPendingException, exceptionsLock), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&SWIGPendingException::Set>("Set", kStatic)
        .Method<&SWIGPendingException::Pending>("get_Pending", kStatic)
        .Method<&SWIGPendingException::Retrieve>("Retrieve", kStatic);

    // The handlers are registered with NativeCallable and not with Method, because native code
    // enters them through function pointers. The strings must equal those in kGeneralHandlers and
    // kArgumentHandlers; a difference compiles and shows up as MissingMethodException when the
    // module starts.
    registration.Class<SWIGExceptionHelper>()
        .StaticField(PELMAR_STATIC_MEMBER(SWIGExceptionHelper, delegates), PELMAR_FIELD_ATTR_PRIVATE)
        .NativeCallable<&SWIGExceptionHelper::SetPendingApplicationException>("SetPendingApplicationException", kStatic)
        .NativeCallable<&SWIGExceptionHelper::SetPendingArithmeticException>("SetPendingArithmeticException", kStatic)
        .NativeCallable<&SWIGExceptionHelper::SetPendingDivideByZeroException>("SetPendingDivideByZeroException",
                                                                                kStatic)
        .NativeCallable<&SWIGExceptionHelper::SetPendingIndexOutOfRangeException>(
            "SetPendingIndexOutOfRangeException", kStatic)
        .NativeCallable<&SWIGExceptionHelper::SetPendingInvalidCastException>("SetPendingInvalidCastException",
                                                                               kStatic)
        .NativeCallable<&SWIGExceptionHelper::SetPendingInvalidOperationException>(
            "SetPendingInvalidOperationException", kStatic)
        .NativeCallable<&SWIGExceptionHelper::SetPendingIOException>("SetPendingIOException", kStatic)
        .NativeCallable<&SWIGExceptionHelper::SetPendingNullReferenceException>("SetPendingNullReferenceException",
                                                                                 kStatic)
        .NativeCallable<&SWIGExceptionHelper::SetPendingOutOfMemoryException>("SetPendingOutOfMemoryException",
                                                                               kStatic)
        .NativeCallable<&SWIGExceptionHelper::SetPendingOverflowException>("SetPendingOverflowException", kStatic)
        .NativeCallable<&SWIGExceptionHelper::SetPendingSystemException>("SetPendingSystemException", kStatic)
        .NativeCallable<&SWIGExceptionHelper::SetPendingArgumentException>("SetPendingArgumentException", kStatic)
        .NativeCallable<&SWIGExceptionHelper::SetPendingArgumentNullException>("SetPendingArgumentNullException",
                                                                                kStatic)
        .NativeCallable<&SWIGExceptionHelper::SetPendingArgumentOutOfRangeException>(
            "SetPendingArgumentOutOfRangeException", kStatic);

    // The same link by name: SWIGStringHelper::New looks for "CreateString" with one parameter.
    registration.Class<SWIGStringHelper>()
        .StaticField(PELMAR_STATIC_MEMBER(SWIGStringHelper, stringDelegate), PELMAR_FIELD_ATTR_PRIVATE)
        .NativeCallable<&SWIGStringHelper::CreateString>("CreateString", kStatic);

// Takes the script name from the C++ name, so the two cannot drift apart. It expands to a call
// that starts with a dot and continues the chain below, which is why the entries have no
// semicolons between them and the last one ends the statement.
#define NEXO_STUB(name) .Method<&LumoraCoreNexo::name>(#name, kStatic)
    // A new stub needs an entry in this chain as well as its definition. EnsureStarted is left
    // out, since script code has no need to call it: the stubs do so on their own. The two helper
    // statics are registered because they hold script objects.
    registration.Class<LumoraCoreNexo>()
        .StaticField(PELMAR_STATIC_MEMBER(LumoraCoreNexo, swigExceptionHelper), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(LumoraCoreNexo, swigStringHelper), PELMAR_FIELD_ATTR_PRIVATE)
        NEXO_STUB(GetFormat)
        NEXO_STUB(isSingleThreaded_get)
        NEXO_STUB(TrackImageFormat2EFormat)
        NEXO_STUB(fpr_IPromiseResolver_Resolve)
        NEXO_STUB(delete_fpr_IPromiseResolver)
        NEXO_STUB(new_fpr_IFrameObserver)
        NEXO_STUB(fpr_IFrameObserver_Notify)
        NEXO_STUB(fpr_IFrameObserver_director_connect)
        NEXO_STUB(delete_fpr_IFrameObserver)
        NEXO_STUB(new_VadUV_Dimensions__SWIG_0)
        NEXO_STUB(new_VadUV_Dimensions__SWIG_1)
        NEXO_STUB(VadUV_Dimensions_GetWidth)
        NEXO_STUB(VadUV_Dimensions_GetHeight)
        NEXO_STUB(delete_VadUV_Dimensions)
        NEXO_STUB(new_VadUV_PlaneDetails__SWIG_0)
        NEXO_STUB(new_VadUV_PlaneDetails__SWIG_1)
        NEXO_STUB(VadUV_PlaneDetails_Equals)
        NEXO_STUB(VadUV_PlaneDetails_NotEquals)
        NEXO_STUB(VadUV_PlaneDetails_GetWidthSampling)
        NEXO_STUB(VadUV_PlaneDetails_GetHeightSampling)
        NEXO_STUB(VadUV_PlaneDetails_GetBytesPerPixel)
        NEXO_STUB(VadUV_PlaneDetails_GetName)
        NEXO_STUB(delete_VadUV_PlaneDetails)
        NEXO_STUB(VadUV_Plane_GetSize)
        NEXO_STUB(VadUV_Plane_GetWidth)
        NEXO_STUB(VadUV_Plane_GetHeight)
        NEXO_STUB(VadUV_Plane_GetBytesPerPixel)
        NEXO_STUB(VadUV_Plane_GetByte)
        NEXO_STUB(VadUV_Plane_SetByte)
        NEXO_STUB(VadUV_Plane_GetDetails)
        NEXO_STUB(VadUV_Plane_GetBuffer)
        NEXO_STUB(VadUV_Plane_SetBufferInternal)
        NEXO_STUB(delete_VadUV_Plane)
        NEXO_STUB(new_VadUV_IFormat__SWIG_0)
        NEXO_STUB(new_VadUV_IFormat__SWIG_1)
        NEXO_STUB(VadUV_IFormat_Equals)
        NEXO_STUB(VadUV_IFormat_NotEquals)
        NEXO_STUB(VadUV_IFormat_GetNumberOfPlanes)
        NEXO_STUB(VadUV_IFormat_GetPlaneDetails)
        NEXO_STUB(VadUV_IFormat_CalculateSizeForPlane)
        NEXO_STUB(delete_VadUV_IFormat)
        NEXO_STUB(new_VadUV_Image__SWIG_0)
        NEXO_STUB(new_VadUV_Image__SWIG_1)
        NEXO_STUB(new_VadUV_Image__SWIG_2)
        NEXO_STUB(new_VadUV_Image__SWIG_3)
        NEXO_STUB(VadUV_Image_Clone)
        NEXO_STUB(VadUV_Image_GetSize)
        NEXO_STUB(VadUV_Image_GetPlaneCount)
        NEXO_STUB(VadUV_Image_GetPlane__SWIG_0)
        NEXO_STUB(VadUV_Image_GetPlane__SWIG_1)
        NEXO_STUB(VadUV_Image_GetFormat)
        NEXO_STUB(delete_VadUV_Image)
        NEXO_STUB(new_fpr_FrameProvider)
        NEXO_STUB(fpr_FrameProvider_AddFrame__SWIG_0)
        NEXO_STUB(fpr_FrameProvider_ReuseInputFrame)
        NEXO_STUB(fpr_FrameProvider_GetFrame)
        NEXO_STUB(fpr_FrameProvider_Subscribe)
        NEXO_STUB(fpr_FrameProvider_Unsubscribe)
        NEXO_STUB(fpr_FrameProvider_Clear)
        NEXO_STUB(fpr_FrameProvider_SWIGUpcast)
        NEXO_STUB(delete_fpr_FrameProvider)
        NEXO_STUB(new_lmc_Vector2)
        NEXO_STUB(lmc_Vector2_x_get)
        NEXO_STUB(lmc_Vector2_x_set)
        NEXO_STUB(lmc_Vector2_y_get)
        NEXO_STUB(lmc_Vector2_y_set)
        NEXO_STUB(delete_lmc_Vector2)
        NEXO_STUB(new_lmc_Vector3)
        NEXO_STUB(lmc_Vector3_x_get)
        NEXO_STUB(lmc_Vector3_x_set)
        NEXO_STUB(lmc_Vector3_y_get)
        NEXO_STUB(lmc_Vector3_y_set)
        NEXO_STUB(lmc_Vector3_z_get)
        NEXO_STUB(lmc_Vector3_z_set)
        NEXO_STUB(delete_lmc_Vector3)
        NEXO_STUB(new_lmc_FDP)
        NEXO_STUB(lmc_FDP_Reset)
        NEXO_STUB(lmc_FDP_GetPos__SWIG_0)
        NEXO_STUB(lmc_FDP_GetPos__SWIG_1)
        NEXO_STUB(lmc_FDP_GetQuality__SWIG_0)
        NEXO_STUB(lmc_FDP_GetQuality__SWIG_1)
        NEXO_STUB(lmc_FDP_IsDefined__SWIG_0)
        NEXO_STUB(lmc_FDP_IsDefined__SWIG_1)
        NEXO_STUB(lmc_FDP_IsDetected__SWIG_0)
        NEXO_STUB(lmc_FDP_IsDetected__SWIG_1)
        NEXO_STUB(lmc_FDP_IsNormalized)
        NEXO_STUB(lmc_FDP_IsInitialized)
        NEXO_STUB(lmc_FDP_FP_START_GROUP_INDEX_get)
        NEXO_STUB(lmc_FDP_FP_END_GROUP_INDEX_get)
        NEXO_STUB(lmc_FDP_FP_NUMBER_OF_GROUPS_get)
        NEXO_STUB(lmc_FDP_GetFPName)
        NEXO_STUB(lmc_FDP_FPIsValid__SWIG_0)
        NEXO_STUB(lmc_FDP_FPIsValid__SWIG_1)
        NEXO_STUB(lmc_FDP_GroupSize)
        NEXO_STUB(lmc_FDP_GetMirrorPointIndex)
        NEXO_STUB(delete_lmc_FDP)
        NEXO_STUB(new_lmc_BeautyFaceData)
        NEXO_STUB(lmc_BeautyFaceData_status_get)
        NEXO_STUB(lmc_BeautyFaceData_status_set)
        NEXO_STUB(lmc_BeautyFaceData_GetImage)
        NEXO_STUB(lmc_BeautyFaceData_GetHasMaskProbability)
        NEXO_STUB(lmc_BeautyFaceData_GetTrackingQuality)
        NEXO_STUB(lmc_BeautyFaceData_GetTrackingQualityBdts)
        NEXO_STUB(lmc_BeautyFaceData_GetFrameRate)
        NEXO_STUB(lmc_BeautyFaceData_GetFaceTranslation)
        NEXO_STUB(lmc_BeautyFaceData_GetFaceTranslationCompensated)
        NEXO_STUB(lmc_BeautyFaceData_GetFaceRotation)
        NEXO_STUB(lmc_BeautyFaceData_GetFaceRotationApparent)
        NEXO_STUB(lmc_BeautyFaceData_GetGazeDirection)
        NEXO_STUB(lmc_BeautyFaceData_GetGazeDirectionGlobal)
        NEXO_STUB(lmc_BeautyFaceData_GetEyeClosure)
        NEXO_STUB(lmc_BeautyFaceData_GetIrisRadius)
        NEXO_STUB(lmc_BeautyFaceData_GetFeaturePoints3D)
        NEXO_STUB(lmc_BeautyFaceData_GetFeaturePoints3DRelative)
        NEXO_STUB(lmc_BeautyFaceData_GetFeaturePoints2D)
        NEXO_STUB(lmc_BeautyFaceData_GetFaceModelVertexCount)
        NEXO_STUB(lmc_BeautyFaceData_GetFaceModelVertices)
        NEXO_STUB(lmc_BeautyFaceData_GetFaceModelVerticesProjected)
        NEXO_STUB(lmc_BeautyFaceData_GetFaceModelTriangleCount)
        NEXO_STUB(lmc_BeautyFaceData_GetFaceModelTriangles)
        NEXO_STUB(lmc_BeautyFaceData_GetFaceModelTextureCoords)
        NEXO_STUB(lmc_BeautyFaceData_GetFaceModelTextureCoordsStatic)
        NEXO_STUB(lmc_BeautyFaceData_GetFaceScale)
        NEXO_STUB(lmc_BeautyFaceData_GetCameraFocus)
        NEXO_STUB(lmc_BeautyFaceData_IsDataInitialized)
        NEXO_STUB(delete_lmc_BeautyFaceData)
        NEXO_STUB(new_lmc_FaceTracker)
        NEXO_STUB(lmc_FaceTracker_CreateAndSubscribe)
        NEXO_STUB(lmc_FaceTracker_Notify)
        NEXO_STUB(lmc_FaceTracker_Get)
        NEXO_STUB(lmc_FaceTracker_stop)
        NEXO_STUB(lmc_FaceTracker_reset)
        NEXO_STUB(lmc_FaceTracker_SWIGUpcast)
        NEXO_STUB(delete_lmc_FaceTracker)
        NEXO_STUB(new_lmc_ImageFactory)
        NEXO_STUB(lmc_ImageFactory_Create)
        NEXO_STUB(delete_lmc_ImageFactory)
        NEXO_STUB(new_lmc_Output__SWIG_0)
        NEXO_STUB(new_lmc_Output__SWIG_1)
        NEXO_STUB(lmc_Output_status_get)
        NEXO_STUB(lmc_Output_status_set)
        NEXO_STUB(lmc_Output_faceData_get)
        NEXO_STUB(lmc_Output_faceData_set)
        NEXO_STUB(lmc_Output_frame_get)
        NEXO_STUB(lmc_Output_frame_set)
        NEXO_STUB(delete_lmc_Output)
        NEXO_STUB(lmc_OutputHandler_Run)
        NEXO_STUB(lmc_OutputHandler_Get)
        NEXO_STUB(delete_lmc_OutputHandler)
        NEXO_STUB(new_lmc_SyncComputed)
        NEXO_STUB(lmc_SyncComputed_Run)
        NEXO_STUB(lmc_SyncComputed_Get)
        NEXO_STUB(lmc_SyncComputed_SWIGUpcast)
        NEXO_STUB(delete_lmc_SyncComputed)
        NEXO_STUB(new_lmc_GlueArrayInt)
        NEXO_STUB(lmc_GlueArrayInt_GetSize)
        NEXO_STUB(lmc_GlueArrayInt_GetAt)
        NEXO_STUB(lmc_GlueArrayInt_SetAt)
        NEXO_STUB(delete_lmc_GlueArrayInt)
        NEXO_STUB(new_lmc_GlueArrayFloat)
        NEXO_STUB(lmc_GlueArrayFloat_GetSize)
        NEXO_STUB(lmc_GlueArrayFloat_GetAt)
        NEXO_STUB(lmc_GlueArrayFloat_SetAt)
        NEXO_STUB(delete_lmc_GlueArrayFloat)
        NEXO_STUB(lmc_GlueArrayFloat_CopyTo)
        NEXO_STUB(lmc_GlueArrayInt_CopyTo)
        NEXO_STUB(lmc_FDP_CopyPositions);
#undef NEXO_STUB
}
} // namespace lumora
