/*
 * Keeps the engine's view of its script classes: a table from native types to script classes, a
 * sorted reverse list, a registry of script caches and the parallel lists of assemblies.
 * RebuildNativeTypeToScriptingClass fills both type maps through the two Find methods, and the
 * later lookups just index the table or bisect the list. So the rebuild has to run before those
 * lookups find anything. The registry reaches a cache's key, count and release through an
 * installed table of functions, and its map is read and changed under a mutex.
 */
#include "Runtime/Scripting/ScriptingManager.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Strings/StringUtilities.h"

#include <algorithm>
#include <atomic>

// The extern declarations in the header give these constants external linkage; without them a
// const at namespace scope would be local to this file.
const char* const kCorLibAssemblyName = "mscorlib.dll";
const char* const kEngineAssemblyName = "ZeltoEngine.dll";
const char* const kEngineNameSpace = "ZeltoEngine";
const char* const kEngine2DNameSpace = "ZeltoEngine.U2D";
const char* const kEngineAINameSpace = "ZeltoEngine.AI";
const char* const kEngineAudioNameSpace = "ZeltoEngine.Audio";
const char* const kEngineRenderingNameSpace = "ZeltoEngine.Rendering";
const char* const kEngineDirectorNameSpace = "ZeltoEngine.Playables";
const char* const kEngineDirectorAudioNameSpace = "ZeltoEngine.Playables.Audio";
const char* const kEngineProfilingNameSpace = "ZeltoEngine.Profiling";
const char* const kEngineTilemapNameSpace = "ZeltoEngine.Tilemaps";
const char* const kEditorExperimental2DNameSpace = "ZeltoEngine.Experimental.U2D";
const char* const kEngineExperimentalRenderingNameSpace = "ZeltoEngine.Experimental.Rendering";
const char* const kEngineVRNameSpace = "ZeltoEngine.XR";
const char* const kEngineVideoNameSpace = "ZeltoEngine.Video";
const char* const kEngineAnimationsNameSpace = "ZeltoEngine.Animations";
const char* const kEngineVFXNameSpace = "ZeltoEngine.VFX";

namespace
{
    // Constant-initialized, so installing a table during another file's static initialization
    // cannot be undone by a later initializer here.
    constinit std::atomic<const ScriptCacheOperations*> s_ScriptCacheOperations{nullptr};
}

// Only the pointer is kept, so the table must stay alive and filled in while it is installed. The
// release store pairs with the acquire loads below: a thread that sees the pointer also sees the
// table's contents.
void SetScriptCacheOperations(const ScriptCacheOperations* operations)
{
    s_ScriptCacheOperations.store(operations, std::memory_order_release);
}

// ---- script-asset set ----------------------------------------------------------------

bool MonoScriptManager::AddScript(int32_t instanceID)
{
    const MonoScriptReference reference{instanceID};
    auto it = std::lower_bound(m_Scripts.begin(), m_Scripts.end(), reference);
    // The bisection needs the set already sorted. With {3, 8}, adding 5 stops at 8 and inserts
    // before it, while adding 8 stops at the equal entry and changes nothing.
    if (it != m_Scripts.end() && *it == reference)
        return false;
    m_Scripts.insert(it, 1, reference);
    return true;
}

void MonoScriptManager::SortAndUnique()
{
    // Sorting has to come first, because std::unique drops only neighbouring duplicates: {8, 3, 8}
    // becomes {3, 8, 8}, then two entries are kept.
    std::sort(m_Scripts.begin(), m_Scripts.end());
    m_Scripts.resize_uninitialized(size_t(std::unique(m_Scripts.begin(), m_Scripts.end()) - m_Scripts.begin()));
}

// ---- the manager ----------------------------------------------------------------------------

ScriptingManager::ScriptingManager(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode)
    , m_MonoScriptManager(label)
    , m_CommonScriptingClasses{}
    , m_NativeTypeToScriptingClass(label)
    , m_ScriptCaches(label)
    , m_ScriptingClassToNativeType(label)
    , m_AssemblyNames(label)
    , m_AssemblyTypes(label)
    , m_AssemblyImages(label)
{
    SetManagerPtrInContext(ManagerContext::kMonoManager, this);
}

ScriptingManager::~ScriptingManager()
{
    // Must run in the destructor body, while the reverse map it walks still exists.
    ForgetWrapperClasses();
    // The slot is cleared only if it still holds this manager, so one that has since taken the
    // slot stays registered.
    if (GetManagerPtrFromContext(ManagerContext::kMonoManager) == this)
        SetManagerPtrInContext(ManagerContext::kMonoManager, nullptr);
}

bool ScriptingManager::IsTrustedToken(const core::string&)
{
    return false;
}

