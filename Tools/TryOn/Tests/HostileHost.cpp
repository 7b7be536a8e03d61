// tryon-hostile-host: a host application that sends the engine what a
// careless or hostile host sends: raw messages to the effect controller
// adapter (commands out of order, lifecycle method names, floods of refused
// creates), through the same host interface and host layer as the try-on.
// Each run plays one named sequence over the makeup scene, then asks for a
// canary effect (the first lipstick template) and waits a few frames for
// OnEffectCreated.
//
//   tryon-hostile-host <engine data folder> <tracker data folder> <sequence>
//
// Prints one line per step and "canary created" at the end; exit status 0
// when the canary was created, 1 when it was not, 2 on bad arguments or an
// engine that did not start. One engine per process, so one sequence a run.
#include "Libraries/Plugins/iOS/Effect.h"
#include "Libraries/Plugins/iOS/FeatureTemplate.h"
#include "Libraries/Plugins/iOS/MakeUpObserver.h"
#include "Libraries/Plugins/iOS/RozaZiRadide.h"
#include "PlatformDependent/CommonWebPlugin/WebScripting.h"
#include "Tools/TryOn/TryOnHost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Collects what the engine reports so that a sequence can judge its own outcome. Nothing resets
// the counters between reports, so an exact check such as removed == 1 counts from engine start
// and relies on one sequence per process.
class CountingObserver final : public tavrin::IMakeUpObserver
{
public:
    void OnStart(const std::shared_ptr<tavrin::RozaZiRadide>&) override {}
    void OnEffectCreated(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>& effect) override
    {
        // Keeps a strong reference and is not trimmed when an effect is removed or cleared, so the
        // size is the number of creations reported, not the number of effects still worn.
        created.push_back(effect);
    }
    void OnEffectUpdated(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>&) override
    {
        ++updated;
    }
    void OnEffectRemoved(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>&) override
    {
        ++removed;
    }
    void OnEffectHidden(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>&) override {}
    void OnEffectDisplayed(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>&) override
    {
        ++displayed;
    }
    void OnClear(const std::shared_ptr<tavrin::RozaZiRadide>&) override { ++cleared; }

    std::vector<std::shared_ptr<tavrin::Effect>> created;
    int updated = 0, removed = 0, displayed = 0, cleared = 0;
};

// What a sequence works on. The lipstick is null until main finds a template, and main runs no
// sequence before that, so the sequences use it unchecked.
struct Host
{
    tryon::TryOnHost host;
    std::shared_ptr<CountingObserver> observer = std::make_shared<CountingObserver>();
    std::shared_ptr<tavrin::FeatureTemplate> lipstick;

    tavrin::RozaZiRadide& Engine() { return host.Engine(); }
    void Turn(int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
            host.Turn();
    }
    // Nothing comes back from a message, so a sequence learns its effect only through the
    // observer's counts after some turns.
    static void Send(const char* method, const std::string& payload)
    {
        ZeltoSendMessage("EffectControllerAdapter", method, payload.c_str());
    }
    // Creates the lipstick and returns it once the engine reported it.
    std::shared_ptr<tavrin::Effect> CreateOne()
    {
        // Success is measured as growth, so effects reported earlier do not matter: with 3 already
        // there, the loop ends when the size reaches 4 and back() is the new one. Creates asked
        // for before this call should have been reported by then, since any growth counts.
        const size_t before = observer->created.size();
        Engine().CreateMakeup(lipstick, nullptr);
        // Waits at most five frames and stops at the first report; without one the caller gets
        // null.
        for (int i = 0; i < 5 && observer->created.size() == before; ++i)
            Turn();
        return observer->created.size() > before ? observer->created.back() : nullptr;
    }
};

std::string EffectJson(uint32_t id)
{
    return R"({"id":)" + std::to_string(id) + R"(,"name":"Nobody","type":"lipstick","elements":[]})";
}

