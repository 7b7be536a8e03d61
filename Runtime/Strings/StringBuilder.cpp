/*
 * Collects text in a list of blocks, so earlier text is not moved as more arrives, and joins it on
 * request. append fills the last block and adds a new one when it is full. m_Total counts the
 * bytes of all blocks except the last, whose used count is added in size().
 */
#include "Runtime/Strings/StringBuilder.h"
#include "Runtime/Strings/StringUtilities.h"

#include <cstring>

namespace core
{
    // A block size of 0 becomes 1, since empty blocks would keep the loop in append from ever
    // advancing.
    StringBuilder::StringBuilder(size_t blockSize, MemLabelId label)
        : m_BlockSize(blockSize == 0 ? 1 : blockSize), m_Blocks(label), m_Label(label)
    {
    }

    StringBuilder::~StringBuilder()
    {
        // Capacity 0 marks a block whose memory is not freed here; append does not write into such
        // a block either.
        for (Block& b : m_Blocks)
            if (b.capacity != 0)
                ZELTO_FREE(m_Label, b.data);
    }

    void StringBuilder::AppendBlock(const Block& block)
    {
        // Must run before push_back, while back() is still the block being closed.
        if (!m_Blocks.empty())
            m_Total += m_Blocks.back().used;
        m_Blocks.push_back(block);
    }

    void StringBuilder::UpdateWritePtr(size_t used)
    {
        // Sets the absolute fill count of the last block, so at least one block must exist.
        m_Blocks.back().used = used;
    }

    StringBuilder& StringBuilder::append(const char* text, size_t length)
    {
        if (text == nullptr)
            return *this;
        // Text may span blocks: with size 4, "abcdef" is stored as "abcd" and "ef", leaving
        // m_Total at 4 and size() at 6.
        while (length > 0)
        {
            if (m_Blocks.empty() || m_Blocks.back().capacity == 0 || m_Blocks.back().used == m_Blocks.back().capacity)
            {
                Block block;
                block.data = static_cast<char*>(ZELTO_MALLOC_ALIGNED(m_Label, m_BlockSize, 16));
                block.used = 0;
                block.capacity = m_BlockSize;
                AppendBlock(block);
            }
            // Taken after AppendBlock, so that it refers to the new block if one was added.
            Block& last = m_Blocks.back();
            size_t n = last.capacity - last.used;
            if (n > length)
                n = length;
            std::memcpy(last.data + last.used, text, n);
            UpdateWritePtr(last.used + n);
            text += n;
            length -= n;
        }
        return *this;
    }

    StringBuilder& StringBuilder::append(const char* text)
    {
        return text ? append(text, std::strlen(text)) : *this;
    }

    StringBuilder& StringBuilder::append(int value)
    {
        core::string text = IntToString(value);
        return append(text.c_str(), text.size());
    }

    size_t StringBuilder::size() const
    {
        return m_Total + (m_Blocks.empty() ? 0 : m_Blocks.back().used);
    }

    core::string StringBuilder::ToString() const
    {
        core::string result(m_Label);
        // Reserves the full size up front, so joining the blocks needs no regrowth.
        result.reserve(size());
        for (const Block& b : m_Blocks)
            result.append(b.data, b.used);
        return result;
    }
}