void ScriptingManager::RebuildNativeTypeToScriptingClass()
{
    dynamic_array<const Zelto::Type*> types(kMemTempAlloc);
    TypeOf<Object>()->FindAllDerivedClasses(types);

    // Has to precede the clearing of the reverse map, which is the only record of the wrapper
    // classes to take back.
    ForgetWrapperClasses();
    m_NativeTypeToScriptingClass.clear();
    // Sized by the count of all native types so that a runtime index addresses it directly; types
    // outside the Object hierarchy keep null.
    m_NativeTypeToScriptingClass.resize_initialized(Zelto::Type::GetTypeCount(), nullptr);
    m_ScriptingClassToNativeType.clear();

    ScriptingClassPtr engineObject = scripting_class_from_fullname(kEngineAssemblyName, kEngineNameSpace, "Object");
    // The types come in runtime-index order, where a base type precedes the
    // types derived from it: a type without a class of its own takes the
    // entry already made for its base, so each type's class is looked up
    // once.
    for (const Zelto::Type* type : types)
    {
        ScriptingClassPtr own = FindScriptingClassForNativeType(type, engineObject);
        ScriptingClassPtr klass = own;
        if (klass == nullptr && type != TypeOf<Object>())
            klass = ScriptingClassForNativeType(type->GetBaseClass());
        const uint32_t index = type->GetRuntimeTypeIndex();
        if (index < m_NativeTypeToScriptingClass.size())
            m_NativeTypeToScriptingClass[index] = klass;
        // Only a type's own class enters the reverse map. If Base has class A and Derived has
        // none, the table gives A for both, but A leads back to Base alone.
        if (own != nullptr)
        {
            m_ScriptingClassToNativeType.emplace_back(own, type);
            scripting_class_set_zeltoclassinformation(own, type);
            // Engine objects handed to script code get wrappers of this class.
            Scripting::SetScriptingWrapperClassForNativeType(type, own);
        }
    }

    // These pairs extend the reverse map only and skip the subclass test. Coming after the loop,
    // they lose to a hierarchy type that has the same class. The common classes must be filled in
    // beforehand, since a null class adds no pair.
    AddOutOfHierarchyNativeTypeToScriptingClass(Zelto::Type::FindTypeByName("Collision"), FindScriptingClassForClassName("Collision", "Physics"));
    AddOutOfHierarchyNativeTypeToScriptingClass(Zelto::Type::FindTypeByName("Collision2D"), FindScriptingClassForClassName("Collision2D", "Physics2D"));
    AddOutOfHierarchyNativeTypeToScriptingClass(TypeOf<bool>(), m_CommonScriptingClasses.boolean);
    AddOutOfHierarchyNativeTypeToScriptingClass(TypeOf<int>(), m_CommonScriptingClasses.int32);
    AddOutOfHierarchyNativeTypeToScriptingClass(TypeOf<float>(), m_CommonScriptingClasses.floatSingle);

    // Of several pairs with one class the first added stays.
    std::stable_sort(m_ScriptingClassToNativeType.begin(), m_ScriptingClassToNativeType.end(),
                     [](const auto& a, const auto& b) { return std::less<ScriptingClassPtr>()(a.first, b.first); });
    auto last = std::unique(m_ScriptingClassToNativeType.begin(), m_ScriptingClassToNativeType.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; });
    m_ScriptingClassToNativeType.resize_uninitialized(size_t(last - m_ScriptingClassToNativeType.begin()));
}

// An entry that now holds a different class is left as it is. The reverse map itself is not
// changed here.
void ScriptingManager::ForgetWrapperClasses()
{
    // Only the entries this manager recorded (its own classes in the engine
    // hierarchy); the classes die with the runtime the manager belongs to.
    for (const auto& [klass, type] : m_ScriptingClassToNativeType)
        if (Scripting::ScriptingWrapperClassForNativeType(type) == klass)
            Scripting::SetScriptingWrapperClassForNativeType(type, nullptr);
}

void ScriptingManager::AddOutOfHierarchyNativeTypeToScriptingClass(const Zelto::Type* type, ScriptingClassPtr klass)
{
    if (klass != nullptr)
        m_ScriptingClassToNativeType.emplace_back(klass, type);
}

// The first namespace with a match wins, so the order of the list decides between classes of the
// same name. "Collision" in "Physics" is looked up in ZeltoEngine.PhysicsModule.dll, first as
// ZeltoEngine.Collision; a name that is nowhere costs 15 lookups.
ScriptingClassPtr ScriptingManager::FindScriptingClassForClassName(const char* className, const char* moduleName) const
{
    static const char* const kNameSpaces[] = {
        kEngineNameSpace, kEngineAudioNameSpace, kEngineDirectorNameSpace, kEngineDirectorAudioNameSpace,
        kEngine2DNameSpace, kEngineAINameSpace, kEngineProfilingNameSpace, kEngineVRNameSpace,
        kEngineRenderingNameSpace, kEngineExperimentalRenderingNameSpace, kEngineAnimationsNameSpace,
        kEngineTilemapNameSpace, kEditorExperimental2DNameSpace, kEngineVideoNameSpace, kEngineVFXNameSpace,
    };
    if (className == nullptr || moduleName == nullptr)
        return nullptr;
    const core::string assembly = Format("ZeltoEngine.%sModule.dll", moduleName);
    for (const char* nameSpace : kNameSpaces)
        if (ScriptingClassPtr klass = scripting_class_from_fullname(assembly.c_str(), nameSpace, className))
            return klass;
    return nullptr;
}

