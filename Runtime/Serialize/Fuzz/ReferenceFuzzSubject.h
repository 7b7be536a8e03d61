#pragma once
// What the reference-transfer fuzzer reads and its seed writer writes (and
// the reference-transfer tests use): a reference, texture slots and
// name-keyed maps, the way material data stores them.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Math/Color.h"
#include "Runtime/ValueTypes/Vector2.h"

#include <map>

// A texture slot: the reference is stored first, then the two vectors.
struct TestTextureSlot
{
    Vector2f m_Scale{1, 1};
    Vector2f m_Offset{0, 0};
    PPtr<Object> m_Texture;
    template<class T>
    void Transfer(T& t)
    {
        t.Transfer(m_Texture, "m_Texture");
        t.Transfer(m_Scale, "m_Scale");
        t.Transfer(m_Offset, "m_Offset");
    }
    static const char* GetTypeString() { return "TextureSlot"; }
};

struct ReferenceFuzzSubject
{
    PPtr<Object> m_Reference;
    std::map<core::string, TestTextureSlot> m_TexEnvs;
    std::map<core::string, float> m_Floats;
    std::map<core::string, ColorRGBAf> m_Colors;
    template<class T>
    void Transfer(T& t)
    {
        t.Transfer(m_Reference, "m_Reference");
        t.Transfer(m_TexEnvs, "m_TexEnvs");
        t.Transfer(m_Floats, "m_Floats");
        t.Transfer(m_Colors, "m_Colors");
    }
    static const char* GetTypeString() { return "ReferenceFuzzSubject"; }
};
