#pragma once
// Plain integer vectors with the memory layout of the script side's
// Vector2Int and Vector3Int.
#include <cstdint>

namespace math
{
    struct int2_storage
    {
        int32_t x, y;

        bool operator==(const int2_storage& o) const { return x == o.x && y == o.y; }

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(x, "x");
            transfer.Transfer(y, "y");
        }
        static const char* GetTypeString() { return "int2_storage"; }
    };

    struct int3_storage
    {
        int32_t x, y, z;

        bool operator==(const int3_storage& o) const { return x == o.x && y == o.y && z == o.z; }

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(x, "x");
            transfer.Transfer(y, "y");
            transfer.Transfer(z, "z");
        }
        static const char* GetTypeString() { return "int3_storage"; }
    };
}
