/*
 * Keeps a playable's connections and carries out its part of the frame walk, at most once in a row
 * for the same frame id. PrepareFrameVisitor uses up the start delay, then either advances time
 * and calls PrepareFrame or only settles the play state. ProcessPlayState turns that state into
 * native and script callbacks when it changes, with graph start delivered before them and graph
 * stop after. Script methods come from the director's per-class cache through an entry number
 * stored in the playable.
 */
#include "Runtime/Director/Core/Playable.h"

#include "Runtime/Director/Core/ConnectionPool.h"
#include "Runtime/Director/Core/DirectorManager.h"
#include "Runtime/Director/Core/PlayableGraph.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingBackend.h"

namespace
{
    const char kInvalidInput[] = "Attempt to disconnect invalid input (%d)";

    const PlayableMethods* MethodsOf(Playable& playable)
    {
        // Zero or a negative entry means there is nothing to call, so callers skip the script side
        // on null.
        const int16_t entry = playable.GetScriptingMethodTableEntry();
        if (entry <= 0)
            return nullptr;
        return &playable.GetGraph()->GetDirector().GetScriptMethods(entry);
    }
}

// Joins the graph's list and count together; the destructor undoes both and returns the connection
// block, so the graph and its director must outlive the playable.
Playable::Playable(PlayableGraph& graph, size_t inputCapacity) : m_Graph(&graph)
{
    graph.m_Playables.push_back(*this);
    ++graph.m_PlayableCount;
    m_Connections = graph.GetDirector().GetConnectionPool().Acquire(DirectorConnectionPool::BucketForCapacity(inputCapacity));
}

Playable::~Playable()
{
    DirectorManager& director = m_Graph->GetDirector();
    // The count drops only while the playable is still linked, so code that unlinks it earlier has
    // to adjust the count itself.
    if (m_GraphLink.IsInList())
    {
        m_GraphLink.Unlink();
        --m_Graph->m_PlayableCount;
    }
    if (m_HandleNode != nullptr)
        director.FreeNode(m_HandleNode);
    m_HandleNode = nullptr;
    director.GetConnectionPool().Release(m_Connections);
    m_Connections = nullptr;
    m_ScriptObject.ReleaseAndClear();
}

void Playable::PrepareFrame(const DirectorVisitorInfo&) {}
void Playable::ApplicationPause(bool) {}
void Playable::OnPlayStateChanged(PlayState) {}
void Playable::Cleanup() {}
void Playable::AdvanceTime(double) {}
void Playable::ClearOutputConnection(int port)
{
    // A consumer's input names the entry of this list it is (its source
    // output port); the entry goes with the input, so no list keeps a
    // consumer that may be destroyed.
    if (port >= 0 && size_t(port) < m_Connections->outputs.size())
        m_Connections->outputs[port].consumer = nullptr;
}

HPlayable Playable::AcquireHandle()
{
    m_HandleNode = m_Graph->GetDirector().AcquireNode();
    m_HandleNode->target = this;
    return HPlayable{m_HandleNode, m_HandleNode->version};
}


// Resets this side only and keeps the slot, so the other input indices stay valid. The source's
// output entry is left to Disconnect.
void Playable::ClearInputConnection(int index)
{
    if (index < 0 || size_t(index) >= GetInputCount())
    {
        ErrorStringMsg(kInvalidInput, index);
        return;
    }
    m_Connections->inputs[index] = InputConnection();
    // Stays set until a regular or evaluate walk reports it through connectionChanged.
    m_Flags |= kInputChanged;
    if (m_Graph != nullptr)
        m_Graph->ConnectionChanged();
}

void Playable::Disconnect(Playable* p, int index)
{
    if (p == nullptr)
        return;
    // Taken as signed, compared unsigned: -1 is out of range like n.
    if (unsigned(index) >= p->GetInputCount())
    {
        ErrorStringMsg(kInvalidInput, index);
        return;
    }
    // Copied first, because clearing resets the slot to a null source and port -1, and the source
    // is still needed below.
    const InputConnection input = p->GetInput(size_t(index));
    p->ClearInputConnection(index);
    if (input.source != nullptr && input.sourceOutputPort != -1)
        input.source->ClearOutputConnection(input.sourceOutputPort);
}

void Playable::DisconnectInputs(Playable* p)
{
    if (p == nullptr)
        return;
    for (size_t i = 0; i < p->GetInputCount(); ++i)
        if (p->GetInput(i).source != nullptr)
            Disconnect(p, int(i));
}

