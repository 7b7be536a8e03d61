#pragma once
// Stored type trees: the reader of both stored forms and their writer.
//
// Formats 10 and 12 and later store a tree as a blob (node records, then the
// local strings; 32-byte records from format 18, 24-byte ones before);
// formats 2 to 9 and 11 store it recursively (each node with its names as
// text, its fields and its child count, children following at once).
//
// Reading keeps no shared state, so several threads may read trees at once.
// A false result leaves the tree partly filled; the caller discards it.
#include "Runtime/Serialize/TypeTree.h"

#include <cstdint>

typedef uint32_t SerializedFileFormatVersion;

namespace TypeTreeIO
{
    // Fills the tree's block (which must be fresh: one default root) from
    // stored bytes in [cursor, end) and advances the cursor. `swap`: the
    // bytes are in the opposite order to the machine's.
    bool ReadTypeTree(TypeTree& tree, const uint8_t*& cursor, const uint8_t* end, SerializedFileFormatVersion version, bool swap);

    // Appends the tree in the stored form of `version`, byte-swapped when
    // `swap` is set. What a form has no room for is left out: the reference
    // hash outside the 32-byte blob, the type flags beyond the array bit in
    // the 24-byte blob, the index and meta flags in format 3.
    void WriteTypeTree(const TypeTree& tree, dynamic_array<uint8_t>& out, SerializedFileFormatVersion version, bool swap);

    // True for the formats that store a tree as a blob.
    inline bool IsBlobFormat(SerializedFileFormatVersion version) { return version == 10 || version >= 12; }
}
