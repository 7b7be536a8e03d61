// The entry points of engine services that this build does not contain
// (rendering, playables, the player loop's phases, networking, platform
// notifications and more). The engine looks every one of them up by name
// when the script runtime starts and logs each one it cannot find; their
// services never call them here, so each is registered as what the lookup
// needs: the class (a nested one under its outer class) and, for a method
// entry, a static method that does nothing.
//
// The list holds only entries whose class the core module does not author
// elsewhere, so a missing member of an authored class is still reported by
// the start-up.
#include "ScriptAPI/CoreModule/CoreModuleEntryPoints.h"

#include "Platform/Pelmar/PelmarRegistration.h"

#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace ZeltoEngine
{
namespace
{
// One row of the table. The pointers refer to string literals, so a row owns nothing and stays
// valid for the whole run. A class may stand in several rows, one for each method it needs, and
// EntryPointRegistry resolves all of them to the same class.
struct EntryPoint
{
    // For a nested class this is the namespace of its outermost class. The nested class itself is
    // registered with an empty one, and this value then serves to find the outer class and to
    // build the cache key.
    const char* nameSpace;
    const char* className; // "Outer/Inner" for a nested class
    // A row with a method also brings in its class, so a class needs no row of its own once it has
    // a method row. ComputeShader, for example, appears just once, with FindKernel.
    const char* method;    // null for a class entry
};

// The rows are worked through from top to bottom, but a nested class need not follow its outer
// class, since the outer one is registered on demand. Nothing filters out a method that is listed
// twice: each method row leads to one registration, so keep the pairs of class and method unique
// when adding rows.
constexpr EntryPoint kEntryPoints[] = {
    {"Zelto.Collections", "DeallocateOnJobCompletionAttribute", nullptr},
    {"Zelto.Collections.LowLevel.Unsafe", "NativeContainerAttribute", nullptr},
    {"Zelto.Collections.LowLevel.Unsafe", "NativeContainerIsAtomicWriteOnlyAttribute", nullptr},
    {"Zelto.Collections.LowLevel.Unsafe", "NativeContainerIsReadOnlyAttribute", nullptr},
    {"Zelto.Collections.LowLevel.Unsafe", "NativeContainerNeedsThreadIndexAttribute", nullptr},
    {"Zelto.Collections.LowLevel.Unsafe", "NativeContainerSupportsDeallocateOnJobCompletionAttribute", nullptr},
    {"Zelto.Collections.LowLevel.Unsafe", "NativeContainerSupportsDeferredConvertListToArray", nullptr},
    {"Zelto.Collections.LowLevel.Unsafe", "NativeContainerSupportsMinMaxWriteRestrictionAttribute", nullptr},
    {"Zelto.Collections.LowLevel.Unsafe", "NativeDisableContainerSafetyRestrictionAttribute", nullptr},
    {"Zelto.Collections.LowLevel.Unsafe", "NativeDisableUnsafePtrRestrictionAttribute", nullptr},
    {"Zelto.Collections.LowLevel.Unsafe", "NativeSetClassTypeToNullOnScheduleAttribute", nullptr},
    {"Zelto.Collections.LowLevel.Unsafe", "NativeSetThreadIndexAttribute", nullptr},
    {"Zelto.Collections", "NativeDisableParallelForRestrictionAttribute", nullptr},
    {"Zelto.Collections", "NativeFixedLengthAttribute", nullptr},
    {"Zelto.Collections", "NativeMatchesParallelForLengthAttribute", nullptr},
    {"Zelto.Collections", "ReadOnlyAttribute", nullptr},
    {"Zelto.Collections", "WriteOnlyAttribute", nullptr},
    {"ZeltoEngine", "AssemblyIsEditorAssembly", nullptr},
    {"ZeltoEngine", "ComputeShader", "FindKernel"},
    {"ZeltoEngine", "ContextMenu", nullptr},
    {"ZeltoEngine.Experimental.Playables", "TexturePlayableOutput", nullptr},
    {"ZeltoEngine.Experimental.U2D", "SpriteIntermediateRendererInfo", nullptr},
    {"ZeltoEngine.iOS", "LocalNotification", nullptr},
    {"ZeltoEngine.iOS", "RemoteNotification", nullptr},
    {"ZeltoEngine", "LowerResBlitTexture", "LowerResBlitTextureDontStripMe"},
    {"ZeltoEngine", "Mesh", nullptr},
    {"ZeltoEngine", "MeshFilter", "DontStripMeshFilter"},
    {"ZeltoEngine", "MeshRenderer", "DontStripMeshRenderer"},
    {"ZeltoEngine.Playables", "INotificationReceiver", nullptr},
    {"ZeltoEngine.Playables", "INotificationReceiver", "OnNotify"},
    {"ZeltoEngine.Playables", "IPlayableBehaviour", "OnBehaviourPause"},
    {"ZeltoEngine.Playables", "IPlayableBehaviour", "OnBehaviourPlay"},
    {"ZeltoEngine.Playables", "IPlayableBehaviour", "OnGraphStart"},
    {"ZeltoEngine.Playables", "IPlayableBehaviour", "OnGraphStop"},
    {"ZeltoEngine.Playables", "IPlayableBehaviour", "OnPlayableCreate"},
    {"ZeltoEngine.Playables", "IPlayableBehaviour", "OnPlayableDestroy"},
    {"ZeltoEngine.Playables", "IPlayableBehaviour", "PrepareFrame"},
    {"ZeltoEngine.Playables", "IPlayableBehaviour", "ProcessFrame"},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/AnalyticsCoreStatsUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/ClearIntermediateRenderers", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/ClearLines", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/DeliverIosPlatformEvents", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/DispatchEventQueueEvents", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/ExecuteMainThreadJobs", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/GpuTimestamp", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/PerformanceAnalyticsUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/PhysicsResetInterpolatedTransformPosition", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/PlayerCleanupCachedData", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/PollHtcsPlayerConnection", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/PollPlayerConnection", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/PresentBeforeUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/ProcessMouseInWindow", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/ProcessRemoteInput", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/ProfilerStartFrame", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/RendererNotifyInvisible", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/ResetFrameStatsAfterPresent", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/ScriptRunDelayedStartupFrame", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/SpriteAtlasManagerUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/TangoUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/ZeltoWebRequestUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/UpdateAsyncReadbackManager", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/UpdateCanvasRectTransform", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/UpdateInputManager", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/UpdateKinect", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/UpdateMainGameViewRect", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/UpdatePreloading", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/UpdateStreamingManager", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/UpdateTextureStreamingManager", nullptr},
    {"ZeltoEngine.PlayerLoop", "EarlyUpdate/XRUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "FixedUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "FixedUpdate/AudioFixedUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "FixedUpdate/ClearLines", nullptr},
    {"ZeltoEngine.PlayerLoop", "FixedUpdate/DirectorFixedSampleTime", nullptr},
    {"ZeltoEngine.PlayerLoop", "FixedUpdate/DirectorFixedUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "FixedUpdate/DirectorFixedUpdatePostPhysics", nullptr},
    {"ZeltoEngine.PlayerLoop", "FixedUpdate/LegacyFixedAnimationUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "FixedUpdate/NewInputFixedUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "FixedUpdate/Physics2DFixedUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "FixedUpdate/PhysicsFixedUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "FixedUpdate/ScriptRunBehaviourFixedUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "FixedUpdate/ScriptRunDelayedFixedFrameRate", nullptr},
    {"ZeltoEngine.PlayerLoop", "FixedUpdate/XRFixedUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "Initialization", nullptr},
    {"ZeltoEngine.PlayerLoop", "Initialization/AsyncUploadTimeSlicedUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "Initialization/DirectorSampleTime", nullptr},
    {"ZeltoEngine.PlayerLoop", "Initialization/PlayerUpdateTime", nullptr},
    {"ZeltoEngine.PlayerLoop", "Initialization/SynchronizeInputs", nullptr},
    {"ZeltoEngine.PlayerLoop", "Initialization/SynchronizeState", nullptr},
    {"ZeltoEngine.PlayerLoop", "Initialization/XREarlyUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/BatchModeUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/ClearImmediateRenderers", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/DirectorLateUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/DirectorRenderImage", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/EndGraphicsJobsAfterScriptLateUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/EnlightenRuntimeUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/ExecuteGameCenterCallbacks", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/FinishFrameRendering", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/GUIClearEvents", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/InputEndFrame", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/MemoryFrameMaintenance", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/ParticleSystemEndUpdateAll", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/PhysicsSkinnedClothBeginUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/PhysicsSkinnedClothFinishUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/PlayerEmitCanvasGeometry", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/PlayerSendFrameComplete", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/PlayerSendFramePostPresent", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/PlayerSendFrameStarted", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/PlayerUpdateCanvases", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/PresentAfterDraw", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/ProcessWebSendMessages", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/ProfilerEndFrame", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/ProfilerSynchronizeStats", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/ResetInputAxis", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/ScriptRunDelayedDynamicFrameRate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/ShaderHandleErrors", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/SortingGroupsUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/ThreadedLoadingDebug", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/TriggerEndOfFrameCallbacks", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/UpdateAllRenderers", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/UpdateAllSkinnedMeshes", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/UpdateAudio", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/UpdateCanvasRectTransform", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/UpdateCaptureScreenshot", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/UpdateCustomRenderTextures", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/UpdateRectTransform", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/UpdateResolution", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/UpdateSubstance", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/UpdateVideo", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/UpdateVideoTextures", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/VFXUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PostLateUpdate/XRPostPresent", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreLateUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreLateUpdate/AIUpdatePostScript", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreLateUpdate/ConstraintManagerUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreLateUpdate/DirectorDeferredEvaluate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreLateUpdate/DirectorUpdateAnimationBegin", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreLateUpdate/DirectorUpdateAnimationEnd", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreLateUpdate/EndGraphicsJobsAfterScriptUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreLateUpdate/LegacyAnimationUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreLateUpdate/ParticleSystemBeginUpdateAll", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreLateUpdate/ScriptRunBehaviourLateUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreLateUpdate/VornUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreLateUpdate/UpdateMasterServerInterface", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreLateUpdate/UpdateNetworkManager", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreUpdate/AIUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreUpdate/CheckTexFieldInput", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreUpdate/IMGUISendQueuedEvents", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreUpdate/NewInputUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreUpdate/Physics2DUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreUpdate/PhysicsUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreUpdate/SendMouseEvents", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreUpdate/UpdateVideo", nullptr},
    {"ZeltoEngine.PlayerLoop", "PreUpdate/WindUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "Update", nullptr},
    {"ZeltoEngine.PlayerLoop", "Update/DirectorUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "Update/ScriptRunBehaviourUpdate", nullptr},
    {"ZeltoEngine.PlayerLoop", "Update/ScriptRunDelayedDynamicFrameRate", nullptr},
    {"ZeltoEngine.PlayerLoop", "Update/ScriptRunDelayedTasks", nullptr},
};

// The invoker shared by the static entries. It reads and writes none of its arguments, which suits
// the void return type that AddMethod declares; an entry with a result would need an invoker of
// its own.
void DoNothing(const PelmarMethod*, void*, void**, void*) {}

bool IsInterfaceName(std::string_view name)
{
    // The length is tested first, so a name of one letter is turned down before name[1] is read.
    return name.size() > 1 && name[0] == 'I' && name[1] >= 'A' && name[1] <= 'Z';
}

// True when the text closes with the suffix, compared case by case; a text equal to the suffix
// counts as well.
bool EndsWith(std::string_view text, std::string_view suffix)
{
    // The length test has to come first: the sizes are unsigned, so with a shorter text the
    // subtraction would wrap to a huge offset and substr would throw. For "ReadOnlyAttribute" and
    // "Attribute" the lengths are 17 and 9, so the tail compared starts at offset 8.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Turns table rows into runtime classes and methods for one image. It remembers the classes it has
// resolved, which lets the many nested rows share one outer class and lets several method rows add
// to the same class. It holds plain pointers and releases nothing when it goes away.
class EntryPointRegistry
{
public:
    explicit EntryPointRegistry(PelmarImage* image) : m_Image(image) {}

    // The class of the path, registered (with its outer classes) on first use.
    PelmarClass* ClassFor(const char* nameSpace, std::string_view path)
    {
        // The key keeps the whole path, slash included, because the last part alone is not unique.
        // EarlyUpdate/ClearLines and FixedUpdate/ClearLines are two classes with the same short
        // name, and a key made from "ClearLines" would merge them into one.
        const std::string key = std::string(nameSpace) + "." + std::string(path);
        // Without this check a second row for the same nested class would register it again, since
        // the search by name further down is made for top-level classes only.
        if (auto found = m_Classes.find(key); found != m_Classes.end())
            return found->second;
        // The last slash is the one that counts, so a deeper path such as A/B/C would split into
        // the outer path A/B and the name C, and the recursion would work its way up from there.
        const size_t slash = path.rfind('/');
        PelmarClass* outer = nullptr;
        // An owned copy is needed because the path is a view that may end in the middle of a
        // longer string, while the runtime calls below take a null-terminated name. A path without
        // a slash is used whole.
        std::string name(path);
        if (slash != std::string_view::npos)
        {
            // For "PreUpdate/WindUpdate" this asks for "PreUpdate" first. The row "PreUpdate" has
            // by then filled the map, so the call ends at the lookup; if it had not, the outer
            // class would be registered here.
            outer = ClassFor(nameSpace, path.substr(0, slash));
            // A refused outer class must end the call. Below this point a null outer means a
            // top-level class, so going on would register the nested class directly in the
            // namespace under its short name.
            if (outer == nullptr)
                return nullptr;
            name = std::string(path.substr(slash + 1));
        }
        // A class the module describes in full (Mesh, MeshFilter) takes the
        // entry points as they are.
        if (outer == nullptr)
            if (PelmarClass* existing = pelmar_class_from_name(m_Image, nameSpace, name.c_str()))
            {
                // Remembered under the same key, so that later rows for this class are answered
                // from the map. Its flags, parent and size are left as they were registered.
                m_Classes.emplace(key, existing);
                return existing;
            }
        // Members that are not set below keep their initial values; parent, for instance, is
        // assigned only for a class whose name ends in Attribute.
        PelmarClassDesc desc{};
        // A nested class is identified through its declaring type, so it carries no namespace of
        // its own.
        desc.nameSpace = outer ? "" : nameSpace;
        desc.name = name.c_str();
        desc.declaringType = outer;
        // The two visibility values are alternatives, and exactly one goes in. The interface bits
        // are added on top of it afterwards.
        desc.flags = outer ? PELMAR_TYPE_ATTR_NESTED_PUBLIC : PELMAR_TYPE_ATTR_PUBLIC;
        // The interface test runs first, so a name that passes it gets no parent even if it ends
        // in Attribute. The bits set here also decide later which kind of method AddMethod makes,
        // because it reads them back from the class.
        if (IsInterfaceName(name))
            desc.flags |= PELMAR_TYPE_ATTR_INTERFACE | PELMAR_TYPE_ATTR_ABSTRACT;
        else if (EndsWith(name, "Attribute"))
            desc.parent = pelmar_class_from_name(pelmar_get_corlib(), "System", "Attribute");
        // An instance is just the object header, as none of these classes declares a field.
        desc.instanceSize = PELMAR_OBJECT_HEADER_SIZE;
        PelmarClass* klass = pelmar_register_class(m_Image, &desc);
        // The result is stored as it comes, null included, and the caller is the one that tests
        // it.
        m_Classes.emplace(key, klass);
        return klass;
    }

    // Adds one public method without describing any parameters: the entry exists to be found by
    // its name. The class must not be null, since its flags are read at once;
    // RegisterEngineEntryPoints checks that before calling.
    bool AddMethod(PelmarClass* klass, const char* name)
    {
        PelmarMethodDesc desc{};
        desc.name = name;
        desc.returnType.type = PELMAR_TYPE_VOID;
        // The flags come from the runtime's class and not from the table, so the choice also holds
        // for a class that was registered elsewhere. An interface such as IPlayableBehaviour gets
        // an abstract virtual method and no invoker, because there is no body to run.
        if ((pelmar_class_get_flags(klass) & PELMAR_TYPE_ATTR_INTERFACE) != 0)
            desc.flags = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL | PELMAR_METHOD_ATTR_ABSTRACT;
        else
        {
            // Being static, the method needs no instance, and DoNothing gives it a body that can
            // be run.
            desc.flags = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
            desc.invoker = &DoNothing;
        }
        return pelmar_register_method(klass, &desc) != nullptr;
    }

private:
    // Borrowed from the caller; the image has to outlive the registry.
    PelmarImage* m_Image;
    // Filled by ClassFor alone and dropped at the end of the registration pass.
    std::map<std::string, PelmarClass*> m_Classes;
};
} // namespace

// Call this once for an image, after the classes that the module describes in full are registered.
// If it ran earlier, ClassFor would not find Mesh, say, and would register an empty class under
// that name. The cache does not outlive the call, so a second call would register the nested
// classes anew.
bool RegisterEngineEntryPoints(PelmarImage* image)
{
    EntryPointRegistry registry(image);
    for (const EntryPoint& entry : kEntryPoints)
    {
        PelmarClass* klass = registry.ClassFor(entry.nameSpace, entry.className);
        // The first refusal ends the pass. What earlier rows registered stays registered, as there
        // is no rollback, so false means the list is only partly in place.
        if (klass == nullptr)
            return false;
        // A class row is finished by now, and the null test keeps AddMethod from being called
        // without a name.
        if (entry.method != nullptr && !registry.AddMethod(klass, entry.method))
            return false;
    }
    return true;
}
} // namespace ZeltoEngine
