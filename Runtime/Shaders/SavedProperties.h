#pragma once
// A material's saved properties (stored type "ZeltoPropertySheet", version 3):
// texture slots, floats and colours keyed by interned property name. This is
// what a material serializes and what survives a shader change; rendering
// reads the material's ShaderPropertySheet instead, which the merges below
// fill from it.
//
// Stored form: the three maps in the order m_TexEnvs, m_Floats, m_Colors,
// each written in ascending strcmp order of the names' texts, so two equal
// sheets write equal bytes whatever order their names were interned in
// (ZeltoPropertySheet.h). Every reader replaces a map it finds and keeps one
// it does not (a stored object without "m_Floats" leaves the floats as they
// were); a duplicate name keeps its first entry; each entry is read into
// fresh defaults (scale (1, 1), offset (0, 0), no texture, value 0, colour
// (0, 0, 0, 0)), so a field missing from a stored entry never inherits the
// previous entry's value. The reference remapper visits the texture slots.
//
// Threads: main thread (the material's); reading interns names, which any
// thread may do. Nothing throws; nothing is logged.
#include "Runtime/Math/Color.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ZeltoPropertySheet.h"

#include <utility>
#include <vector>

class Texture;

namespace ZeltoPropertySheet
{
    struct SavedProperties
    {
        TexEnvMap m_TexEnvs;
        FloatMap m_Floats;
        ColorMap m_Colors;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(3);
            transfer.Transfer(m_TexEnvs, "m_TexEnvs");
            transfer.Transfer(m_Floats, "m_Floats");
            transfer.Transfer(m_Colors, "m_Colors");
        }
        static const char* GetTypeString() { return "ZeltoPropertySheet"; }

        void Clear() { m_TexEnvs.clear(); m_Floats.clear(); m_Colors.clear(); }
        bool operator==(const SavedProperties& o) const { return m_TexEnvs == o.m_TexEnvs && m_Floats == o.m_Floats && m_Colors == o.m_Colors; }

        // Adds the shader's declared properties that are missing: floats and
        // non-auxiliary vectors read back in gamma space (vectors into the
        // colours), textures with no texture and their "_ST" placement
        // ((1, 1), (0, 0) without one). Never overwrites. True when
        // something was added.
        bool AddNewShaderProps(const ShaderPropertySheet& defaults);
        // Writes each saved value whose name the sheet declares as that
        // kind: floats, colours (as vectors, converted to linear where the
        // sheet marks a gamma colour), texture slots (texture, scale and
        // offset; a reference that resolves to nothing sets no texture).
        // Entries the sheet lacks, or holds as another kind, are skipped.
        void AssignDefinedPropertiesTo(ShaderPropertySheet& sheet) const;
        // Copies the other sheet's floats, colours and texture slots whose
        // names this sheet lacks; present entries keep their values.
        void AddNewSerializedProps(const SavedProperties& other);
    };

    typedef std::vector<std::pair<ZezadoDad::FastPropertyName, ZeltoTexEnv> > SortedTexEnvs;
    typedef std::vector<std::pair<ZezadoDad::FastPropertyName, float> > SortedFloats;
    typedef std::vector<std::pair<ZezadoDad::FastPropertyName, ColorRGBAf> > SortedColors;
    // The map's entries in the order the writer stores them.
    void MakeSortedTexEnvs(const TexEnvMap& map, SortedTexEnvs& out);
    void MakeSortedFloats(const FloatMap& map, SortedFloats& out);
    void MakeSortedColors(const ColorMap& map, SortedColors& out);
}