// Maps the name given on the command line to a function that returns whether its expectation held.
// The table is built on the first call and kept; being a std::map, it lists the names
// alphabetically in the usage text.
const std::map<std::string, std::function<bool(Host&)>>& Sequences()
{
    static const std::map<std::string, std::function<bool(Host&)>> sequences = {
        {"display-before-create",
         [](Host& h) {
             // No create came first, so id 12345 names nothing the engine has made, and none of
             // these messages may lead to a display or update report.
             Host::Send("Display", EffectJson(12345));
             Host::Send("Hide", EffectJson(12345));
             Host::Send("Refresh", EffectJson(12345));
             h.Turn(2);
             return h.observer->displayed == 0 && h.observer->updated == 0;
         }},
        {"remove-twice",
         [](Host& h) {
             std::shared_ptr<tavrin::Effect> effect = h.CreateOne();
             if (effect == nullptr)
                 return false;
             h.Engine().DisplayMakeup(effect);
             h.Turn(2);
             // Both removals are asked for with no frame between them, and only one may be
             // reported.
             h.Engine().RemoveMakeUp(effect);
             h.Engine().RemoveMakeUp(effect);
             h.Turn(2);
             return h.observer->removed == 1;
         }},
        {"refresh-after-remove",
         [](Host& h) {
             std::shared_ptr<tavrin::Effect> effect = h.CreateOne();
             if (effect == nullptr)
                 return false;
             h.Engine().RemoveMakeUp(effect);
             // The local shared_ptr keeps the object alive after its removal, so this update
             // reaches the engine with a valid pointer to an effect it has already been told to
             // remove.
             h.Engine().UpdateMakeup(effect);
             h.Turn(2);
             return h.observer->removed == 1 && h.observer->updated == 0;
         }},
        {"clear-while-creating",
         [](Host& h) {
             // Two creates before the clear and one after it, all without a turn between. The
             // clear must not swallow the reports of the earlier two, hence 3 created and 1
             // cleared.
             h.Engine().CreateMakeup(h.lipstick, nullptr);
             h.Engine().CreateMakeup(h.lipstick, nullptr);
             h.Engine().ClearMakeup();
             h.Engine().CreateMakeup(h.lipstick, nullptr);
             h.Turn(3);
             return h.observer->created.size() == 3 && h.observer->cleared == 1;
         }},
        {"many-shown-and-cleared",
         [](Host& h) {
             // 300 asked for in one frame; those past the bound are refused.
             const auto start = Clock::now();
             // With a bound of 64, 236 of these 300 requests must be refused, and the check below
             // wants exactly 64 reported.
             for (int i = 0; i < 300; ++i)
                 h.Engine().CreateMakeup(h.lipstick, nullptr);
             // The reports reach the host's observers from the run loop.
             for (int i = 0; i < 5 && h.observer->created.size() < 64; ++i)
                 h.Turn();
             const auto created = Clock::now();
             for (const auto& effect : h.observer->created)
                 h.Engine().DisplayMakeup(effect);
             for (int i = 0; i < 5 && h.observer->displayed < int(h.observer->created.size()); ++i)
                 h.Turn();
             const auto shown = Clock::now();
             h.Engine().ClearMakeup();
             for (int i = 0; i < 5 && h.observer->cleared == 0; ++i)
                 h.Turn();
             const auto cleared = Clock::now();
             const auto ms = [](Clock::duration d) {
                 return std::chrono::duration<double, std::milli>(d).count();
             };
             std::printf("created %zu in %.0f ms, shown %d in %.0f ms, cleared %d in %.0f ms\n",
                         h.observer->created.size(), ms(created - start), h.observer->displayed, ms(shown - created),
                         h.observer->cleared, ms(cleared - shown));
             // Evaluated before the vector is emptied, because the counts come from it. Emptying
             // it then drops the observer's references to the 64 effects before the canary is
             // asked for.
             const bool held = h.observer->created.size() == 64 && h.observer->displayed == 64 && h.observer->cleared == 1;
             h.observer->created.clear();
             return held;
         }},
        {"refused-creates-with-new-pipes",
         [](Host& h) {
             // Each payload carries a different blur radius, 0 to 4199, so no two pipelines are
             // alike, while the type "bogus" must keep every one from being created.
             for (int i = 0; i < 4200; ++i)
                 Host::Send("CreateWithFeature",
                            R"({"name":"X","type":"bogus","elements":[{"area":"lips","pipeline":{"filters":[)"
                            R"({"blend":"normal","blurRadius":)" +
                                std::to_string(i) + "}]}}]}");
             h.Turn();
             return h.observer->created.empty();
         }},
        {"missing-texture",
         [](Host& h) {
             // The lipstick with a texture that is not there: the host never
             // hears of an effect that cannot appear.
             tavrin::FeatureTemplate textured = *h.lipstick;
             // Copying the template copied only pointers to its elements. They are dropped and
             // cloned below, because setting the texture on the shared ones would also change
             // h.lipstick, which the canary still needs.
             textured.elements.clear();
             for (const auto& element : h.lipstick->elements)
             {
                 auto copy = std::make_shared<tavrin::ElementTemplate>(*element);
                 copy->useTexture = true;
                 copy->texture = std::string("nosuch.png");
                 textured.elements.push_back(copy);
             }
             Host::Send("CreateWithFeature", textured.ToJSONString());
             h.Turn(3);
             return h.observer->created.empty();
         }},
        {"lifecycle-messages",
         [](Host& h) {
             if (h.CreateOne() == nullptr)
                 return false;
             // OnDestroy comes first, while an effect exists, and again after the start-up names,
             // with a frame after each message.
             for (const char* method : {"OnDestroy", "Awake", "Start", "Update", "OnDestroy"})
             {
                 Host::Send(method, "");
                 h.Turn();
             }
             // There is no count to check here: the sequence passes by getting this far, and the
             // canary in main shows whether effects can still be created.
             return true;
         }},
    };
    return sequences;
}
} // namespace

