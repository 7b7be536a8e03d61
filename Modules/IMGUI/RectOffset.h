/*
 * Four signed integers, zero by default, that serialize under their own keys and are equal only
 * when all four match.
 */
#pragma once
// Offsets of a rectangle's four edges (borders, margins, padding of GUI styles).
#include <cstdint>

struct RectOffset
{
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;

    RectOffset() = default;
    // The order is left, right, top, bottom, not clockwise: RectOffset(1, 2, 3, 4) has 2 on the
    // right and 3 at the top.
    constexpr RectOffset(int32_t inLeft, int32_t inRight, int32_t inTop, int32_t inBottom)
        : left(inLeft), right(inRight), top(inTop), bottom(inBottom) {}

    bool operator==(const RectOffset& o) const { return left == o.left && right == o.right && top == o.top && bottom == o.bottom; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(left, "m_Left");
        transfer.Transfer(right, "m_Right");
        transfer.Transfer(top, "m_Top");
        transfer.Transfer(bottom, "m_Bottom");
    }
    static const char* GetTypeString() { return "RectOffset"; }
};
