#pragma once
// The name table of one serialized pass: every parameter and keyword name
// its programs use is stored once in m_NameIndices (name -> index, dense in
// order of first use, kept sorted by name) and referred to by index from the
// records. CreateNamesTable turns names into indices before writing;
// ReconstructNamesFromTable turns indices back into names and keyword sets
// after reading. Indices follow a fixed traversal, so a given pass always
// gets the same table.
//
// Read data is not trusted: an index missing from the table leaves the
// record's name as it is and skips the keyword; nothing fails.
// Threads: the thread that loads or writes the shader; only the keyword maps
// it calls into are shared (the global one locks itself).
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Shaders/SerializedShaderState.h"
#include "Runtime/Shaders/SerializedSubProgram.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <map>
#include <type_traits>

class ShaderKeywordData;

namespace ZezadoDad
{
    struct SerializedProgram
    {
        dynamic_array<SerializedSubProgram> m_SubPrograms{ kMemShader };

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(m_SubPrograms, "m_SubPrograms");
            transfer.Align();
        }
        static const char* GetTypeString() { return "SerializedProgram"; }
    };

    struct SerializedPass
    {
        enum { kProgramSlots = 7 };
        // Pass kinds.
        enum PassType : int32_t { kPassNormal = 0, kPassUse = 1, kPassGrab = 2 };

        std::map<core::string, int32_t> m_NameIndices;
        int32_t m_Type = kPassNormal;
        SerializedShaderState m_State;
        // Slot 0 (no program type) is never stored; slots 1..6 are vertex,
        // fragment, geometry, hull, domain and ray tracing.
        SerializedProgram m_Programs[kProgramSlots];
        // Bit i: slot i is used.
        uint32_t m_ProgramMask = 0;
        bool m_HasInstancingVariant = false;
        bool m_HasProceduralInstancingVariant = false;
        // A use pass: "<shader name>/<pass name>".
        core::string m_UseName{ kMemShader };
        // A grab pass's name, texture name and tags (a normal pass keeps its
        // name and tags in its state).
        core::string m_Name{ kMemShader };
        core::string m_TextureName{ kMemShader };
        SerializedTagMap m_Tags;

        // Names -> indices (every record's m_NameIndex, every sub-program's
        // keyword index lists), emptying the table first.
        void CreateNamesTable(ShaderKeywordData& keywordData);
        // Indices -> names; each sub-program's keyword set is rebuilt from
        // its index lists (names created in the keyword maps as needed).
        void ReconstructNamesFromTable(ShaderKeywordData& keywordData);

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(m_NameIndices, "m_NameIndices");
            transfer.Transfer(m_Type, "m_Type");
            transfer.Transfer(m_State, "m_State");
            transfer.Transfer(m_ProgramMask, "m_ProgramMask");
            transfer.Transfer(m_Programs[1], "progVertex");
            transfer.Transfer(m_Programs[2], "progFragment");
            transfer.Transfer(m_Programs[3], "progGeometry");
            transfer.Transfer(m_Programs[4], "progHull");
            transfer.Transfer(m_Programs[5], "progDomain");
            transfer.Transfer(m_Programs[6], "progRayTracing");
            transfer.Transfer(m_HasInstancingVariant, "m_HasInstancingVariant");
            const bool hasProcedural = transfer.Transfer(m_HasProceduralInstancingVariant, "m_HasProceduralInstancingVariant");
            transfer.Align();
            if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
            {
                // Data written before that field existed numbers the vertex
                // channels the older way.
                if (!hasProcedural)
                    ConvertPre2018BindChannels();
            }
            (void)hasProcedural;
            transfer.Transfer(m_UseName, "m_UseName");
            transfer.Transfer(m_Name, "m_Name");
            transfer.Transfer(m_TextureName, "m_TextureName");
            transfer.Transfer(m_Tags, "m_Tags");
        }
        // Rewrites every sub-program's bind channels from the older channel
        // numbering and marks it as such.
        void ConvertPre2018BindChannels();
        static const char* GetTypeString() { return "SerializedPass"; }
    };
}
