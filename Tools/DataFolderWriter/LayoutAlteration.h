#pragma once
// Altered layouts: an object written as an older version of its class would
// have stored it. An alteration edits the direct fields of one class's
// layout and re-encodes the object's data to match, so the file holds a
// consistent old layout that the engine must read through its safe reader:
//
//   <Class>:reorder                  the fields in reverse order
//   <Class>:rename:<field>=<old>     the field stored under an older name
//   <Class>:retype:<field>=<type>    a number stored as another number type
//                                    (int, unsigned int, SInt16, UInt16,
//                                    SInt8, UInt8, SInt64, UInt64, bool,
//                                    float, double); the value is converted
//   <Class>:drop:<field>             the field missing
//   <Class>:extra:<field>=<type>     an extra number field, stored as 0
//
// The data is in the host's byte order (before any swapping for the file).
// Single-threaded; tools and tests only.
#include "Runtime/Serialize/TypeTree.h"

#include <cstdint>
#include <string>
#include <vector>

struct LayoutAlteration
{
    enum Kind { kReorder, kRename, kRetype, kDrop, kExtra };
    Kind kind = kReorder;
    std::string className;
    std::string field;
    std::string argument;
};

// Parses one switch value of the form above; false with error set.
bool ParseLayoutAlteration(const std::string& text, LayoutAlteration& alteration, std::string& error);

// Applies, in order, the alterations whose class is the tree's root type to
// the tree (replaced by a new block) and the data. False with error set when
// a named field does not exist or the data does not follow the tree; tree and
// data are then unchanged.
bool ApplyLayoutAlterations(const std::vector<LayoutAlteration>& alterations, TypeTree& tree, std::vector<uint8_t>& data,
    std::string& error);
