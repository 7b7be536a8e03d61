#pragma once
// The stored layouts the saved-properties fuzzer reads its input as, shared
// with its seed writer. The first input byte picks the mode:
//   0: a saved-property sheet, streamed;
//   1: a saved-property sheet, read against the current layout's type tree;
//   2: the same against the older key form (a "FastPropertyName" node with a
//      "name" string, stored version 2);
//   3: the same against a layout whose entries lack fields (texture slots
//      without "m_Scale", colours without "second");
//   4: the shader name table, streamed;
//   5: the shader name table, read against its type tree.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Shaders/ZeltoPropertySheet.h"
#include "Runtime/ValueTypes/Vector2.h"

#include <utility>
#include <vector>

namespace savedpropsfuzz
{
    enum Mode : uint8_t
    {
        kStreamedSheet = 0,
        kCheckedSheet = 1,
        kCheckedOlderSheet = 2,
        kCheckedSparseSheet = 3,
        kStreamedNameTable = 4,
        kCheckedNameTable = 5,
        kModeCount = 6,
    };

    template<class V>
    struct StoredMap
    {
        std::vector<V> entries;
        template<class T>
        void Transfer(T& transfer) { transfer.TransferSTLStyleArray(entries); }
        static const char* GetTypeString() { return "map"; }
    };

    struct OlderKey
    {
        core::string name;
        template<class T>
        void Transfer(T& transfer) { transfer.Transfer(name, "name"); }
        static const char* GetTypeString() { return "FastPropertyName"; }
    };

    struct OlderSheet
    {
        StoredMap<std::pair<OlderKey, ZeltoPropertySheet::ZeltoTexEnv> > texEnvs;
        StoredMap<std::pair<OlderKey, float> > floats;
        StoredMap<std::pair<OlderKey, ColorRGBAf> > colors;
        template<class T>
        void Transfer(T& transfer)
        {
            transfer.SetVersion(2);
            transfer.Transfer(texEnvs, "m_TexEnvs");
            transfer.Transfer(floats, "m_Floats");
            transfer.Transfer(colors, "m_Colors");
        }
        static const char* GetTypeString() { return "ZeltoPropertySheet"; }
    };

    struct SparseSlot
    {
        ZeltoPropertySheet::TextureReference m_Texture;
        Vector2f m_Offset{ 0, 0 };
        template<class T>
        void Transfer(T& transfer)
        {
            transfer.Transfer(m_Texture, "m_Texture");
            transfer.Transfer(m_Offset, "m_Offset");
        }
        static const char* GetTypeString() { return "ZeltoTexEnv"; }
    };
    struct KeyOnly
    {
        core::string first;
        template<class T>
        void Transfer(T& transfer) { transfer.Transfer(first, "first"); }
        static const char* GetTypeString() { return "pair"; }
    };
    struct SparseSheet
    {
        StoredMap<std::pair<core::string, SparseSlot> > texEnvs;
        StoredMap<KeyOnly> colors;
        template<class T>
        void Transfer(T& transfer)
        {
            transfer.SetVersion(3);
            transfer.Transfer(texEnvs, "m_TexEnvs");
            transfer.Transfer(colors, "m_Colors");
        }
        static const char* GetTypeString() { return "ZeltoPropertySheet"; }
    };
}
