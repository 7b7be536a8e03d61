#pragma once
// CommandQueue: where the host's effect commands wait between the engine's
// message delivery and the next Update. The message methods only append
// (payload, command code); Drain takes every pair in arrival order, reads
// each payload, runs the effect controller and reports through the
// notifier. Refreshes of one effect within one drain fold into one,
// applied after every other command of that drain with the last payload
// received, in the order the effects were first refreshed.
//
// The queue exists from construction, so a message delivered before the
// owning component's Start is kept, not lost.
//
// A command that fails (a payload that does not read, an id that names no
// effect, a create the controller refuses) is reported once through the
// error log, naming its command, its effect (the id, or a create's feature
// name and type) and the reason, and gets no notification; the rest of the
// drain, folded refreshes included, goes on. A create is reported to the
// host only once the controller made every pipe of it ready to show.
//
// Payloads are outside input: they are read by the CommandCodec (the
// engine's JSON reader in the product), never by this class.
//
// Threads: Post and the message methods may be called from any thread;
// Drain runs on the main thread. The queue is a mutex-guarded FIFO.
#include "MakeupScripts/Makeup/EffectController.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::makeup
{
enum class CommandCode : int32_t
{
    Refresh = 0,
    Remove = 1,
    Display = 2,
    Hide = 3,
    Clear = 4,
    CreateWithFeature = 5,
    CreateWithFeatureAndFinish = 6,
    CreateWithFeatureAndBoundingBox = 7,
    CreateWithFeatureAndFinishAndBoundingBox = 8,
};

struct CreateRequest
{
    FeatureTemplateData feature;
    std::optional<FinishTemplateData> finish;
    std::optional<Box> boundingBox;
};

// Reads payloads and writes created effects. A reader returns nullopt and
// sets `error` for a payload it cannot read.
class CommandCodec
{
public:
    virtual ~CommandCodec() = default;
    virtual std::optional<EffectData> ReadEffect(std::string_view payload, std::string& error) const = 0;
    virtual std::optional<CreateRequest> ReadCreate(CommandCode code, std::string_view payload,
                                                    std::string& error) const = 0;
    virtual std::string WriteEffect(const EffectData& effect) const = 0;
    // The create's command has been handled: what its reading holds for
    // the build (pipe texts) may go.
    virtual void Release(const CreateRequest& /*request*/) const {}
};

// The reports to the host (the effect event notifier).
class EffectNotifier
{
public:
    virtual ~EffectNotifier() = default;
    virtual void NotifyOnStart() = 0;
    virtual void NotifyOnCreate(std::string_view effectJson) = 0;
    virtual void NotifyOnDisplay(std::string_view effectJson) = 0;
    virtual void NotifyOnHide(std::string_view effectJson) = 0;
    virtual void NotifyOnRemove(std::string_view effectJson) = 0;
    virtual void NotifyOnClear() = 0;
    virtual void NotifyOnUpdate(std::string_view effectJson) = 0;
};

class CommandQueue
{
public:
    using ErrorLog = std::function<void(std::string_view)>;

    explicit CommandQueue(ErrorLog log);

    // The message methods of the host's commands.
    void Refresh(std::string_view effectJson) { Post(CommandCode::Refresh, effectJson); }
    void Remove(std::string_view effectJson) { Post(CommandCode::Remove, effectJson); }
    void Display(std::string_view effectJson) { Post(CommandCode::Display, effectJson); }
    void Hide(std::string_view effectJson) { Post(CommandCode::Hide, effectJson); }
    void Clear() { Post(CommandCode::Clear, {}); }
    void CreateWithFeature(std::string_view json) { Post(CommandCode::CreateWithFeature, json); }
    void CreateWithFeatureAndFinish(std::string_view json) { Post(CommandCode::CreateWithFeatureAndFinish, json); }
    void CreateWithFeatureAndBoundingBox(std::string_view json)
    {
        Post(CommandCode::CreateWithFeatureAndBoundingBox, json);
    }
    void CreateWithFeatureAndFinishAndBoundingBox(std::string_view json)
    {
        Post(CommandCode::CreateWithFeatureAndFinishAndBoundingBox, json);
    }

    // Appends one pair; a code outside the table is dropped at the drain.
    void Post(CommandCode code, std::string_view payload);

    // Drains the queue into `controller`. With no controller nothing is
    // taken. Returns the number of pairs taken.
    size_t Drain(EffectController* controller, const CommandCodec& codec, EffectNotifier& notifier);

    size_t Pending() const;

private:
    struct Command
    {
        std::string payload;
        CommandCode code;
    };
    struct FoldedRefresh
    {
        uint32_t id;
        std::string payload;
        EffectData effect;
    };

    bool Take(Command& command);
    void Handle(Command& command, EffectController& controller, const CommandCodec& codec, EffectNotifier& notifier);
    void Report(CommandCode code, std::string_view reason);

    ErrorLog m_Log;
    mutable std::mutex m_Mutex;
    std::deque<Command> m_Queue;
    // Kept between drains so a steady stream of refreshes reuses storage.
    std::vector<FoldedRefresh> m_Folded;
    size_t m_FoldedUsed = 0;
};

// The name of a command code for reports.
std::string_view CommandName(CommandCode code);
} // namespace tavrin::makeup