ScriptingClassPtr ScriptingManager::FindScriptingClassForNativeType(const Zelto::Type* type, ScriptingClassPtr baseClass) const
{
    if (type == nullptr)
        return nullptr;
    ScriptingClassPtr klass = FindScriptingClassForClassName(type->GetName(), type->GetModule());
    // A class that merely shares the type's name but does not derive from baseClass counts as not
    // found.
    return klass != nullptr && scripting_class_is_subclass_of(klass, baseClass) ? klass : nullptr;
}

ScriptingClassPtr ScriptingManager::ScriptingClassForNativeType(const Zelto::Type* type) const
{
    if (type == nullptr || type->GetRuntimeTypeIndex() >= m_NativeTypeToScriptingClass.size())
        return nullptr;
    return m_NativeTypeToScriptingClass[type->GetRuntimeTypeIndex()];
}

const Zelto::Type* ScriptingManager::NativeTypeForScriptingClass(ScriptingClassPtr klass) const
{
    // Must use the same ordering as the sort in the rebuild, and is valid only once that sort has
    // run.
    auto it = std::lower_bound(m_ScriptingClassToNativeType.begin(), m_ScriptingClassToNativeType.end(), klass,
                               [](const auto& entry, ScriptingClassPtr k) { return std::less<ScriptingClassPtr>()(entry.first, k); });
    // The bisection stops at the first entry not below klass, which may belong to another class,
    // hence the equality test.
    return it != m_ScriptingClassToNativeType.end() && it->first == klass ? it->second : nullptr;
}

ScriptingObjectPtr ScriptingManager::CreateInstance(ScriptingClassPtr klass) const
{
    return klass != nullptr ? scripting_object_new(klass) : nullptr;
}

// ---- script-cache registry ------------------------------------------------------------------

MonoScriptCache* ScriptingManager::GetMonoScriptCache(uint64_t key) const
{
    Mutex::AutoLock lock(m_ScriptCachesMutex);
    // Unlike operator[], find adds no entry for an unknown key.
    auto it = m_ScriptCaches.find(key);
    return it != m_ScriptCaches.end() ? it->second : nullptr;
}

// The cache's count is not raised here, so the reference that NotifyScriptCacheRelease later drops
// must come with the cache. When the key is taken, the earlier cache stays and the new one is not
// entered.
void ScriptingManager::RegisterScriptCache(MonoScriptCache* cache)
{
    const ScriptCacheOperations* operations = s_ScriptCacheOperations.load(std::memory_order_acquire);
    if (cache == nullptr || operations == nullptr)
        return;
    const uint64_t key = operations->getKey(cache);
    Mutex::AutoLock lock(m_ScriptCachesMutex);
    // A new key starts as a null entry, so one lookup serves both the test and the store.
    MonoScriptCache*& entry = m_ScriptCaches[key];
    if (entry == nullptr)
        entry = cache;
}

void ScriptingManager::NotifyScriptCacheRelease(uint64_t key)
{
    const ScriptCacheOperations* operations = s_ScriptCacheOperations.load(std::memory_order_acquire);
    if (operations == nullptr)
        return;
    MonoScriptCache* released = nullptr;
    {
        Mutex::AutoLock lock(m_ScriptCachesMutex);
        auto it = m_ScriptCaches.find(key);
        if (it == m_ScriptCaches.end() || it->second == nullptr)
            return;
        // At a count of 2 someone besides the registry still holds the cache and the entry stays;
        // at 1 it goes.
        if (operations->getRefCount(it->second) > 1)
            return;
        released = it->second;
        // Erased before the release, so that no lookup can find a cache that is being destroyed.
        m_ScriptCaches.erase(it);
    }
    // Outside the lock: destroying the cache may release other caches.
    operations->release(released);
}

// ---- assemblies ------------------------------------------------------------------------------

core::string ScriptingManager::GetAssemblyName(int index) const
{
    // The two lists may differ in length, and a null image marks an assembly that did not load.
    // With three names and two images, index 2 gives the empty string although GetAssemblyCount
    // answers 3.
    if (index < 0 || size_t(index) >= m_AssemblyImages.size() || m_AssemblyImages[index] == nullptr || size_t(index) >= m_AssemblyNames.size())
        return core::string();
    return m_AssemblyNames[index];
}

ScriptingImagePtr ScriptingManager::GetImage(int index) const
{
    if (index < 0 || size_t(index) >= m_AssemblyImages.size())
        return nullptr;
    return m_AssemblyImages[index];
}

ScriptingManager* GetScriptingManagerPtr()
{
    // The cast is unchecked, so the slot may hold only a ScriptingManager or a class derived from
    // it.
    return static_cast<ScriptingManager*>(GetManagerPtrFromContext(ManagerContext::kMonoManager));
}

// Requires a manager in the slot; where there may be none, GetScriptingManagerPtr can be tested
// for null.
ScriptingManager& GetScriptingManager()
{
    return *GetScriptingManagerPtr();
}
