/*
 * Commands pass from a locked FIFO to the controller, then on to the notifier or the error log.
 * Drain loops over Take and Handle: Handle runs creates, removals, display changes and clears at
 * once, but only stores refreshes in slots that Drain applies when the FIFO is empty. The mutex
 * covers the FIFO alone; the slots and their count are touched without it, so drains must not
 * overlap.
 */
#include "MakeupScripts/Makeup/CommandQueue.h"

#include <string>

namespace tavrin::makeup
{
std::string_view CommandName(CommandCode code)
{
    switch (code)
    {
        case CommandCode::Refresh: return "Refresh";
        case CommandCode::Remove: return "Remove";
        case CommandCode::Display: return "Display";
        case CommandCode::Hide: return "Hide";
        case CommandCode::Clear: return "Clear";
        case CommandCode::CreateWithFeature: return "CreateWithFeature";
        case CommandCode::CreateWithFeatureAndFinish: return "CreateWithFeatureAndFinish";
        case CommandCode::CreateWithFeatureAndBoundingBox: return "CreateWithFeatureAndBoundingBox";
        case CommandCode::CreateWithFeatureAndFinishAndBoundingBox: return "CreateWithFeatureAndFinishAndBoundingBox";
    }
    // Reached when an integer outside the enumerators was cast to the type, so a report can still
    // be worded.
    return "unknown command";
}

CommandQueue::CommandQueue(ErrorLog log) : m_Log(std::move(log)) {}

void CommandQueue::Post(CommandCode code, std::string_view payload)
{
    // The view may die once the caller returns, so the queue stores its own copy of the text.
    std::lock_guard lock(m_Mutex);
    m_Queue.push_back(Command{std::string(payload), code});
}

size_t CommandQueue::Pending() const
{
    std::lock_guard lock(m_Mutex);
    return m_Queue.size();
}

bool CommandQueue::Take(Command& command)
{
    // The lock is held for one pop, not while the command runs, so a Post made during handling
    // does not deadlock and its command joins the current drain.
    std::lock_guard lock(m_Mutex);
    if (m_Queue.empty())
        return false;
    command = std::move(m_Queue.front());
    m_Queue.pop_front();
    return true;
}

void CommandQueue::Report(CommandCode code, std::string_view reason)
{
    // Calling an empty std::function throws, so without a log the report is dropped.
    if (m_Log)
        m_Log(std::string(CommandName(code)) + ": " + std::string(reason));
}

void CommandQueue::Handle(Command& command, EffectController& controller, const CommandCodec& codec,
                          EffectNotifier& notifier)
{
    std::string error;
    switch (command.code)
    {
        case CommandCode::Refresh:
        {
            std::optional<EffectData> effect = codec.ReadEffect(command.payload, error);
            if (!effect)
                return Report(command.code, error);
            // Refreshes of 7 with "a", 9 with "b" and 7 with "c" leave slot 0 as 7 with "c", slot
            // 1 as 9 with "b", and a count of 2.
            for (size_t i = 0; i < m_FoldedUsed; ++i)
                if (m_Folded[i].id == effect->id)
                {
                    m_Folded[i].payload.swap(command.payload);
                    m_Folded[i].effect = std::move(*effect);
                    return;
                }
            // Slots past the count are leftovers of earlier drains; the vector grows only when all
            // are in use.
            if (m_FoldedUsed == m_Folded.size())
                m_Folded.push_back({});
            FoldedRefresh& slot = m_Folded[m_FoldedUsed++];
            slot.id = effect->id;
            slot.payload.swap(command.payload);
            slot.effect = std::move(*effect);
            return;
        }
        case CommandCode::Remove:
        case CommandCode::Display:
        case CommandCode::Hide:
        {
            std::optional<EffectData> effect = codec.ReadEffect(command.payload, error);
            if (!effect)
                return Report(command.code, error);
            bool done = command.code == CommandCode::Remove    ? controller.Remove(effect->id)
                        : command.code == CommandCode::Display ? controller.Display(effect->id)
                                                               : controller.Hide(effect->id);
            if (!done)
                return Report(command.code, "effect " + std::to_string(effect->id) + " names no current effect");
            if (command.code == CommandCode::Remove)
                notifier.NotifyOnRemove(command.payload);
            else if (command.code == CommandCode::Display)
                notifier.NotifyOnDisplay(command.payload);
            else
                notifier.NotifyOnHide(command.payload);
            return;
        }
        case CommandCode::Clear:
            controller.Clear();
            notifier.NotifyOnClear();
            return;
        case CommandCode::CreateWithFeature:
        case CommandCode::CreateWithFeatureAndFinish:
        case CommandCode::CreateWithFeatureAndBoundingBox:
        case CommandCode::CreateWithFeatureAndFinishAndBoundingBox:
        {
            std::optional<CreateRequest> request = codec.ReadCreate(command.code, command.payload, error);
            if (!request)
                return Report(command.code, error);
            // The pointers refer into the request, which must outlive this call; null stands for a
            // part the payload did not supply.
            std::optional<EffectData> effect =
                controller.Create(request->feature, request->finish ? &*request->finish : nullptr,
                                  request->boundingBox ? &*request->boundingBox : nullptr);
            // Comes before the result is tested, so a refused create releases its reading too.
            codec.Release(*request);
            if (!effect)
                return Report(command.code, "effect \"" + request->feature.name + "\" of type \"" +
                                                request->feature.type + "\" was not created: " +
                                                controller.LastRefusal());
            notifier.NotifyOnCreate(codec.WriteEffect(*effect));
            return;
        }
    }
    // A code outside the table: dropped.
}

size_t CommandQueue::Drain(EffectController* controller, const CommandCodec& codec, EffectNotifier& notifier)
{
    if (!controller)
        return 0;
    // Also cleared here, so slots left by a drain that ended in an exception are not applied now.
    m_FoldedUsed = 0;
    size_t taken = 0;
    Command command;
    while (Take(command))
    {
        ++taken;
        Handle(command, *controller, codec, notifier);
    }
    // A refresh of 7 followed by a removal of 7 in one drain therefore reaches the controller
    // after the removal.
    for (size_t i = 0; i < m_FoldedUsed; ++i)
    {
        FoldedRefresh& refresh = m_Folded[i];
        if (controller->Refresh(refresh.effect))
            notifier.NotifyOnUpdate(refresh.payload);
        else
            Report(CommandCode::Refresh,
                   "effect " + std::to_string(refresh.id) + " was not refreshed: " + controller->LastRefusal());
    }
    m_FoldedUsed = 0;
    // Folded and failed commands count too: three refreshes of one effect and a clear return 4,
    // though the controller refreshes once.
    return taken;
}
} // namespace tavrin::makeup
