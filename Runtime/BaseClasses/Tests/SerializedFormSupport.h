#pragma once
// Writing a serialized form with our own writer, and describing it with a
// type tree, for tests and fuzz targets.
#include "Runtime/BaseClasses/ObjectSerialize.h"

#include <cstdlib>
#include <vector>

template<class Form>
dynamic_array<uint8_t> WriteForm(Form& form)
{
    StreamedBinaryWrite writer;
    writer.TransferRoot(form);
    return dynamic_array<uint8_t>(writer.GetBuffer());
}

template<class Form>
TypeTree MakeTypeTree()
{
    Form form;
    TypeTree tree;
    GenerateTypeTreeTransfer generator(tree);
    generator.TransferRoot(form);
    return tree;
}

inline std::vector<uint8_t> ToVector(const dynamic_array<uint8_t>& bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A fuzz target's invariant: a broken one stops the run where it broke.
inline void FuzzCheck(bool condition)
{
    if (!condition)
        std::abort();
}
