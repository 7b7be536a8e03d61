/*
 * Runs queued work and display links from turns that the caller drives, on a replaceable clock.
 * PostAfter stamps each item with a due time and a running order number; RunOnce takes out the due
 * items, runs them, then offers the same time to the links. The loop and its links hold raw
 * pointers to each other, so whichever dies first must clear the other's pointer.
 */
#include "Platform/UIKit/RunLoop.h"

#include "Platform/UIKit/DisplayLink.h"

#include <algorithm>
#include <chrono>

namespace uikit
{
RunLoop& RunLoop::Main()
{
    static RunLoop* loop = new RunLoop();
    return *loop;
}

RunLoop::RunLoop() = default;

RunLoop::~RunLoop()
{
    // Links are not owned and may outlive the loop; without this their Invalidate would call into
    // a destroyed loop.
    for (DisplayLink* link : m_Links)
        link->m_Loop = nullptr;
}

void RunLoop::Post(std::function<void()> work)
{
    PostAfter(0.0, std::move(work));
}

void RunLoop::PostAfter(double seconds, std::function<void()> work)
{
    if (!work)
        return;
    // Read before locking, since Now takes the same non-recursive mutex. A negative delay counts
    // as zero.
    const double due = Now() + std::max(seconds, 0.0);
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Items.push_back(Item{due, m_NextOrder++, std::move(work)});
}

double RunLoop::Now() const
{
    std::function<double()> clock;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        clock = m_Clock;
    }
    // Called on a copy outside the lock, so a clock function may itself use the loop.
    if (clock)
        return clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void RunLoop::SetClock(std::function<double()> clock)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Clock = std::move(clock);
}

size_t RunLoop::RunOnce()
{
    const double now = Now();
    std::vector<Item> due;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Items not yet due stay in front and the due tail is moved out. An item due exactly now
        // runs.
        auto split = std::stable_partition(m_Items.begin(), m_Items.end(), [now](const Item& item) { return item.due > now; });
        due.assign(std::make_move_iterator(split), std::make_move_iterator(m_Items.end()));
        m_Items.erase(split, m_Items.end());
    }
    // Earlier due time first, posting order on ties: with both due, work delayed 0.05 runs before
    // work delayed 0.1 even if posted later.
    std::sort(due.begin(), due.end(), [](const Item& a, const Item& b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
    size_t ran = 0;
    for (Item& item : due)
    {
        item.work();
        ++ran;
    }
    // A link's target may invalidate links: walk a copy and re-check.
    const std::vector<DisplayLink*> links = m_Links;
    for (DisplayLink* link : links)
    {
        if (std::find(m_Links.begin(), m_Links.end(), link) != m_Links.end() && link->FireIfDue(now))
            ++ran;
    }
    return ran;
}

size_t RunLoop::RunUntilIdle(int maxTurns)
{
    size_t total = 0;
    // The limit ends the loop when work keeps reposting itself, as each turn then runs something.
    for (int turn = 0; turn < maxTurns; ++turn)
    {
        const size_t ran = RunOnce();
        total += ran;
        if (ran == 0)
            break;
    }
    return total;
}

size_t RunLoop::PendingCount() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Items.size();
}

void RunLoop::Reset()
{
    std::vector<Item> dropped;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        dropped.swap(m_Items);
        m_Clock = nullptr;
    }
    for (DisplayLink* link : m_Links)
        link->m_Loop = nullptr;
    m_Links.clear();
}

void RunLoop::AddDisplayLink(DisplayLink* link)
{
    if (std::find(m_Links.begin(), m_Links.end(), link) == m_Links.end())
        m_Links.push_back(link);
}

void RunLoop::RemoveDisplayLink(DisplayLink* link)
{
    m_Links.erase(std::remove(m_Links.begin(), m_Links.end(), link), m_Links.end());
}

// ---- DisplayLink ----------------------------------------------------------

DisplayLink::DisplayLink(std::function<void()> target) : m_Target(std::move(target))
{
}

DisplayLink::~DisplayLink()
{
    Invalidate();
}

void DisplayLink::AddToRunLoop(RunLoop& loop)
{
    if (!m_Valid)
        return;
    if (m_Loop != nullptr)
        m_Loop->RemoveDisplayLink(this);
    m_Loop = &loop;
    // Counting starts here, so the first tick comes one full interval after joining, not at once.
    m_LastFire = loop.Now();
    loop.AddDisplayLink(this);
}

void DisplayLink::Invalidate()
{
    // Final for the link: AddToRunLoop and Tick both refuse it from now on.
    m_Valid = false;
    if (m_Loop != nullptr)
        m_Loop->RemoveDisplayLink(this);
    m_Loop = nullptr;
}

double DisplayLink::FrameInterval() const
{
    return 1.0 / (m_PreferredFPS > 0 ? m_PreferredFPS : 60);
}

bool DisplayLink::Tick()
{
    if (!m_Valid || m_Paused || !m_Target)
        return false;
    ++m_Ticks;
    // The target may destroy the link; nothing of it is touched afterwards.
    std::function<void()> target = m_Target;
    target();
    return true;
}

bool DisplayLink::FireIfDue(double now)
{
    // A small tolerance so a clock stepped by exactly one interval fires.
    if (now + 1e-9 < m_LastFire + FrameInterval())
        return false;
    // Set to the current time rather than advanced by one interval, so missed ticks are dropped.
    // It also moves while paused, so resuming brings no backlog.
    m_LastFire = now;
    return Tick();
}
} // namespace uikit
