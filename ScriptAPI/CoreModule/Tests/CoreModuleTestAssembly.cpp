// Script code of the core module's tests, in an assembly of its own that
// imports the core module's classes the way an assembly of script
// behaviours does: a behaviour derived from RediZizudezor that calls the
// script API from script code, and a coroutine iterator.
#include "ScriptAPI/CoreModule/CoreModuleClasses.h"

#include <string>

namespace coremoduletest
{
using namespace ZeltoEngine;

// Counts its own steps and yields null forever, or stops after m_Limit.
struct Ticker
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Ticker";
    PelmarObject header;
    int32_t m_Steps;
    int32_t m_Limit;

    bool MoveNext() { return ++m_Steps <= m_Limit; }
    PelmarObject* GetCurrent() { return nullptr; }
};

struct Probe
{
    static constexpr const char* kScriptName = "Tavrin.Tests.CoreProbe";
    using Parent = RediZizudezor;
    RediZizudezor base;
    int32_t m_Updates;
    int32_t m_Received;

    void Update() { ++m_Updates; }
    void Receive(int32_t value) { m_Received = value; }
    // Script code reaching the engine through the inherited API.
    Vector3 MoveBy(float dx)
    {
        Transform* transform = base.GetTransform();
        Vector3 position = transform->GetLocalPosition();
        position.x += dx;
        transform->SetLocalPosition(position);
        return transform->GetLocalPosition();
    }
    PelmarString* OwnerName() { return base.GetGameObject()->base.GetName(); }
    pelmar::IEnumerator* Tick(int32_t limit)
    {
        auto* ticker = reinterpret_cast<Ticker*>(pelmar_object_new(pelmar::RegisteredClass<Ticker>()));
        ticker->m_Limit = limit;
        return reinterpret_cast<pelmar::IEnumerator*>(ticker);
    }
};
} // namespace coremoduletest

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    using namespace coremoduletest;
    pelmar::Registration registration(image);
    if (!ZeltoEngine::ImportCoreModuleClasses(registration))
        return registration.Result();
    registration.Class<Ticker>()
        .Implements<pelmar::IEnumerator>()
        .Field(PELMAR_MEMBER(Ticker, m_Steps))
        .Field(PELMAR_MEMBER(Ticker, m_Limit))
        .Method<&Ticker::MoveNext>("MoveNext", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL)
        .Property<&Ticker::GetCurrent>("Current");
    registration.Class<Probe>()
        .Field(PELMAR_MEMBER(Probe, m_Updates))
        .Field(PELMAR_MEMBER(Probe, m_Received))
        .Method<&Probe::Update>("Update")
        .Method<&Probe::Receive>("Receive")
        .Method<&Probe::MoveBy>("MoveBy")
        .Method<&Probe::OwnerName>("OwnerName")
        .Method<&Probe::Tick>("Tick");
    return registration.Result();
}
