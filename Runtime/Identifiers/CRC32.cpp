/*
 * Computes CRC-32 a byte at a time through 256-entry tables. The free functions use a table built
 * at compile time and so need no start-up, while crc32 uses s_Table, filled once at run time by
 * the registrar or the first process_block.
 */
#include "Runtime/Identifiers/CRC32.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include <mutex>

namespace
{
    constexpr uint32_t kPolynomialReflected = 0xEDB88320u;

    struct ConstantTable
    {
        uint32_t values[256];
        constexpr ConstantTable() : values()
        {
            for (uint32_t i = 0; i < 256; ++i)
            {
                uint32_t c = i;
                // One step per bit of the index. For 128, seven shifts leave 1 and the eighth
                // yields the polynomial itself.
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? (kPolynomialReflected ^ (c >> 1)) : (c >> 1);
                values[i] = c;
            }
        }
    };
    constexpr ConstantTable kCRCTable;

    std::once_flag g_TableOnce;

    void InitializeCRCTable(void*) { crc32::InitializeTable(); }
    RegisterRuntimeInitializeAndCleanup s_CRCTableRegistrar(InitializeCRCTable, nullptr, -1);
}

uint32_t CRCBegin() { return 0xFFFFFFFFu; }

// Takes and returns the uncomplemented register, so blocks can be chained before a single CRCDone.
// Zero length returns crc unchanged.
uint32_t CRCFeed(uint32_t crc, const void* data, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i)
        crc = kCRCTable.values[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t CRCDone(uint32_t crc) { return ~crc; }

uint32_t crc32::s_Table[256];

void crc32::InitializeTable()
{
    // Concurrent first callers wait here until the table is complete.
    std::call_once(g_TableOnce, [] {
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (kPolynomialReflected ^ (c >> 1)) : (c >> 1);
            s_Table[i] = c;
        }
    });
}

void crc32::process_block(const void* begin, const void* end)
{
    // The table is normally filled by the runtime registrar; a caller that
    // runs before runtime start-up still gets the right result.
    InitializeTable();
    const uint8_t* p = static_cast<const uint8_t*>(begin);
    const uint8_t* e = static_cast<const uint8_t*>(end);
    uint32_t r = m_Register;
    // An empty range leaves the register as it was.
    for (; p < e; ++p)
        r = s_Table[(r ^ *p) & 0xFF] ^ (r >> 8);
    m_Register = r;
}
