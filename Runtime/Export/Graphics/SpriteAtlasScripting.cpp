/*
 * Links the native sprite-atlas manager to two script methods through one stateless bridge object.
 * A static registrar installs the bridge at start-up and detaches it at cleanup; in between, the
 * manager calls the bridge, which looks up the script method afresh each time and invokes it.
 * Exceptions are caught by the invocation and handed back as text through the string argument.
 */
#include "Runtime/Export/Graphics/SpriteAtlasScripting.h"

#include "Runtime/2D/SpriteAtlas/SpriteAtlas.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

namespace
{
    // The exception's message (with its class name) for the manager's log.
    void Describe(ScriptingExceptionPtr exception, core::string& text)
    {
        // The text is written only when something was thrown, so a string that was empty before
        // the call stays empty on success.
        if (exception.IsNull())
            return;
        Scripting::StackTraceInfo info;
        scripting_stack_trace_info_for(exception, info);
        text = info.message.empty() ? core::string("exception") : info.message;
    }

    SpriteAtlasScriptBridge& Bridge()
    {
        // Built on first use and kept until the process exits, so the pointer held by the manager
        // stays valid between install and uninstall.
        static SpriteAtlasScriptBridge bridge;
        return bridge;
    }

    // The runtime's start-up points its atlas manager at the script side
    // once the manager exists (it is made at order 0); the bridge itself
    // answers "nobody listens" until the core script classes are loaded.
    void InstallAtStartup(void*) { InstallSpriteAtlasScriptHooks(); }
    void UninstallAtCleanup(void*) { UninstallSpriteAtlasScriptHooks(); }
    // Constructing this static does the registration; nothing refers to it by name.
    RegisterRuntimeInitializeAndCleanup s_Registrar(&InstallAtStartup, &UninstallAtCleanup, 1);
}

bool SpriteAtlasScriptBridge::RequestAtlas(const core::string& tag, core::string& exception)
{
    const CoreScriptingClasses* core = GetCoreScriptingClassesPtr();
    // Before the script classes are loaded this answers false and leaves the exception text alone.
    if (core == nullptr || core->spriteAtlasManager_RequestAtlas == nullptr)
        return false;
    ScriptingInvocation invocation(core->spriteAtlasManager_RequestAtlas);
    invocation.SetLogException(false);
    invocation.Arguments().AddString(tag.c_str());
    ScriptingExceptionPtr thrown = nullptr;
    const bool listened = invocation.Invoke<bool>(&thrown);
    Describe(thrown, exception);
    return listened;
}

void SpriteAtlasScriptBridge::PostRegisteredAtlas(SpriteAtlas& atlas, core::string& exception)
{
    const CoreScriptingClasses* core = GetCoreScriptingClassesPtr();
    if (core == nullptr || core->spriteAtlasManager_PostRegisteredAtlas == nullptr)
        return;
    ScriptingInvocation invocation(core->spriteAtlasManager_PostRegisteredAtlas);
    invocation.SetLogException(false);
    // Script code can only receive a managed object, so the atlas is passed as its wrapper.
    invocation.Arguments().AddObject(Scripting::ScriptingWrapperFor(&atlas));
    ScriptingExceptionPtr thrown = nullptr;
    invocation.Invoke(&thrown);
    Describe(thrown, exception);
}

void InstallSpriteAtlasScriptHooks()
{
    if (SpriteAtlasManager* manager = GetSpriteAtlasManager())
        manager->SetScriptHooks(&Bridge());
}

void UninstallSpriteAtlasScriptHooks()
{
    // The manager is fetched again instead of being remembered from the install, so this does
    // nothing when there is none at cleanup.
    if (SpriteAtlasManager* manager = GetSpriteAtlasManager())
        manager->SetScriptHooks(nullptr);
}
