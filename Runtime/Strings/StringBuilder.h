#pragma once
// Collects appended text in a chain of fixed-size blocks and joins it once.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

namespace core
{
    class StringBuilder
    {
    public:
        StringBuilder(size_t blockSize, MemLabelId label);
        ~StringBuilder();
        StringBuilder(const StringBuilder&) = delete;
        StringBuilder& operator=(const StringBuilder&) = delete;

        StringBuilder& append(const char* text);
        StringBuilder& append(const char* text, size_t length);
        StringBuilder& append(int value);

        size_t size() const;
        size_t block_count() const { return m_Blocks.size(); }
        core::string ToString() const;

    private:
        struct Block
        {
            char* data;
            size_t used;
            size_t capacity;  // 0: a block the builder does not own
        };

        void AppendBlock(const Block& block);
        void UpdateWritePtr(size_t used);

        size_t m_Total = 0;  // length of every block but the last
        size_t m_BlockSize;
        dynamic_array<Block> m_Blocks;
        MemLabelId m_Label;
    };
}
