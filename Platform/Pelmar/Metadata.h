// The runtime's metadata records and process-wide state. Internal to
// libPelmar: native code sees these only as opaque handles.
#pragma once

#include "Platform/Pelmar/PelmarRegistration.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct PelmarAttributeEntry
{
    PelmarClass* klass;
    PelmarAttributeInit init;
    void* userData;
};

struct PelmarType
{
    uint8_t type = PELMAR_TYPE_END;
    bool byref = false;
    uint16_t attrs = 0;
    uint32_t genericParam = 0;
    // The class for CLASS, VALUETYPE, GENERICINST and primitives; the array
    // class for SZARRAY; null for VAR (and SZARRAY of VAR, see below).
    PelmarClass* klass = nullptr;
    // For SZARRAY of a generic parameter: the parameter index (klass null).
    bool arrayOfVar = false;
    PelmarObject* systemType = nullptr;
};

struct PelmarField
{
    std::string name;
    uint32_t flags = 0;
    int32_t offset = 0; // header counted for instance fields
    PelmarType* type = nullptr;
    PelmarClass* parent = nullptr;
    std::vector<PelmarAttributeEntry> attributes;
};

struct PelmarMethod
{
    std::string name;
    uint32_t flags = 0;
    PelmarClass* klass = nullptr;
    PelmarType* returnType = nullptr;
    std::vector<PelmarType*> params;
    PelmarMethodInvoker invoker = nullptr;
    void* userData = nullptr;
    uint32_t genericParamCount = 0;
    bool isInflated = false;
    const void* nativeCallable = nullptr; // static methods: the native-callable wrapper
    // How an invocation hands the result back, fixed with the return type.
    enum class Result : uint8_t
    {
        None,      // void
        Reference, // the object itself
        Value,     // boxed in resultClass
    } result = Result::None;
    int32_t resultSize = 0;
    PelmarClass* resultClass = nullptr;
    // Fixed with the signature for the invocation's lean path, one entry for
    // a call without arguments and one for a call with: what the call's
    // target must be for the lean path to take it. 0: never (no body,
    // a boxed result, or arguments the call lacks); kLeanAnyTarget: static,
    // or a value type's method, with no class to check; otherwise the
    // method's class (its address), which the target must be exactly.
    static constexpr uintptr_t kLeanAnyTarget = 1;
    uintptr_t leanClass[2] = {0, 0};
    std::vector<PelmarAttributeEntry> attributes;
};

struct PelmarClass
{
    // Kept first so that its offset is stable and reported to the engine.
    void* userData = nullptr;
    std::string nameSpace;
    std::string name;
    PelmarImage* image = nullptr;
    PelmarClass* parent = nullptr;
    PelmarClass* declaringType = nullptr;
    uint32_t flags = 0;
    uint32_t kind = PELMAR_CLASS_KIND_REFERENCE;
    int32_t instanceSize = 0; // boxed, header included
    int32_t valueSize = 0;    // value types: unboxed
    uint32_t alignment = 8;
    uint8_t enumBaseType = 0;
    uint8_t primitiveType = 0; // element type code of the core library's primitives
    uint32_t genericParamCount = 0;
    PelmarClass* genericDefinition = nullptr;
    std::vector<PelmarClass*> genericArguments;
    PelmarFinalizer finalizer = nullptr; // own or inherited, fixed when the layout is sealed
    PelmarFinalizer ownFinalizer = nullptr;

    // Arrays.
    bool isArray = false;
    PelmarClass* elementClass = nullptr;
    int32_t elementSize = 0;
    PelmarClass* arrayClass = nullptr; // the class of arrays of this class

    std::vector<PelmarField*> fields;
    std::vector<PelmarMethod*> methods;
    std::vector<PelmarClass*> nestedTypes;
    std::vector<PelmarClass*> interfaces;
    std::vector<PelmarAttributeEntry> attributes;

    PelmarType* byvalType = nullptr;
    PelmarType* enumBase = nullptr;

    // Static fields.
    uint32_t staticSize = 0;
    unsigned char* staticData = nullptr;

