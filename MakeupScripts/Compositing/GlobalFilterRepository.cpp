/*
 * Keeps the filters that several pipes share and runs a filter's camera only while its user count
 * is above zero. Add has the factory make a filter, queues it and lists it idle; Get hands it out
 * without counting, so a pipe must also Acquire it, and Release it later. The queue is given bare
 * pointers to filters that the list keeps alive, so the queue must be emptied before the list is.
 */
#include "MakeupScripts/Compositing/GlobalFilterRepository.h"

#include "MakeupScripts/Compositing/CompositingNames.h"

namespace tavrin::compositing
{
GlobalFilterRepository::GlobalFilterRepository(CompositingContext& context, MonoInputFilterFactory& factory,
                                               Scene& scene, const ScreenFiller& filler)
    : m_Context(context), m_Factory(factory), m_Queue(RenderQueueFactory::Create(scene, filler, names::kGlobalFilter)),
      m_QueueObject(m_Queue.GetGameObject())
{
    m_Queue.SetQueue(RenderQueue::kDedicated);
}

GlobalFilterRepository::~GlobalFilterRepository()
{
    // A queue that outlives the repository in the scene must not keep
    // passes that are about to go; one the scene already destroyed (its
    // object went first at scene end) is gone with its passes.
    if (m_QueueObject.IsAlive())
        m_Queue.Clear();
}

bool GlobalFilterRepository::Add(const FilterTemplate& filterTemplate, FilterPtr input)
{
    FilterPtr filter = m_Factory.Create(names::kGlobalFilter, filterTemplate, input, nullptr, nullptr);
    if (!filter)
    {
        std::string message = "Global filter \"";
        message += filterTemplate.name;
        message += "\" is left out: no material \"";
        message += names::kFilterMaterialPrefix;
        message += filterTemplate.name;
        message += "\" (with a reference camera) and no processor of that name";
        m_Context.log.LogError(message);
        return false;
    }
    // The queue takes the bare pointer before the next line moves the filter into its entry, which
    // leaves this variable null.
    m_Queue.Add(filter.get());
    m_Filters.push_back(GlobalFilter{filterTemplate.name, std::move(input), std::move(filter), 0});
    SetRendering(m_Filters.back(), false);
    return true;
}

// The result points into m_Filters, which a later Add may reallocate, so callers use it at once
// and never keep it.
GlobalFilter* GlobalFilterRepository::Find(const IRenderPass& pass)
{
    for (GlobalFilter& entry : m_Filters)
        if (static_cast<const IRenderPass*>(entry.filter.get()) == &pass)
            return &entry;
    return nullptr;
}

void GlobalFilterRepository::SetRendering(const GlobalFilter& entry, bool rendering)
{
    if (GameObject* object = entry.filter->GetGameObject())
        if (Camera* camera = object->GetCamera())
            camera->SetEnabled(rendering);
}

// Two pipes taking and leaving one filter move its count 0, 1, 2, 1, 0: the camera goes on at the
// first 1 and off at the last 0.
void GlobalFilterRepository::Acquire(const IRenderPass& pass)
{
    if (GlobalFilter* entry = Find(pass))
        if (++entry->users == 1)
            SetRendering(*entry, true);
}

void GlobalFilterRepository::Release(const IRenderPass& pass)
{
    GlobalFilter* entry = Find(pass);
    if (entry == nullptr || entry->users == 0)
        return;
    if (--entry->users == 0)
        SetRendering(*entry, false);
}

int GlobalFilterRepository::Users(const IRenderPass& pass) const
{
    for (const GlobalFilter& entry : m_Filters)
        if (static_cast<const IRenderPass*>(entry.filter.get()) == &pass)
            return entry.users;
    return 0;
}

bool GlobalFilterRepository::Has(const IRenderPass& pass) const
{
    for (const GlobalFilter& entry : m_Filters)
        if (static_cast<const IRenderPass*>(entry.filter.get()) == &pass)
            return true;
    return false;
}

// The input is compared by address. The entry shares ownership of its input, so no other object
// can take that address while the entry is listed.
FilterPtr GlobalFilterRepository::Get(const FilterTemplate& filterTemplate, const IFilter* input) const
{
    for (const GlobalFilter& entry : m_Filters)
        if (entry.name == filterTemplate.name && entry.input.get() == input)
            return entry.filter;
    return nullptr;
}

void GlobalFilterRepository::Clear()
{
    // The queue lets go while its filters still exist. The counts vanish with the entries, so a
    // late Release finds nothing and does nothing.
    m_Queue.Clear();
    for (const GlobalFilter& entry : m_Filters)
        entry.filter->Delete();
    m_Filters.clear();
}
} // namespace tavrin::compositing