int main(int argc, char** argv)
{
    // The count is tested first so that argv[3] is read only when it exists; the name check also
    // guarantees that at() finds the sequence later.
    if (argc != 4 || Sequences().count(argv[3]) == 0)
    {
        std::fprintf(stderr, "usage: tryon-hostile-host <engine data> <tracker data> <sequence>; sequences:");
        for (const auto& [name, run] : Sequences())
            std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/tryon-hostile-host-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 2;
    const fs::path application = pattern;
    std::string error;
    // Stays 2 through each early failure, including a missing lipstick template, and changes only
    // once a sequence and its canary have run.
    int status = 2;
    {
        // The inner scope destroys the host before the application folder it was started on is
        // deleted.
        Host h;
        // The order matters: the folder is laid out first, and if that fails Start is not called
        // and error holds the reason.
        if (!tryon::LayOutApplication(application, fs::absolute(argv[1]), fs::absolute(argv[2]), error) ||
            !h.host.Start(application, 64, 48, h.observer, error))
            std::fprintf(stderr, "tryon-hostile-host: %s\n", error.c_str());
        else
        {
            // Takes the first lipstick template that has elements; a template without a type
            // counts as an empty string and is passed over.
            if (h.Engine().GetFeatures() != nullptr)
                for (const auto& feature : h.Engine().GetFeatures()->GetTemplates())
                    if (feature != nullptr && feature->type.value_or("") == "lipstick" && !feature->elements.empty())
                    {
                        h.lipstick = feature;
                        break;
                    }
            if (h.lipstick == nullptr)
                std::fprintf(stderr, "tryon-hostile-host: no lipstick template\n");
            else
            {
                h.Turn(2);
                const bool sequenceHeld = Sequences().at(argv[3])(h);
                std::printf("sequence %s: %s\n", argv[3], sequenceHeld ? "as expected" : "NOT as expected");
                // Asked for even when the sequence failed, so the output tells a wrong count from
                // an engine that no longer creates effects. Status 0 needs both to hold.
                const bool canary = h.CreateOne() != nullptr;
                std::printf("%s\n", canary ? "canary created" : "canary NOT created");
                status = sequenceHeld && canary ? 0 : 1;
            }
            h.host.Stop();
        }
    }
    // With an error_code, remove_all reports failure without throwing, so a failed cleanup leaves
    // the exit status alone.
    std::error_code ignored;
    fs::remove_all(application, ignored);
    return status;
}
