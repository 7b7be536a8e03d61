#pragma once
// Text helpers for building OpenGL ES programs from GLSL: cutting one
// stage's code out of a combined source, recognising uniform arrays by
// their reflected names, and splitting the reflected name of a member of a
// uniform array of structures. Stateless; any thread.
#include "Runtime/Containers/CoreString.h"
#include <cstddef>

namespace glsl
{
    // Collects the code of every "#ifdef <defineName>" block (the marker
    // must be followed by whitespace) up to its matching "#endif", nested
    // "#if..." blocks included; the result starts with the whitespace after
    // the marker. A block without a matching "#endif" is not taken and ends
    // the search. When `rest` is given it receives the source without the
    // taken blocks (each block's "#endif" and the one character after it
    // dropped); the whole source when nothing was taken.
    core::string ExtractDefineBlock(const core::string& defineName, const core::string& source, core::string* rest = nullptr);

    // True when the reflected name is an array's first element (at least 4
    // characters ending in "[0]"; that answer also goes to
    // *isFirstElement) or the reflected array size is above 1.
    bool IsShaderParameterArray(const char* name, size_t length, int arraySize, bool* isFirstElement = nullptr);

    // Splits "structs[2].member" into "structs", "member" and 2, and
    // "NameArray.member" into "NameArray", "member" and 0. True for names of
    // either form; then a non-empty `error` means the name was recognised
    // but cannot be used (nested arrays, unreadable index) and the caller
    // skips the uniform. False, outputs untouched, for other names.
    bool IsStructArrayUniform(const char* name, core::string& structName, core::string& memberName, int& index, core::string& error);
}
