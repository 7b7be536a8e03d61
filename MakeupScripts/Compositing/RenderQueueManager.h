#pragma once
// RenderQueueManager keeps the named render queues of the pipeline and
// files every pass of a pipe into the queue of its role: the colour pass,
// the three built-in masks (their names are the mask queues' names), each
// segment's blend, pre-process and post-process passes (post-processes
// share the blend queue), and the combine blend. Global filters are left
// out: they render in their repository's own queue. The video input pass
// is filed into the video queue at construction.
//
// Queues are made once, with the manager (RenderQueueFactory, switching
// policy), and live as long as the scene; the manager never destroys them.
// Absent passes (a mask the pipe could not make) are skipped, so a pipe's
// later passes are still filed. Passes belong to their pipes.
// Main thread only.
#include "MakeupScripts/Compositing/RenderQueue.h"

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::compositing
{
// What the manager files of one pipe, in filing order.
struct PipePasses
{
    struct Segment
    {
        IRenderPass* blend = nullptr;
        std::vector<IRenderPass*> preProcess;
        std::vector<IRenderPass*> postProcess;
    };
    IRenderPass* color = nullptr;
    // By mask name, in the pipe's order; a pass may be absent (null).
    std::vector<std::pair<std::string, IRenderPass*>> masks;
    std::vector<Segment> segments;
    IRenderPass* combine = nullptr;
};

// Which passes are shared global filters (the global filter repository).
class GlobalFilterSet
{
public:
    virtual ~GlobalFilterSet() = default;
    virtual bool Has(const IRenderPass& pass) const = 0;
};

class RenderQueueManager
{
public:
    // `globalFilters` may be null (no global filter); it and the video
    // pass outlive the manager.
    RenderQueueManager(Scene& scene, const ScreenFiller& filler, const GlobalFilterSet* globalFilters,
                       IRenderPass* videoPass);

    void Add(const PipePasses& pipe);
    void Remove(const PipePasses& pipe);
    // A chain change in one step per queue: the pipes' passes go to the end
    // of their queues in the pipes' order (added when absent), or leave
    // them; each queue applies its targets once. Linear in the queues'
    // passes, where a pipe-by-pipe Remove and Add is quadratic.
    void MoveToEnd(std::span<const PipePasses> pipes);
    void RemoveAll(std::span<const PipePasses> pipes);
    const GlobalFilterSet* GetGlobalFilters() const { return m_GlobalFilters; }
    // The queue of a name, or null.
    RenderQueue* Queue(std::string_view name) const;

    // The queues in the order they are made.
    static const std::vector<std::string_view>& QueueNames();

private:
    // Creates and registers a queue; false (logged) for a name already used.
    bool CreateQueueController(std::string_view name);
    template<class Operation>
    void Walk(const PipePasses& pipe, Operation operation);
    // Every queue's passes of the pipes, in walking order.
    std::vector<std::pair<RenderQueue*, std::vector<IRenderPass*>>> Gather(std::span<const PipePasses> pipes);

    Scene& m_Scene;
    const ScreenFiller& m_Filler;
    std::map<std::string, RenderQueue*, std::less<>> m_Controllers;
    const GlobalFilterSet* m_GlobalFilters;
};
} // namespace tavrin::compositing
