/*
 * Connects a graph's output to its source playable and to its script receivers. PrepareTraverse
 * walks the source's tree and records whether a connection changed; FireConnectionHashChanged
 * later passes that on to the output kind. DispatchNotifications calls each receiver with each
 * queued entry, and the graph clears the queue afterwards. Receivers and their methods sit in two
 * arrays matched by index, so they must be removed together.
 */
#include "Runtime/Director/Core/PlayableOutput.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Director/Core/DirectorManager.h"
#include "Runtime/Director/Core/PlayableGraph.h"
#include "Runtime/Director/Core/PlayableTraverser.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/CoreScriptingClasses.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

namespace
{
    // The two script handles need an explicit release; the origin is a plain value and is just
    // reset.
    void ReleaseEntry(PlayableNotificationEntry& entry)
    {
        entry.notification.ReleaseAndClear();
        entry.context.ReleaseAndClear();
        entry.origin = HPlayable::Null;
    }

    // Skip passes over a receiver for this dispatch but keeps it registered; remove drops it for
    // good.
    enum ReceiverState
    {
        kReceiverDeliver,
        kReceiverSkip,
        kReceiverRemove,
    };

    // Objects that are not components are delivered to without further checks. A component is
    // removed when its native object is gone, and skipped while it is disabled or its game object
    // is missing or inactive.
    ReceiverState ClassifyReceiver(ScriptingObjectPtr object)
    {
        if (object == nullptr)
            return kReceiverRemove;
        const CoreScriptingClasses* classes = GetCoreScriptingClassesPtr();
        ScriptingClassPtr componentClass = classes != nullptr ? classes->component : nullptr;
        ScriptingClassPtr klass = scripting_object_get_class(object);
        // The exact class is compared as well as subclasses. If the component class is not
        // available, any non-null object counts as deliverable.
        if (componentClass == nullptr || klass == nullptr ||
            (klass != componentClass && !scripting_class_is_subclass_of(klass, componentClass)))
            return kReceiverDeliver;
        auto* component = dynamic_cast<Zelto::Component*>(Scripting::GetCachedPtrFromScriptingWrapper(object));
        if (component == nullptr)
            return kReceiverRemove;
        if (!component->GetEnabled() || component->GetGameObjectPtr() == nullptr || !component->GetGameObjectPtr()->IsActive())
            return kReceiverSkip;
        return kReceiverDeliver;
    }
}

PlayableOutput::PlayableOutput(PlayableGraph& graph) : m_Graph(&graph)
{
    graph.GetOutputs().push_back(*this);
}

// After Destroy the node is null and the lists are empty, so this repeats nothing. Cleanup is not
// called here, because a virtual call from a base destructor no longer reaches the derived kind.
PlayableOutput::~PlayableOutput()
{
    if (m_HandleNode != nullptr)
        m_Graph->GetDirector().FreeOutputNode(m_HandleNode);
    m_HandleNode = nullptr;
    m_ScriptReference.ReleaseAndClear();
    ClearNotifications();
    ClearReceivers();
}

// With this default an output is prepared but adds no callback to any stage.
void PlayableOutput::CollectProcessStages(dynamic_array<StageDescription>&) {}

void PlayableOutput::SetSourcePlayable(Playable* source, int port)
{
    m_Source = source != nullptr ? source->Handle() : HPlayable::Null;
    m_SourcePort = port;
}

void PlayableOutput::OnConnectionHashChanged() {}
void PlayableOutput::Cleanup() {}
void PlayableOutput::PrepareFrame(const FrameData&) {}

HPlayableOutput PlayableOutput::Handle()
{
    if (m_HandleNode == nullptr)
        m_HandleNode = m_Graph->GetDirector().AcquireOutputNode();
    m_HandleNode->target = this;
    return HPlayableOutput{m_HandleNode, m_HandleNode->version};
}

// A scheduled playable still has a valid handle until it is deleted, so the flag is tested besides
// the handle.
Playable* PlayableOutput::GetSourcePlayable() const
{
    Playable* source = m_Source.Resolve();
    if (source == nullptr || source->HasFlag(Playable::kScheduledForDestruction))
        return nullptr;
    return source;
}

void PlayableOutput::ClearInvalidSourcePlayable()
{
    // Goes through the virtual setter so that a kind overriding it learns of the loss. An output
    // without a source gets this call on every pass, so overrides must accept repeated nulls. The
    // port is kept.
    if (GetSourcePlayable() == nullptr)
        SetSourcePlayable(nullptr, m_SourcePort);
}

