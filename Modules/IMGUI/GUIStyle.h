/*
 * Plain value structs that compare and serialize themselves. A style passes each of its fields to
 * a transfer object under a fixed key, and its states, offsets and references have a Transfer of
 * their own for their inner fields. One Transfer body serves both directions, because the transfer
 * object knows whether it is reading or writing. A new field therefore has to be added to Transfer
 * and to operator== alike.
 */
#pragma once
// The serialized part of an immediate-mode GUI style: its name, eight
// per-state looks, edge offsets, font and text layout settings. Layout and
// drawing with a style belong to the GUI module; only the values live here.
#include "Modules/IMGUI/RectOffset.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Math/Color.h"
#include "Runtime/ValueTypes/Vector2.h"

#include <cstdint>

// A reference to an engine object held by a style, by its bare instance ID
// (0: none). Tag supplies the type name, such as "PPtr<Font>".
template<class Tag>
struct GUIStyleObjectReference
{
    int32_t instanceID = 0;

    // Compares identity, not content: two different fonts with the same data are unequal, and two
    // null references are equal.
    bool operator==(const GUIStyleObjectReference& o) const { return instanceID == o.instanceID; }

    // Clearing the ID first matters when an object is read into twice: if it holds 42 and the new
    // input has no instanceID key, it must end as 0 and not keep 42.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // A reference object that names no object is the null reference.
        if (transfer.IsReading())
            instanceID = 0;
        transfer.Transfer(instanceID, "instanceID");
    }
    static const char* GetTypeString() { return Tag::TypeName(); }
};

// The tags hold no data. They make font and texture references distinct C++ types, so one cannot
// be assigned to the other although both are a single integer.
struct GUIFontTag { static const char* TypeName() { return "PPtr<Font>"; } };
struct GUITextureTag { static const char* TypeName() { return "PPtr<Texture2D>"; } };
typedef GUIStyleObjectReference<GUIFontTag> GUIFontReference;
typedef GUIStyleObjectReference<GUITextureTag> GUITextureReference;

struct GUIStyleState
{
    GUITextureReference background;
    ColorRGBAf textColor = ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f);

    bool operator==(const GUIStyleState& o) const { return background == o.background && textColor == o.textColor; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(background, "m_Background");
        transfer.Transfer(textColor, "m_TextColor");
    }
    static const char* GetTypeString() { return "GUIStyleState"; }
};

struct GUIStyle
{
    // The values index states and, in Transfer, kStateNames, so the order of all three must agree.
    // The On variants follow the plain ones at a distance of four: kHover is 1, kOnHover is 5.
    // kStateCount must stay last, as it sizes the arrays.
    enum State { kNormal, kHover, kActive, kFocused, kOnNormal, kOnHover, kOnActive, kOnFocused, kStateCount };

    core::string name;
    GUIStyleState states[kStateCount];
    RectOffset border;
    RectOffset margin;
    RectOffset padding;
    RectOffset overflow;
    GUIFontReference font;
    int32_t fontSize = 0;
    // Held as a plain integer, like alignment, textClipping and imagePosition. Transfer does not
    // check the range, so a value read from a file can be any 32-bit integer.
    int32_t fontStyle = 0;
    int32_t alignment = 0;
    bool wordWrap = false;
    bool richText = true;
    int32_t textClipping = 0;
    int32_t imagePosition = 0;
    Vector2f contentOffset = Vector2f(0.0f, 0.0f);
    float fixedWidth = 0.0f;
    float fixedHeight = 0.0f;
    bool stretchWidth = true;
    bool stretchHeight = false;

    bool operator==(const GUIStyle& o) const;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Entry i names states[i]: i = 5 is kOnHover and goes out as m_OnHover. Swapping two
        // entries would exchange the looks of two states in existing data.
        static const char* const kStateNames[kStateCount] = {
            "m_Normal", "m_Hover", "m_Active", "m_Focused", "m_OnNormal", "m_OnHover", "m_OnActive", "m_OnFocused"};
        transfer.Transfer(name, "m_Name");
        for (int i = 0; i < kStateCount; ++i)
            transfer.Transfer(states[i], kStateNames[i]);
        transfer.Transfer(border, "m_Border");
        transfer.Transfer(margin, "m_Margin");
        transfer.Transfer(padding, "m_Padding");
        transfer.Transfer(overflow, "m_Overflow");
        transfer.Transfer(font, "m_Font");
        transfer.Transfer(fontSize, "m_FontSize");
        transfer.Transfer(fontStyle, "m_FontStyle");
        transfer.Transfer(alignment, "m_Alignment");
        transfer.Transfer(wordWrap, "m_WordWrap");
        transfer.Transfer(richText, "m_RichText");
        transfer.Transfer(textClipping, "m_TextClipping");
        transfer.Transfer(imagePosition, "m_ImagePosition");
        transfer.Transfer(contentOffset, "m_ContentOffset");
        transfer.Transfer(fixedWidth, "m_FixedWidth");
        transfer.Transfer(fixedHeight, "m_FixedHeight");
        transfer.Transfer(stretchWidth, "m_StretchWidth");
        transfer.Transfer(stretchHeight, "m_StretchHeight");
    }
    static const char* GetTypeString() { return "GUIStyle"; }
};

// The states are compared first and the first difference ends the work. The fixed sizes use exact
// float comparison, so a style with a NaN width is not even equal to itself.
inline bool GUIStyle::operator==(const GUIStyle& o) const
{
    for (int i = 0; i < kStateCount; ++i)
        if (!(states[i] == o.states[i]))
            return false;
    return name == o.name && border == o.border && margin == o.margin && padding == o.padding && overflow == o.overflow &&
           font == o.font && fontSize == o.fontSize && fontStyle == o.fontStyle && alignment == o.alignment &&
           wordWrap == o.wordWrap && richText == o.richText && textClipping == o.textClipping &&
           imagePosition == o.imagePosition && contentOffset == o.contentOffset && fixedWidth == o.fixedWidth &&
           fixedHeight == o.fixedHeight && stretchWidth == o.stretchWidth && stretchHeight == o.stretchHeight;
}
