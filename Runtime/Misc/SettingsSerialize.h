#pragma once
// Stored forms shared by the settings managers: a GUID as four unsigned
// words inside a "GUID" node, and a 128-bit hash as sixteen one-byte fields
// inside a "Hash128" node.
#include "Runtime/Identifiers/GUID.h"
#include "Runtime/Identifiers/Hash128.h"

#include <cstdint>

// Transfers the GUID it points at (the GUID stays a plain value in memory).
struct StoredGUID
{
    ZeltoGUID* guid;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(guid->data[0], "data[0]");
        transfer.Transfer(guid->data[1], "data[1]");
        transfer.Transfer(guid->data[2], "data[2]");
        transfer.Transfer(guid->data[3], "data[3]");
    }
    static const char* GetTypeString() { return "GUID"; }
};

// A hash value that transfers itself, for use inside stored pairs.
struct StoredHash128
{
    Hash128 hash;

    bool operator==(const StoredHash128& o) const { return hash == o.hash; }
    bool operator<(const StoredHash128& o) const
    {
        return hash.hashData.u64[0] != o.hash.hashData.u64[0] ? hash.hashData.u64[0] < o.hash.hashData.u64[0]
                                                              : hash.hashData.u64[1] < o.hash.hashData.u64[1];
    }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[16] = { "bytes[0]", "bytes[1]", "bytes[2]", "bytes[3]", "bytes[4]", "bytes[5]",
            "bytes[6]", "bytes[7]", "bytes[8]", "bytes[9]", "bytes[10]", "bytes[11]", "bytes[12]", "bytes[13]",
            "bytes[14]", "bytes[15]" };
        for (int i = 0; i < 16; ++i)
            transfer.Transfer(hash.hashData.bytes[i], kNames[i]);
    }
    static const char* GetTypeString() { return "Hash128"; }
};