void Playable::DisconnectFromOutputs(Playable* p)
{
    if (p == nullptr)
        return;
    dynamic_array<OutputConnection>& outputs = p->m_Connections->outputs;
    // Disconnecting nulls entries without shrinking the list, so the index stays good while
    // entries vanish.
    for (size_t o = 0; o < outputs.size(); ++o)
    {
        Playable* consumer = outputs[o].consumer;
        if (consumer == nullptr)
            continue;
        for (size_t i = 0; i < consumer->GetInputCount(); ++i)
            if (consumer->GetInput(i).source == p)
            {
                Disconnect(consumer, int(i));
                break;
            }
    }
}

// ---- the frame walk ------------------------------------------------------------

bool Playable::PrepareFrameVisitor(DirectorVisitorInfo& info)
{
    Playable& p = *info.playable;
    FrameData& f = *info.frameData;
    // A playable reached by several paths is handled on the first visit; later ones with the same
    // id return false before changing anything.
    if (f.frameId == p.m_LastFrameId)
        return false;
    p.m_LastFrameId = f.frameId;

    // These walks only change states: no delay is used up, no time advances, and a pending input
    // change waits for a later walk.
    if (f.prepareType == kPrepareFramePlay || f.prepareType == kPrepareFrameStop || f.prepareType == kPrepareFrameDestroy)
    {
        p.ProcessPlayState(info);
        return true;
    }

    // The delay runs in the parent's time, and only while the parent plays. With delay 1.0, delta
    // 0.25 and parent speed 1, 0.75 remains and the inputs get no time. With delay 0.1, delta 0.25
    // and speed 2, remaining is -0.4, so 0.4 / 2 = 0.2 of the frame is left to play.
    if (f.effectiveParentPlayState == kPlayStatePlaying && p.m_Delay > 0.0)
    {
        const double remaining = p.m_Delay - info.deltaTime * f.effectiveParentSpeed;
        if (remaining > 0.0)
        {
            p.m_Delay = remaining;
            info.deltaTime = 0.0;
        }
        else
        {
            p.m_PlayState = kPlayStatePlaying;
            p.m_Delay = 0.0;
            // The part of the frame left once the delay ran out. A parent
            // speed of 0 cannot end a delay (remaining stays > 0), so the
            // division is safe.
            info.deltaTime = -remaining / f.effectiveParentSpeed;
        }
        // Once the delay is over, the parent's playing state takes effect at once, so the last
        // branch below runs in this same frame.
        if (p.m_Delay <= 0.0)
            f.effectivePlayState = f.effectiveParentPlayState;
    }

    if (f.effectiveParentPlayState == kPlayStateDelayed || p.m_Delay > 0.0)
    {
        p.ProcessPlayState(info);
        // Repeats on each waiting frame inside the lead time: with a lead of 0.5, a delay of 0.75
        // is too early and 0.5 qualifies.
        if (p.m_Delay <= p.m_PrepareLeadTime)
            p.PrepareData(info);
    }
    else if (f.effectivePlayState != kPlayStatePlaying)
        p.ProcessPlayState(info);
    else
    {
        // Time moves first, so state callbacks and PrepareFrame see the new time, and the play
        // callback comes before the first PrepareFrame.
        p.AdvanceTime(info.deltaTime * f.effectiveSpeed);
        p.ProcessPlayState(info);
        p.PrepareFrame(info);
    }

    if (p.m_Flags & kInputChanged)
    {
        info.connectionChanged = true;
        p.m_Flags &= ~uint32_t(kInputChanged);
    }
    return true;
}

void Playable::ProcessPlayState(const DirectorVisitorInfo& info)
{
    const FrameData& f = *info.frameData;
    if (f.prepareType == kPrepareFramePlay || f.prepareType == kPrepareFrameEvaluate)
        CallOnGraphStart();

    // Stop and destroy force a pause whatever the effective state says.
    const PlayState newState =
        (f.prepareType == kPrepareFrameStop || f.prepareType == kPrepareFrameDestroy) ? kPlayStatePaused : f.effectivePlayState;
    // Both states are compared because a stop can leave the effective state at playing while
    // paused is applied. The next regular walk then differs in the applied state and sends play
    // again; a second stop in a row sends nothing.
    if (int8_t(f.effectivePlayState) != m_LastEffectiveState || int8_t(newState) != m_LastAppliedState)
    {
        m_LastEffectiveState = int8_t(f.effectivePlayState);
        m_LastAppliedState = int8_t(newState);
        OnPlayStateChanged(newState);
        if (const PlayableMethods* methods = MethodsOf(*this))
        {
            ScriptingFrameData frame = BuildScriptingFrameDataWithFrameData(f);
            // Scripts get the time left for this playable after its delay, not the delta shared by
            // the whole walk.
            frame.deltaTime = info.deltaTime;
            const HPlayable self = Handle();
            if (newState == kPlayStatePaused && methods->CanInvokePause())
                methods->InvokeBehaviourPause(m_ScriptObject, self, frame);
            else if (newState == kPlayStatePlaying && methods->CanInvokePlay())
                methods->InvokeBehaviourPlay(m_ScriptObject, self, frame);
            else if (newState == kPlayStateDelayed && methods->CanInvokeDelay())
                methods->InvokeBehaviourDelay(m_ScriptObject, self, frame);
        }
    }

    // Comes last, so a script sees its pause before graph stop. A destroy walk pauses but sends no
    // stop from here.
    if (f.prepareType == kPrepareFrameStop)
        CallOnGraphStop();
}

