#pragma once
// An array whose elements never move once added: elements live in blocks of
// N, each reserved in full when it is created, so appending never copies.
// Element i lives in block i / N at position i % N.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/dynamic_array.h"

template<class T, size_t N>
class dynamic_block_array
{
    static_assert(N > 0, "blocks hold at least one element");
    typedef dynamic_array<T> block_type;

public:
    typedef T value_type;

    explicit dynamic_block_array(MemLabelId label = kMemDynamicArray) : m_Size(0), m_Label(label), m_Blocks(label) {}
    dynamic_block_array(const dynamic_block_array&) = delete;
    dynamic_block_array& operator=(const dynamic_block_array&) = delete;
    ~dynamic_block_array() { clear_dealloc(); }

    template<class... Args>
    T& emplace_back(Args&&... args)
    {
        ++m_Size;
        while (m_Blocks.size() * N < m_Size)
        {
            block_type* block = new (m_Label, 8, __FILE__, __LINE__) block_type(m_Label);
            block->reserve(N);
            m_Blocks.push_back(block);
        }
        return m_Blocks[(m_Size - 1) / N]->emplace_back(std::forward<Args>(args)...);
    }
    T& push_back(const T& value) { return emplace_back(value); }

    T& operator[](size_t i) { return (*m_Blocks[i / N])[i % N]; }
    const T& operator[](size_t i) const { return (*m_Blocks[i / N])[i % N]; }
    T& back() { return (*this)[m_Size - 1]; }

    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    size_t block_count() const { return m_Blocks.size(); }
    MemLabelId get_memory_label() const { return m_Label; }

    // Frees every block.
    void clear_dealloc()
    {
        for (block_type* block : m_Blocks)
            delete_internal(block, m_Label, __FILE__, __LINE__);
        m_Blocks.clear_dealloc();
        m_Size = 0;
    }

private:
    size_t m_Size;
    MemLabelId m_Label;
    dynamic_array<block_type*> m_Blocks;
};
