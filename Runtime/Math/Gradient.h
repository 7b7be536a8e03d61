/*
 * Holds a gradient as plain key arrays with two counts, and reads or writes it through one
 * templated transfer function. Accessors and count setters do no checking; the validate methods
 * bring counts back to 2..8, and a read ends by calling them. Code that sets counts directly has
 * to call them itself.
 */
#pragma once
// Colour gradient value: up to eight colour keys and eight alpha keys with
// 16-bit times over 0..1.
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/TypeTree.h"

#include <cstdint>
#include <cstdio>

class Gradient
{
public:
    enum { kGradientMaxNumKeys = 8 };

    // Two white opaque keys at 0 and 1.
    Gradient();

    // Fewer than two keys in use: two keys spanning the range with key 0's value.
    void ValidateColorKeys();
    void ValidateAlphaKeys();

    bool operator==(const Gradient& o) const;
    bool operator!=(const Gradient& o) const { return !(*this == o); }

    // The index must be 0..7. The rgb part belongs to colour key i and the alpha part to alpha key
    // i, which can have different times.
    ColorRGBAf& GetKey(int i) { return m_Keys[i]; }
    const ColorRGBAf& GetKey(int i) const { return m_Keys[i]; }
    uint16_t& GetColorTime(int i) { return m_ColorTimes[i]; }
    uint16_t& GetAlphaTime(int i) { return m_AlphaTimes[i]; }
    int GetNumColorKeys() const { return m_NumColorKeys; }
    int GetNumAlphaKeys() const { return m_NumAlphaKeys; }
    // Stored in eight bits without a range check.
    void SetNumColorKeys(int n) { m_NumColorKeys = uint8_t(n); }
    void SetNumAlphaKeys(int n) { m_NumAlphaKeys = uint8_t(n); }
    int GetMode() const { return m_Mode; }
    void SetMode(int mode) { m_Mode = mode; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Comes before the version test below, which picks the layout of the keys.
        transfer.SetVersion(2);
        // The longest name, such as "ctime7", takes six characters and the terminator.
        char name[8];
        if (transfer.IsVersionSmallerOrEqual(1))
        {
            // Older data keeps each key as four bytes.
            for (int i = 0; i < kGradientMaxNumKeys; ++i)
            {
                std::snprintf(name, sizeof(name), "key%d", i);
                ColorRGBA32 packed(0, 0, 0, 0);
                // The key keeps its present value when the transfer reports false.
                if (transfer.Transfer(packed, name, kHideInEditorMask))
                    m_Keys[i] = packed.ToColorRGBAf();
            }
        }
        else
        {
            // All eight slots are transferred whatever the counts say, so the layout has a fixed
            // size.
            for (int i = 0; i < kGradientMaxNumKeys; ++i)
            {
                std::snprintf(name, sizeof(name), "key%d", i);
                transfer.Transfer(m_Keys[i], name, kHideInEditorMask);
            }
        }
        for (int i = 0; i < kGradientMaxNumKeys; ++i)
        {
            std::snprintf(name, sizeof(name), "ctime%d", i);
            transfer.Transfer(m_ColorTimes[i], name, kHideInEditorMask);
        }
        for (int i = 0; i < kGradientMaxNumKeys; ++i)
        {
            std::snprintf(name, sizeof(name), "atime%d", i);
            transfer.Transfer(m_AlphaTimes[i], name, kHideInEditorMask);
        }
        transfer.Transfer(m_Mode, "m_Mode", kHideInEditorMask);
        transfer.Transfer(m_NumColorKeys, "m_NumColorKeys", kHideInEditorMask);
        transfer.Transfer(m_NumAlphaKeys, "m_NumAlphaKeys", kHideInEditorMask);
        transfer.Align();
        // Stored counts may be outside 2..8, so they are repaired before anything uses them as
        // loop bounds.
        if (transfer.IsReading())
        {
            ValidateColorKeys();
            ValidateAlphaKeys();
        }
    }
    static const char* GetTypeString() { return "Gradient"; }

private:
    ColorRGBAf m_Keys[kGradientMaxNumKeys];
    // Times run from 0 to 65535 for 0..1, so 32768 is about one half.
    uint16_t m_ColorTimes[kGradientMaxNumKeys];
    uint16_t m_AlphaTimes[kGradientMaxNumKeys];
    int32_t m_Mode;
    uint8_t m_NumColorKeys;
    uint8_t m_NumAlphaKeys;
};