    // Reference maps for the collector, fixed on first use ("sealed"): the
    // offsets of every reference slot of a boxed instance (inline value
    // types flattened in), and of the static block.
    std::atomic<bool> sealed{false};
    std::vector<int32_t> referenceOffsets;
    std::vector<int32_t> staticReferenceOffsets;

    // Instances of a generic definition, by argument list.
    std::map<std::vector<PelmarClass*>, PelmarClass*> inflatedInstances;

    bool IsValueType() const { return kind != PELMAR_CLASS_KIND_REFERENCE; }
};

struct PelmarImage
{
    std::string name; // assembly name without ".dll"
    PelmarAssembly* assembly = nullptr;
    std::vector<PelmarClass*> classes;
    std::map<std::pair<std::string, std::string>, PelmarClass*> byName;
    // The assembly's own attributes (what kind of module it is).
    std::vector<PelmarAttributeEntry> attributes;
};

struct PelmarAssembly
{
    std::string fileName;
    PelmarImage image;
    void* library = nullptr;
};

struct PelmarDomain
{
    std::string name;
};

struct PelmarThread
{
    uint64_t generation = 0;
};

struct PelmarCustomAttrInfo
{
    std::vector<PelmarAttributeEntry> entries;
};

namespace pelmar
{
// The core library classes the runtime itself needs.
struct CoreClasses
{
    PelmarClass* object;
    PelmarClass* valueType;
    PelmarClass* enumClass;
    PelmarClass* voidClass;
    PelmarClass* boolean;
    PelmarClass* charClass;
    PelmarClass* sbyte;
    PelmarClass* byte;
    PelmarClass* int16;
    PelmarClass* uint16;
    PelmarClass* int32;
    PelmarClass* uint32;
    PelmarClass* int64;
    PelmarClass* uint64;
    PelmarClass* single;
    PelmarClass* doubleClass;
    PelmarClass* intPtr;
    PelmarClass* uintPtr;
    PelmarClass* string;
    PelmarClass* array;
    PelmarClass* systemType;
    PelmarClass* attribute;
    PelmarClass* list;
    PelmarClass* exception;
    PelmarClass* systemException;
    PelmarClass* argumentException;
    PelmarClass* argumentNullException;
    PelmarClass* nullReferenceException;
    PelmarClass* missingMethodException;
    PelmarClass* invalidCastException;
    PelmarClass* outOfMemoryException;
    // System.Collections.IEnumerator and its methods.
    PelmarClass* enumerator;
    PelmarMethod* enumeratorMoveNext;
    PelmarMethod* enumeratorCurrent;
    PelmarMethod* enumeratorReset;
};

// Field offsets of System.Exception and System.ArgumentException.
constexpr int32_t kExceptionMessageOffset = 16;
constexpr int32_t kExceptionInnerOffset = 24;
constexpr int32_t kExceptionStackTraceOffset = 32;
constexpr int32_t kExceptionSize = 40;
constexpr int32_t kArgumentExceptionParamNameOffset = 40;
constexpr int32_t kArgumentExceptionSize = 48;
// System.Type keeps its runtime type after the header.
constexpr int32_t kSystemTypeImplOffset = 16;

struct RuntimeState
{
    std::recursive_mutex metadataMutex; // registration and lazily made metadata
    PelmarDomain domain;
    PelmarAssembly corlibAssembly;
    std::vector<std::unique_ptr<PelmarAssembly>> assemblies;
    // Assemblies whose registration failed: their classes may be known
    // already, so they stay until shutdown.
    std::vector<std::unique_ptr<PelmarAssembly>> failedAssemblies;
    std::deque<PelmarClass> classes; // stable addresses
    std::deque<PelmarField> fields;
    std::deque<PelmarMethod> methods;
    std::deque<PelmarType> types;
    CoreClasses core{};
    uint64_t generation = 0;
    std::vector<std::unique_ptr<PelmarThread>> threads;
};

extern RuntimeState* g_Runtime;
extern std::atomic<uint64_t> g_Generation;

// Configuration set before init.
struct Configuration
{
    std::string configDir;
    std::string dataDir;
    std::string configName;
    std::string debuggerOptions;
    std::vector<std::string> arguments;
    int unhandledExceptionPolicy = 0;
};
Configuration& GetConfiguration();

void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline bool IsRunning()
{
    return g_Runtime != nullptr;
}

// Metadata helpers shared inside the library.
// Fixes how an invocation hands the method's result back.
void SetResultShape(PelmarMethod* method);
PelmarType* NewType();
PelmarType* TypeFromDesc(PelmarClass* owner, const PelmarTypeDesc& desc);
PelmarClass* ClassOfType(const PelmarType* type);
int32_t ValueSizeOfType(const PelmarType* type, uint32_t* alignment);
bool IsReferenceType(const PelmarType* type);
PelmarClass* PrimitiveClass(uint8_t typeCode);
PelmarClass* ArrayClassOf(PelmarClass* elementClass);
void SealClass(PelmarClass* klass);
bool IsSubclassOf(const PelmarClass* klass, const PelmarClass* other, bool checkInterfaces);
std::string TypeName(const PelmarType* type);
std::string ClassFullName(const PelmarClass* klass);
PelmarClass* FindClass(PelmarImage* image, const char* nameSpace, const char* name);
// The text without surrounding ASCII white space (ScriptCore.cpp).
std::string_view Trim(std::string_view text);

void BuildCoreLibrary(RuntimeState& runtime);
// The rest of the core library script code uses (ScriptCore.cpp).
void RegisterScriptCore(RuntimeState& runtime);
// The non-generic collections, their interfaces, IDisposable and DateTime
// (CoreObjectCollections.cpp).
void RegisterObjectCollections(RuntimeState& runtime);
// System.Guid and the streams of System.IO (CoreStreams.cpp).
void RegisterStreamsAndGuid(RuntimeState& runtime);
// Calls a method's body from script code (System.MissingMethodException
// when it has none); exceptions propagate. InvokeBoxed answers the result
// boxed when box is set and it is a value, the object for a reference, and
// null for void.
void InvokeMethod(PelmarMethod* method, void* self, void** args, void* result);
PelmarObject* InvokeBoxed(PelmarMethod* method, void* self, void** args, bool box);
// "<class full name>: <message>", and the stack trace on further lines.
std::string DescribeException(PelmarObject* exception);
// Runs an attribute's init callback as script code; false when it threw.
bool CallAttributeInit(PelmarAttributeInit init, PelmarObject* attribute, void* userData);

// The script frames of the calling thread, innermost last: the methods
// the runtime entered through their invokers. Deeper frames than the array
// holds are counted (ThreadState::frameCount) but not named.
struct FrameStack
{
    static constexpr uint32_t kMaxFrames = 128;
    const PelmarMethod* frames[kMaxFrames]{};
};

// Everything the runtime keeps per thread, in one block of the initial-exec
// thread-local model: libPelmar is loaded with the process, so each access
// is one address computation rather than a call into the dynamic loader.
struct ThreadState
{
    // Side by side, so that a call from native code tests and sets both
    // with one access each.
    int depth = 0;           // nesting of script entries
    uint32_t frameCount = 0; // script frames on the stack (see FrameStack)
    bool ownsWorld = false;        // inside a liveness calculation
    void* record = nullptr;        // the collector's record of this thread
    std::atomic<int>* busy = nullptr; // its busy flag
    uint64_t recordGeneration = 0; // the heap the record belongs to
    // The outermost lean call's target, arguments and exception slot, for
    // its ends off the common course (its method is frame 0): kept here
    // rather than in registers saved across the call.
    void* leanTarget = nullptr;
    void** leanArguments = nullptr;
    PelmarObject** leanException = nullptr;
    FrameStack frames;
};
extern constinit thread_local ThreadState t_State __attribute__((tls_model("initial-exec")));

// The thread's script depth and frame count as one word: zero when the
// thread is outside script code with no frames, read with one load.
inline uint64_t DepthAndFrames(const ThreadState& state)
{
    static_assert(offsetof(ThreadState, depth) == 0 && offsetof(ThreadState, frameCount) == sizeof(int) &&
                  sizeof(int) + sizeof(uint32_t) == sizeof(uint64_t));
    uint64_t word;
    std::memcpy(&word, &state, sizeof(word));
    return word;
}

// One frame for the life of the scope.
class FrameScope
{
public:
    explicit FrameScope(const PelmarMethod* method)
    {
        ThreadState& state = t_State;
        if (state.frameCount < FrameStack::kMaxFrames)
            state.frames.frames[state.frameCount] = method;
        ++state.frameCount;
    }
    ~FrameScope() { --t_State.frameCount; }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;
};

// The calling thread's script frames, innermost first, one a line:
// "Ns.Class:Method (System.Int32,System.String)".
std::string CurrentStackTrace();

// Objects (ObjectModel.cpp).
// zeroed false leaves all but the header as malloc gave it: only for
// objects whose bytes hold no reference, filled before anyone reads them.
PelmarObject* AllocateObject(PelmarClass* klass, size_t size, bool zeroed = true);
PelmarString* NewString(const uint16_t* chars, int32_t length);
PelmarString* NewStringFromUtf8(const char* utf8, size_t byteCount);
std::string StringToUtf8(const PelmarString* str);
PelmarObject* NewException(PelmarClass* klass, const char* message);

// Script entries and the collector (GarbageCollector.cpp). A thread in
// script code is "busy": the collector runs only when no thread is. The
// entries are inline because every invocation makes one; what they cannot
// decide on the spot (a first entry, a collection holding the world, a
// pending collection on the way out) goes to the out-of-line halves.
extern std::atomic<bool> g_Collecting;
// The running heap's generation (kHeapGenerationStep per heap) and, in its
// low bit, whether a collection is pending: one word, so that a call from
// native code tests both with one load. A thread's record belongs to the
// heap whose generation it holds (ThreadState::recordGeneration, pending
// bit clear).
extern std::atomic<uint64_t> g_HeapState;
constexpr uint64_t kCollectionPendingBit = 1;
constexpr uint64_t kHeapGenerationStep = 2;

inline uint64_t HeapGeneration(std::memory_order order = std::memory_order_relaxed)
{
    return g_HeapState.load(order) & ~kCollectionPendingBit;
}

inline bool CollectionPending()
{
    return (g_HeapState.load(std::memory_order_relaxed) & kCollectionPendingBit) != 0;
}
extern bool g_HeavyBarrier;
void EnterScriptSlow();
void LeaveScriptSlow(PelmarObject* const* extraRoots, size_t extraRootCount);
void CollectAfterLeave(PelmarObject* const* extraRoots, size_t extraRootCount);

// The busy side of the barrier pair with the collector (see
// GarbageCollector.cpp): a compiler fence where the collector issues a
// process-wide barrier, a full fence where it cannot.
inline void LightFence()
{
    if (g_HeavyBarrier)
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

// True when the calling thread's record belongs to the running heap.
inline bool HasCurrentRecord(const ThreadState& state)
{
    return state.busy && state.recordGeneration == HeapGeneration();
}

inline void EnterScript()
{
    ThreadState& state = t_State;
    if (state.depth++ > 0)
        return;
    if (HasCurrentRecord(state)) [[likely]]
    {
        state.busy->store(1, std::memory_order_relaxed);
        LightFence();
        if (!g_Collecting.load(std::memory_order_relaxed) || state.ownsWorld) [[likely]]
            return;
        state.busy->store(0, std::memory_order_release);
    }
    EnterScriptSlow();
}

// extraRoots: objects a pending collection run on the way out must keep.
inline void LeaveScript(PelmarObject* const* extraRoots, size_t extraRootCount)
{
    ThreadState& state = t_State;
    if (state.depth > 1)
    {
        --state.depth;
        return;
    }
    if (state.depth != 1 || !HasCurrentRecord(state)) [[unlikely]]
    {
        LeaveScriptSlow(extraRoots, extraRootCount);
        return;
    }
    state.depth = 0;
    state.busy->store(0, std::memory_order_release);
    if (CollectionPending() && !state.ownsWorld) [[unlikely]]
        CollectAfterLeave(extraRoots, extraRootCount);
}

inline int ScriptDepth()
{
    return t_State.depth;
}

void MakePermanent(PelmarObject* obj);
void InitializeCollector();
void ShutdownCollector();
} // namespace pelmar
