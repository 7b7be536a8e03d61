/*
 * Turns the graph's callbacks into counters, last seen values and journal lines that a test reads
 * once the call is over. A test makes its playables, connects them, adds an output and then
 * prepares a frame; the journal, shared by pointer, keeps the order across playables. Connect
 * writes the lists of both sides directly and then raises the change marks, so disconnecting and
 * walking find the state they expect. The factories return plain pointers that remain the graph's
 * to free.
 */
#pragma once
// Test kinds of playables and outputs that record what the graph does to
// them, and the connection helper the (absent) graph API would provide.
// Everything is created under the director label, as the graph frees it.
#include "Runtime/Director/Core/DirectorManager.h"
#include "Runtime/Director/Core/Playable.h"
#include "Runtime/Director/Core/PlayableGraph.h"
#include "Runtime/Director/Core/PlayableOutput.h"

#include <string>
#include <vector>

namespace playabletest
{
    // What happened, in order, across all test playables of one test.
    struct Journal
    {
        // A line is a verb and the playable's name, such as "prepare root", so a test can filter
        // by prefix or compare the whole list.
        std::vector<std::string> events;
        void Add(const std::string& e) { events.push_back(e); }
    };

    class TestPlayable : public Playable
    {
    public:
        // The journal is optional and borrowed. The inputs argument goes to the base and does not
        // make inputs: the first one Connect appends is input 0.
        TestPlayable(PlayableGraph& graph, std::string name, Journal* journal = nullptr, size_t inputs = 4)
            : Playable(graph, inputs), m_Name(std::move(name)), m_Journal(journal)
        {
        }
        ~TestPlayable() override
        {
            // Written from the destructor, so the journal must outlive the playable, and with it
            // the director that owns the graph.
            if (m_Journal != nullptr)
                m_Journal->Add("destroy " + m_Name);
        }

        void PrepareFrame(const DirectorVisitorInfo& info) override
        {
            ++prepareCount;
            // Copied, because the frame data is reached through a pointer lent for this call.
            lastEffectiveWeight = info.frameData->effectiveWeight;
            lastEffectiveSpeed = info.frameData->effectiveSpeed;
            lastParentDelay = info.frameData->effectiveParentDelay;
            if (m_Journal != nullptr)
                m_Journal->Add("prepare " + m_Name);
            // Comes last, so the count and the journal already include this call if the callback
            // enters the graph again.
            if (onPrepare)
                onPrepare(*this);
        }
        void AdvanceTime(double time) override
        {
            advanced += time;
            // Counted apart from the sum, as an advance by 0 would not show there.
            ++advanceCount;
        }
        void OnPlayStateChanged(PlayState state) override
        {
            // Appends every report, so a state sent twice shows up as a duplicate.
            states.push_back(state);
            if (m_Journal != nullptr)
                m_Journal->Add("state " + m_Name + " " + std::to_string(int(state)));
        }
        void Cleanup() override
        {
            if (m_Journal != nullptr)
                m_Journal->Add("cleanup " + m_Name);
        }
        void ApplicationPause(bool paused) override { pauses.push_back(paused); }
        void ClearOutputConnection(int port) override
        {
            clearedPorts.push_back(port);
            // The base still does its own bookkeeping; the override just notes the port first.
            Playable::ClearOutputConnection(port);
        }

        const std::string& Name() const { return m_Name; }

        int prepareCount = 0;
        int advanceCount = 0;
        double advanced = 0.0;
        float lastEffectiveWeight = 0.0f;
        float lastEffectiveSpeed = 0.0f;
        double lastParentDelay = 0.0;
        std::vector<PlayState> states;
        std::vector<bool> pauses;
        std::vector<int> clearedPorts;
        // A plain function pointer, so a lambda assigned here cannot capture.
        void (*onPrepare)(TestPlayable&) = nullptr;

    private:
        std::string m_Name;
        Journal* m_Journal;
    };

    class TestOutput : public PlayableOutput
    {
    public:
        explicit TestOutput(PlayableGraph& graph) : PlayableOutput(graph) {}
        void CollectProcessStages(dynamic_array<StageDescription>& out) override
        {
            // Appends without clearing, so entries already in the array stay.
            for (const StageDescription& s : stages)
                out.push_back(s);
        }
        void OnConnectionHashChanged() override { ++hashChanges; }
        void PrepareFrame(const FrameData& frame) override
        {
            ++prepareCount;
            lastDelta = frame.deltaTime;
            lastClock = frame.dspClock;
        }
        void Cleanup() override { ++cleanups; }

        std::vector<StageDescription> stages;
        int hashChanges = 0;
        int prepareCount = 0;
        int cleanups = 0;
        // Starts at -1, so that a frame with delta 0 differs from no frame at all.
        double lastDelta = -1.0;
        uint64_t lastClock = 0;
    };

    inline TestPlayable* MakePlayable(PlayableGraph& graph, const char* name, Journal* journal = nullptr, size_t inputs = 4)
    {
        // Constructing the playable with the graph is enough to have it counted there; no separate
        // add call follows.
        return ZELTO_NEW(TestPlayable, kMemDirector)(graph, name, journal, inputs);
    }
    inline TestOutput* MakeOutput(PlayableGraph& graph, Playable* source, int port = 0)
    {
        TestOutput* output = ZELTO_NEW(TestOutput, kMemDirector)(graph);
        // The source may be null; the output then still takes its place in the graph's output
        // order.
        output->SetSourcePlayable(source, port);
        return output;
    }

    // consumer's next input reads source with `weight`; source lists the
    // consumer, and the input's port names that entry unless a port is given.
    constexpr int kNextPort = -2;
    inline void Connect(Playable& consumer, Playable& source, float weight = 1.0f, int port = kNextPort)
    {
        // Must be read before the entry is pushed: the size is then the index of the new entry. A
        // source with one consumer gives port 1. The marker is -2 because -1 is the port of a free
        // input.
        if (port == kNextPort)
            port = int(source.GetConnections().outputs.size());
        consumer.GetConnections().inputs.push_back(InputConnection{&source, weight, port});
        source.GetConnections().outputs.push_back(OutputConnection{&consumer});
        // SetFlags replaces the whole word, so the bit is added to the current flags; otherwise a
        // kThreadSafe or kPassthrough set earlier would be lost.
        consumer.SetFlags(consumer.GetFlags() | Playable::kInputChanged);
        consumer.GetGraph()->ConnectionChanged();
    }

    // One regular-frame preparation as the director does it: a new frame id.
    inline void PrepareRegular(PlayableGraph& graph, double delta)
    {
        // Has to come first: preparing again under an id already used visits nothing.
        graph.BumpFrameId();
        graph.PrepareFrame(kPrepareFrameRegular, delta, 0, 0, kDirectorMainThread);
    }
}
