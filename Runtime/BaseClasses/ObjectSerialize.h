#pragma once
// Transfer helpers for engine objects: the transfer headers every class's
// serialization needs, a serialized "string" field over core::string, and
// access to a transfer's instruction flags where the transfer kind has them.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

#include <cstdint>

// Instruction-flag bits the object model tests.
enum : uint32_t
{
    // The data comes from or goes to a serialized file.
    kSerializeGameRelease = 1u << 0,
};

// A transfer kind that carries instruction flags declares GetFlags(); the
// others transfer with none set.
template<class TransferFunction>
uint32_t GetTransferInstructionFlags(const TransferFunction& transfer)
{
    if constexpr (requires { transfer.GetFlags(); })
        return uint32_t(transfer.GetFlags());
    else
        return 0;
}

template<class TransferFunction>
bool TransferHasFailed(const TransferFunction& transfer)
{
    if constexpr (requires { transfer.HasFailed(); })
        return transfer.HasFailed();
    else
        return false;
}

// One byte of a serialized string: stored as the basic type "char".
struct SerializedChar
{
    char value = 0;

    SerializedChar() = default;
    // Lets a reader that converts basic values store any of them here.
    template<class V>
    explicit SerializedChar(V v) : value(char(v)) {}
};

template<>
struct SerializeTraits<SerializedChar>
{
    static const char* GetTypeString() { return "char"; }
    static constexpr bool kIsBasicType = true;
    template<class TransferFunction>
    static void Transfer(SerializedChar& data, TransferFunction& transfer) { transfer.TransferBasicData(data); }
};

// Streamed as its one byte.
static_assert(sizeof(SerializedChar) == 1);

// A core::string as a serialized "string": a 32-bit byte count, the bytes,
// and padding to a multiple of 4.
struct SerializedString
{
    core::string text;

    SerializedString() = default;
    explicit SerializedString(const core::string& t) : text(t) {}
};

template<>
struct SerializeTraits<SerializedString>
{
    static const char* GetTypeString() { return "string"; }
    static constexpr bool kIsBasicType = false;
    template<class TransferFunction>
    static void Transfer(SerializedString& data, TransferFunction& transfer)
    {
        dynamic_array<SerializedChar> bytes(kMemSerialization);
        if constexpr (!TransferFunction::IsReading())
        {
            bytes.resize_initialized(data.text.size());
            for (size_t i = 0; i < data.text.size(); ++i)
                bytes[i].value = data.text[i];
        }
        transfer.TransferSTLStyleArray(bytes);
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
            data.text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
};

// Transfers `text` as the string field `name`; false when a reader that
// checks type trees found no such field (text is left as it was).
template<class TransferFunction>
bool TransferString(TransferFunction& transfer, core::string& text, const char* name, uint32_t metaFlags = 0)
{
    SerializedString field(text);
    const bool present = transfer.Transfer(field, name, metaFlags);
    if (TransferFunction::IsReading() && present)
        text = field.text;
    return present;
}
