#pragma once
// The native value a script RectOffset wraps (left, right, top, bottom), as
// the binary kinds move and describe it; the GUI module's own rectangle
// offset has the same layout and fields.
#include <cstdint>

struct ScriptingRectOffsetValue
{
    int32_t m_Left = 0, m_Right = 0, m_Top = 0, m_Bottom = 0;
    static const char* GetTypeString() { return "RectOffset"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Left, "m_Left");
        transfer.Transfer(m_Right, "m_Right");
        transfer.Transfer(m_Top, "m_Top");
        transfer.Transfer(m_Bottom, "m_Bottom");
    }
};
