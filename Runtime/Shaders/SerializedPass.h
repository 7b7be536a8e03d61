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
#include "Runtime/Shaders/SerializedSubProgram.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <map>

class ShaderKeywordData;

namespace ZezadoDad
{
    struct SerializedProgram
    {
        dynamic_array<SerializedSubProgram> m_SubPrograms{ kMemShader };

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer) { transfer.Transfer(m_SubPrograms, "m_SubPrograms"); }
        static const char* GetTypeString() { return "SerializedProgram"; }
    };

    struct SerializedPass
    {
        enum { kProgramSlots = 7 };

        std::map<core::string, int32_t> m_NameIndices;
        // Slot 0 (no program type) is never stored; slots 1..6 are vertex,
        // fragment, geometry, hull, domain and ray tracing.
        SerializedProgram m_Programs[kProgramSlots];
        // Bit i: slot i is used.
        uint32_t m_ProgramMask = 0;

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
            transfer.Transfer(m_Programs[1], "progVertex");
            transfer.Transfer(m_Programs[2], "progFragment");
            transfer.Transfer(m_Programs[3], "progGeometry");
            transfer.Transfer(m_Programs[4], "progHull");
            transfer.Transfer(m_Programs[5], "progDomain");
            transfer.Transfer(m_Programs[6], "progRayTracing");
            transfer.Transfer(m_ProgramMask, "m_ProgramMask");
        }
        static const char* GetTypeString() { return "SerializedPass"; }
    };
}