void PlayableOutput::PrepareTraverse(FrameData& frame, int outputIndex)
{
    // Read before the PrepareFrame hook: a source set inside the hook is first walked on the next
    // prepare. The hook runs even when there is no source.
    Playable* source = GetSourcePlayable();
    PrepareFrame(frame);
    if (source == nullptr)
        return;
    // The walk gets its own copy, so changes to the frame data do not carry over to the next
    // output.
    FrameData copy = frame;
    DirectorVisitorInfo root;
    root.frameData = &copy;
    root.playable = source;
    root.parent = nullptr;
    // At the root the port is the output's position in the graph's list, not m_SourcePort.
    root.port = outputIndex;
    root.deltaTime = frame.deltaTime;
    root.weight = 1.0f;
    root.connectionChanged = false;
    PreOrderPlayableTraverser traverser(&Playable::PrepareFrameVisitor);
    traverser.Traverse(root);
    // The walk met a playable that may not run on a job, so later frames are moved to the main
    // thread.
    if (!traverser.allThreadSafe && frame.threadContext == kDirectorJobThread)
        m_Graph->DisableMultithread();
    // The result is read back from the root after the walk. ConnectionChanged also makes a cycle
    // check due, which Evaluate performs right after preparing.
    if (root.connectionChanged)
    {
        m_ConnectionHashChanged = true;
        m_Graph->ConnectionChanged();
    }
}

// Several changes since the last call lead to one hook call.
void PlayableOutput::FireConnectionHashChanged()
{
    if (!m_ConnectionHashChanged)
        return;
    OnConnectionHashChanged();
    m_ConnectionHashChanged = false;
}

void PlayableOutput::Destroy()
{
    // Cleanup runs first, while the output's handle, script reference and lists are still intact.
    Cleanup();
    if (m_HandleNode != nullptr)
        m_Graph->GetDirector().FreeOutputNode(m_HandleNode);
    m_HandleNode = nullptr;
    m_ScriptReference.ReleaseAndClear();
    ClearNotifications();
    ClearReceivers();
}

void PlayableOutput::ClearNotifications()
{
    for (PlayableNotificationEntry& entry : m_Notifications)
        ReleaseEntry(entry);
    m_Notifications.clear();
}

// Both arrays are emptied together to keep their indices matched.
void PlayableOutput::ClearReceivers()
{
    for (ScriptingGCHandle& receiver : m_Receivers)
        receiver.ReleaseAndClear();
    m_Receivers.clear();
    m_ReceiverMethods.clear();
}

void PlayableOutput::DispatchNotifications()
{
    // A receiver that triggers another dispatch of this output returns here; the outer loop picks
    // up entries added meanwhile.
    if (m_Dispatching)
        return;
    m_Dispatching = true;
    dynamic_array<size_t> removed(kMemTempAlloc);
    // The lists are read by index: a receiver may queue more notifications
    // (or receivers) while it is called.
    for (size_t i = 0; i < m_Receivers.size(); ++i)
    {
        ScriptingObjectPtr object = m_Receivers[i].Resolve();
        const ReceiverState state = ClassifyReceiver(object);
        if (state == kReceiverRemove)
        {
            removed.push_back(i);
            continue;
        }
        // A receiver with no method at its index is passed over, not removed.
        if (state == kReceiverSkip || i >= m_ReceiverMethods.size())
            continue;
        for (size_t n = 0; n < m_Notifications.size(); ++n)
        {
            // The entry is fetched anew each round and used up before Invoke, since the call may
            // grow the array and move its elements.
            const PlayableNotificationEntry& entry = m_Notifications[n];
            ScriptingPlayableHandle origin{entry.origin.node, entry.origin.version};
            ScriptingInvocation invocation(object, m_ReceiverMethods[i]);
            invocation.Arguments().AddStruct(&origin);
            invocation.Arguments().AddObject(entry.notification.Resolve());
            invocation.Arguments().AddObject(entry.context.Resolve());
            ScriptingExceptionPtr exception;
            invocation.Invoke(&exception);
        }
    }
    // Erasing from the back keeps the remaining indices right: with {1, 3} removed, taking 1 first
    // would shift 3 down to 2. The bound is tested again because a receiver may have shortened the
    // list.
    for (size_t r = removed.size(); r-- > 0;)
    {
        const size_t index = removed[r];
        if (index >= m_Receivers.size())
            continue;
        m_Receivers[index].ReleaseAndClear();
        m_Receivers.erase(m_Receivers.begin() + index);
        if (index < m_ReceiverMethods.size())
            m_ReceiverMethods.erase(m_ReceiverMethods.begin() + index);
    }
    m_Dispatching = false;
}
