#pragma once
// The class the safe-reader fuzzer reads: numbers that converters widen and
// narrow, a type reference stored as an integer, strings, arrays of fixed
// and of variable-size elements, a nested record and a raw block. The seed
// writer stores it in today's layout and in an older one.
#include "Runtime/Serialize/SerializeTraits.h"

#include <cstdint>
#include <vector>

namespace safereadfuzz
{
    struct Inner
    {
        int32_t id = 0;
        core::string label;
        std::vector<float> weights;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(2);
            transfer.Transfer(id, "id");
            transfer.Transfer(label, "label");
            transfer.Transfer(weights, "weights");
        }
        static const char* GetTypeString() { return "Inner"; }
    };

    struct Subject
    {
        int32_t count = 0;
        double scale = 0;
        uint8_t flag = 0;
        int16_t small = 0;
        uint64_t big = 0;
        std::vector<Inner> items;
        std::vector<int32_t> numbers;
        core::string name;
        std::vector<uint8_t> blob;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(3);
            transfer.Transfer(count, "m_Count");
            transfer.Transfer(scale, "m_Scale");
            transfer.Transfer(flag, "m_Flag");
            transfer.Align();
            transfer.Transfer(small, "m_Small");
            transfer.Transfer(big, "m_Big");
            transfer.Transfer(items, "m_Items");
            transfer.Transfer(numbers, "m_Numbers");
            transfer.Transfer(name, "m_Name");
            int32_t size = int32_t(blob.size());
            transfer.TransferTypeless(&size, "m_Blob");
            if constexpr (TransferFunction::IsReading())
                blob.resize(size_t(size > 0 ? size : 0));
            transfer.TransferTypelessData(size, blob.empty() ? nullptr : blob.data());
        }
        static const char* GetTypeString() { return "Subject"; }
    };

    // An older layout of the same class.
    struct OldSubject
    {
        std::vector<Inner> items;
        float scale = 0;
        int16_t count = 0;
        uint8_t smallAsByte = 0;
        core::string formerName;
        std::vector<int16_t> numbers;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(1);
            transfer.Transfer(items, "m_Items");
            transfer.Transfer(scale, "m_Scale");
            transfer.Transfer(count, "m_Count");
            transfer.Transfer(smallAsByte, "m_Small");
            transfer.Align();
            transfer.Transfer(formerName, "m_Title");
            transfer.Transfer(numbers, "m_Numbers");
        }
        static const char* GetTypeString() { return "Subject"; }
    };
}
