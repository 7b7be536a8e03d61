/*
 * Sets up, repairs and compares gradients. Colour and alpha keys are separate lists that share one
 * array of slots, so each repair touches its own channels and times and leaves the other list
 * alone.
 */
#include "Runtime/Math/Gradient.h"

#include <algorithm>
#include <cstring>

Gradient::Gradient() : m_Mode(0), m_NumColorKeys(2), m_NumAlphaKeys(2)
{
    for (int i = 0; i < kGradientMaxNumKeys; ++i)
    {
        m_Keys[i] = ColorRGBAf(0, 0, 0, 0);
        m_ColorTimes[i] = 0;
        m_AlphaTimes[i] = 0;
    }
    m_Keys[0] = m_Keys[1] = ColorRGBAf(1, 1, 1, 1);
    // Times are 16-bit fractions, so 65535 is the end of the range.
    m_ColorTimes[1] = m_AlphaTimes[1] = 65535;
}

void Gradient::ValidateColorKeys()
{
    if (m_NumColorKeys < 2)
    {
        m_NumColorKeys = 2;
        // Copies only the colour channels, since slot 1's alpha may belong to a valid alpha key.
        m_Keys[1].r = m_Keys[0].r;
        m_Keys[1].g = m_Keys[0].g;
        m_Keys[1].b = m_Keys[0].b;
        m_ColorTimes[0] = 0;
        m_ColorTimes[1] = 65535;
    }
    // More keys than there are slots would read past them.
    if (m_NumColorKeys > kGradientMaxNumKeys)
        m_NumColorKeys = kGradientMaxNumKeys;
}

void Gradient::ValidateAlphaKeys()
{
    if (m_NumAlphaKeys < 2)
    {
        m_NumAlphaKeys = 2;
        m_Keys[1].a = m_Keys[0].a;
        m_AlphaTimes[0] = 0;
        m_AlphaTimes[1] = 65535;
    }
    if (m_NumAlphaKeys > kGradientMaxNumKeys)
        m_NumAlphaKeys = kGradientMaxNumKeys;
}

bool Gradient::operator==(const Gradient& o) const
{
    if (m_Mode != o.m_Mode || m_NumColorKeys != o.m_NumColorKeys || m_NumAlphaKeys != o.m_NumAlphaKeys)
        return false;
    // The setters can store counts above eight, so the loops are bounded here.
    const int colorKeys = std::min<int>(m_NumColorKeys, kGradientMaxNumKeys);
    const int alphaKeys = std::min<int>(m_NumAlphaKeys, kGradientMaxNumKeys);
    for (int i = 0; i < colorKeys; ++i)
        if (m_ColorTimes[i] != o.m_ColorTimes[i])
            return false;
    for (int i = 0; i < alphaKeys; ++i)
        if (m_AlphaTimes[i] != o.m_AlphaTimes[i])
            return false;
    // A slot serves both lists, so the comparison runs to the longer one. It is bitwise: 0.0 and
    // -0.0 differ.
    const int keys = std::max(colorKeys, alphaKeys);
    return std::memcmp(m_Keys, o.m_Keys, sizeof(ColorRGBAf) * size_t(keys)) == 0;
}
