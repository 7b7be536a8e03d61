#pragma once
// The standard CRC-32 (reflected polynomial 0x04C11DB7, register starting at
// all ones, result complemented), in two forms that give identical results.
#include <cstddef>
#include <cstdint>

uint32_t CRCBegin();
uint32_t CRCFeed(uint32_t crc, const void* data, size_t length);
uint32_t CRCDone(uint32_t crc);

// Accumulator form over a table computed at runtime initialisation. Users
// start the register at all ones and complement the result themselves.
class crc32
{
public:
    explicit crc32(uint32_t initial = 0xFFFFFFFFu) : m_Register(initial) {}
    void process_block(const void* begin, const void* end);
    uint32_t checksum() const { return m_Register; }
    void reset(uint32_t value = 0xFFFFFFFFu) { m_Register = value; }

    static uint32_t s_Table[256];
    static void InitializeTable();

private:
    uint32_t m_Register;
};
