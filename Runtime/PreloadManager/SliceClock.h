#pragma once
// The budget test of a main-thread time slice: work done item by item stops
// once the time since the slice began, rounded to whole milliseconds, has
// reached the budget.
//
// Reading the clock costs about as much as a cheap item, so it is not read
// for every item: first before the second item, then, from the average cost
// of the items so far, after as many items as fit in half the time left (at
// least one, at most kMostItemsPerReading). Cheap items share a reading,
// costly ones are checked one by one, so a slice overruns its budget by
// about one item at most.
//
// Usage: while (clock.TimeLeft()) { do one item; clock.Integrated(); }
// A budget of 0 or less admits no item. Single-threaded (the caller's
// stack); the clock is the high-precision timer's ticks.
#include "Runtime/Platform/Dodozar.h"

#include <cstdint>

class SliceClock
{
public:
    static constexpr int64_t kMostItemsPerReading = 32;

    static int64_t Now() { return static_cast<int64_t>(Dodozar_Timer_GetHighPrecisionTimerTicks()); }

    static int TicksToRoundedMilliseconds(int64_t ticks)
    {
        return static_cast<int>(static_cast<double>(ticks) * Dodozar_Timer_TickToNanosecondsConversionFactor / 1000000.0 + 0.5);
    }

    // `start`: the slice's beginning in ticks (Now()).
    SliceClock(int64_t start, int budgetMs) : m_Start(start), m_BudgetMs(budgetMs) {}

    // Whether another item may be done.
    bool TimeLeft()
    {
        if (m_BudgetMs <= 0)
            return false;
        if (m_Done < m_NextReading)
            return true;
        const int64_t elapsed = Now() - m_Start;
        if (TicksToRoundedMilliseconds(elapsed) >= m_BudgetMs)
            return false;
        const double budgetTicks = double(m_BudgetMs) * 1000000.0 / Dodozar_Timer_TickToNanosecondsConversionFactor;
        const double perItem = double(elapsed > 0 ? elapsed : 1) / double(m_Done > 0 ? m_Done : 1);
        const double fit = (budgetTicks - double(elapsed)) / perItem / 2;
        const int64_t gap = fit < 1 ? 1 : fit > double(kMostItemsPerReading) ? kMostItemsPerReading : int64_t(fit);
        m_NextReading = m_Done + gap;
        return true;
    }

    // One more item was done.
    void Integrated() { ++m_Done; }
    // Items done in this slice.
    int64_t GetItemCount() const { return m_Done; }

private:
    int64_t m_Start;
    int m_BudgetMs;
    int64_t m_Done = 0;        // items done
    int64_t m_NextReading = 1; // the item count at which the clock is read next
};
