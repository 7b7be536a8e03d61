#pragma once
// Helpers the transfer tests share: a type tree generated from a value, and
// a check of a generated tree against a table of expected nodes.
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/TypeTree.h"

#include <gtest/gtest.h>
#include <vector>

namespace transfertest
{
    // One expected node of a generated tree, in pre-order.
    struct ExpectedNode
    {
        int level;
        const char* type;
        const char* name;
        int32_t byteSize;
        uint8_t typeFlags;
        uint32_t metaFlags;
        int32_t index;
    };

    inline void ExpectTree(const TypeTree& tree, const std::vector<ExpectedNode>& expected)
    {
        ASSERT_EQ(tree.Nodes().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            const TypeTreeIterator it(&tree, int(i));
            const ExpectedNode& e = expected[i];
            EXPECT_EQ(it.GetNode().m_Level, e.level) << i;
            EXPECT_STREQ(it.Type(), e.type) << i;
            EXPECT_STREQ(it.Name(), e.name) << i;
            EXPECT_EQ(it.GetNode().m_ByteSize, e.byteSize) << i;
            EXPECT_EQ(it.GetNode().m_TypeFlags, e.typeFlags) << i;
            EXPECT_EQ(it.GetNode().m_MetaFlag, e.metaFlags) << std::hex << i;
            EXPECT_EQ(it.GetNode().m_Index, e.index) << i;
        }
    }

    // The tree of the value's type, with byte offsets into the value.
    template<class T>
    TypeTree Generate(T& value, TransferInstructionFlags flags = kNoTransferInstructionFlags)
    {
        TypeTree tree;
        GenerateTypeTreeTransfer gen(tree, flags, &value, sizeof(T));
        gen.TransferRoot(value);
        return tree;
    }
}