void Playable::PrepareData(const DirectorVisitorInfo& info)
{
    const PlayableMethods* methods = MethodsOf(*this);
    if (methods == nullptr || !methods->CanInvokePrepareData())
        return;
    ScriptingFrameData frame = BuildScriptingFrameDataWithFrameData(*info.frameData);
    frame.deltaTime = info.deltaTime;
    methods->InvokePrepareData(m_ScriptObject, Handle(), frame);
}

void Playable::CallOnGraphStart()
{
    if (m_Flags & kGraphStartDelivered)
        return;
    if (const PlayableMethods* methods = MethodsOf(*this))
        if (methods->CanInvokeOnGraphStart())
            methods->InvokeOnGraphStart(m_ScriptObject, Handle());
    // Marked even when the script has no such method. Clearing the stop bit lets the next stop be
    // delivered.
    m_Flags = (m_Flags & ~uint32_t(kGraphStartDelivered | kGraphStopDelivered | kGraphStartCleared)) | kGraphStartDelivered;
}

void Playable::CallOnGraphStop()
{
    // Passes only when a start was delivered and no stop has followed. Afterwards just the stop
    // bit is set, so repeated stops do nothing and a new start can go out.
    if ((m_Flags & (kGraphStartDelivered | kGraphStopDelivered)) != kGraphStartDelivered)
        return;
    if (const PlayableMethods* methods = MethodsOf(*this))
        if (methods->CanInvokeOnGraphStop())
            methods->InvokeOnGraphStop(m_ScriptObject, Handle());
    m_Flags = (m_Flags & ~uint32_t(kGraphStartDelivered | kGraphStopDelivered)) | kGraphStopDelivered;
}

// Combines the walk's state with the playable's own flags. Bit 0x2 is inverted, set while
// kScriptFlag80 is clear: an evaluate walk of a playing playable with none of the three script
// flags gives 0x1 + 0x20 + 0x2 = 0x23.
ScriptingFrameData Playable::BuildScriptingFrameDataWithFrameData(const FrameData& frame) const
{
    ScriptingFrameData data = {};
    data.frameId = frame.frameId;
    data.deltaTime = frame.deltaTime;
    data.weight = frame.weight;
    data.effectiveWeight = frame.effectiveWeight;
    data.effectiveParentDelay = frame.effectiveParentDelay;
    data.effectiveParentSpeed = frame.effectiveParentSpeed;
    data.effectiveSpeed = frame.effectiveSpeed;
    int32_t flags = 0;
    if (frame.prepareType == kPrepareFrameEvaluate)
        flags |= 0x1;
    if (frame.effectivePlayState == kPlayStateDelayed)
        flags |= 0x10;
    if (frame.effectivePlayState == kPlayStatePlaying)
        flags |= 0x20;
    if ((m_Flags & kScriptFlag80) == 0)
        flags |= 0x2;
    if (m_Flags & kScriptFlag200)
        flags |= 0x4;
    if (m_Flags & kScriptFlag400)
        flags |= 0x8;
    data.flags = flags;
    const HPlayableOutput output = frame.output != nullptr ? frame.output->Handle() : HPlayableOutput::Null;
    data.output = ScriptingPlayableHandle{output.node, output.version};
    return data;
}

int16_t Playable::GetScriptingMethodTableEntry()
{
    // Zero means not resolved yet. A missing script object leaves it at zero, so a later call
    // tries again; any other value, negative included, is kept and spares the class lookup.
    if (m_ScriptMethodEntry != 0)
        return m_ScriptMethodEntry;
    if (!m_ScriptObject.HasTarget())
        return 0;
    ScriptingObjectPtr object = m_ScriptObject.Resolve();
    if (object == nullptr)
        return 0;
    m_ScriptMethodEntry = m_Graph->GetDirector().CacheScriptingMethodsForClass(scripting_object_get_class(object));
    return m_ScriptMethodEntry;
}
