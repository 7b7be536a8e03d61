#pragma once
// A scratch script mapper for a test's scope, so that the shaders a test
// loads are found by name as the data folder's mapper would find them.
//
// Construction makes a mapper and puts it in the manager context's
// script-mapper slot, remembering what the slot held; the test names its
// shaders through Add, or fills Get() its own way. Destruction gives the slot
// back what it held before (even when the test put something else there
// meanwhile) and destroys the mapper. A fixture whose set-up may stop early
// holds it in a std::optional, so that only a mapper that was made is undone.
//
// Ownership: the scope owns the mapper object; the shaders stay the caller's
// (the mapper only names them) and must outlive their use through it.
// Threads: the test's main thread. Not copyable. Throws nothing (`fill`
// must not throw either: the mapper would be left behind).
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"

#include <functional>

namespace testsupport
{
class ScopedScratchScriptMapper
{
public:
    // An empty mapper, installed at once.
    ScopedScratchScriptMapper() : m_Mapper(Object::Produce<ScriptMapper>()) { Install(); }

    // `fill(*this)` runs before the mapper is installed: shaders it loads
    // resolve their fallbacks and dependencies by name through what the slot
    // held, as they would without this scope. A fatal test failure inside
    // `fill` ends only `fill` (the mapper is installed all the same); a
    // set-up that must stop then checks HasFatalFailure().
    explicit ScopedScratchScriptMapper(const std::function<void(ScopedScratchScriptMapper&)>& fill)
        : m_Mapper(Object::Produce<ScriptMapper>())
    {
        fill(*this);
        Install();
    }

    ~ScopedScratchScriptMapper()
    {
        SetManagerPtrInContext(ManagerContext::kScriptMapper, m_Previous);
        DestroySingleObject(m_Mapper);
    }
    ScopedScratchScriptMapper(const ScopedScratchScriptMapper&) = delete;
    ScopedScratchScriptMapper& operator=(const ScopedScratchScriptMapper&) = delete;

    // Makes `shader` findable as `name`; a null shader is named too (the
    // lookup then finds nothing under that name, as with a missing asset).
    void Add(Shader* shader, const char* name) { m_Mapper->GetShaders().Add(PPtr<Shader>(shader), name); }

    ScriptMapper& Get() { return *m_Mapper; }
    // What the slot held before the mapper went in: a test that runs a step
    // without the scratch mapper puts this back for it, then &Get() again.
    Object* GetPrevious() const { return m_Previous; }

private:
    void Install()
    {
        m_Previous = GetManagerPtrFromContext(ManagerContext::kScriptMapper);
        SetManagerPtrInContext(ManagerContext::kScriptMapper, m_Mapper);
    }

    ScriptMapper* m_Mapper;
    Object* m_Previous = nullptr;
};
} // namespace testsupport
