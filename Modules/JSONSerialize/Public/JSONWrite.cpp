#include "Modules/JSONSerialize/Public/JSONWrite.h"

#include "Modules/JSONSerialize/Public/JSONDocument.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Strings/StringUtilities.h"

#include <rapidjson/reader.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace
{
    // The text buffer and the printer's levels are the thread's kept ones.
    typedef JSONScratchStackAllocator<JSONScratch::kPrintBuffer> PrintBufferAllocator;
    typedef JSONScratchStackAllocator<JSONScratch::kPrintLevels> PrintLevelAllocator;
    typedef rapidjson::GenericStringBuffer<rapidjson::UTF8<>, PrintBufferAllocator> JSONStringBuffer;
    typedef rapidjson::Writer<JSONStringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, PrintLevelAllocator> CompactPrinter;
}

// The printer writes numbers and unescaped runs of text straight into the
// kept buffer, as the library does for its own default string buffer:
// its general form goes one character at a time, and every character then
// reloads the buffer's end. The text is the same byte for byte.
namespace rapidjson
{
template<>
inline bool CompactPrinter::WriteInt(int i)
{
    char* buffer = os_->Push(11);
    const char* end = internal::i32toa(i, buffer);
    os_->Pop(static_cast<size_t>(11 - (end - buffer)));
    return true;
}

template<>
inline bool CompactPrinter::WriteUint(unsigned u)
{
    char* buffer = os_->Push(10);
    const char* end = internal::u32toa(u, buffer);
    os_->Pop(static_cast<size_t>(10 - (end - buffer)));
    return true;
}

template<>
inline bool CompactPrinter::WriteInt64(int64_t i64)
{
    char* buffer = os_->Push(21);
    const char* end = internal::i64toa(i64, buffer);
    os_->Pop(static_cast<size_t>(21 - (end - buffer)));
    return true;
}

template<>
inline bool CompactPrinter::WriteUint64(uint64_t u)
{
    char* buffer = os_->Push(20);
    const char* end = internal::u64toa(u, buffer);
    os_->Pop(static_cast<size_t>(20 - (end - buffer)));
    return true;
}

template<>
inline bool CompactPrinter::WriteDouble(double d)
{
    // Not a number and the infinities as the general form has them.
    if (internal::Double(d).IsNanOrInf())
    {
        if (!(kWriteDefaultFlags & kWriteNanAndInfFlag))
            return false;
        if (internal::Double(d).IsNan())
        {
            std::memcpy(os_->Push(3), "NaN", 3);
            return true;
        }
        if (internal::Double(d).Sign())
            std::memcpy(os_->Push(9), "-Infinity", 9);
        else
            std::memcpy(os_->Push(8), "Infinity", 8);
        return true;
    }
    char* buffer = os_->Push(25);
    char* end = internal::dtoa(d, buffer, maxDecimalPlaces_);
    os_->Pop(static_cast<size_t>(25 - (end - buffer)));
    return true;
}

// Copies the run of characters up to the next one that needs an escape
// (a control character, a quote or a backslash: the general form's escape
// table) in one go; the general loop escapes that one and calls again.
// WriteString has reserved room for the whole string escaped.
template<>
inline bool CompactPrinter::ScanWriteUnescapedString(GenericStringStream<UTF8<>>& is, size_t length)
{
    const char* p = is.src_;
    const char* const end = is.head_ + length;
    const char* q = p;
    while (q != end && static_cast<unsigned char>(*q) >= 0x20 && *q != '"' && *q != '\\')
        ++q;
    if (q != p)
    {
        std::memcpy(os_->PushUnsafe(static_cast<size_t>(q - p)), p, static_cast<size_t>(q - p));
        is.src_ = q;
    }
    return q != end;
}

// A member name of plain characters (the usual case: field names) is copied
// with its quotes in one go; a name with anything to escape takes the
// general path.
template<>
inline bool CompactPrinter::Key(const char* str)
{
    const char* p = str;
    while (static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\')
        ++p;
    if (*p != '\0')
        return Key(str, internal::StrLen(str));
    const size_t length = static_cast<size_t>(p - str);
    Prefix(kStringType);
    char* out = os_->Push(length + 2);
    out[0] = '"';
    std::memcpy(out + 1, str, length);
    out[length + 1] = '"';
    return EndValue(true);
}
} // namespace rapidjson

namespace
{
    // Indented layout of compact text this writer printed: its numbers are
    // copied as they are, so the layout changes no value.
    template<class Output>
    struct Indenter
    {
        Output& out;
        bool Null() { return out.Null(); }
        bool Bool(bool b) { return out.Bool(b); }
        bool Int(int i) { return out.Int(i); }
        bool Uint(unsigned u) { return out.Uint(u); }
        bool Int64(int64_t i) { return out.Int64(i); }
        bool Uint64(uint64_t u) { return out.Uint64(u); }
        bool Double(double d) { return out.Double(d); }
        bool RawNumber(const char* text, rapidjson::SizeType length, bool) { return out.RawValue(text, length, rapidjson::kNumberType); }
        bool String(const char* text, rapidjson::SizeType length, bool) { return out.String(text, length); }
        bool Key(const char* text, rapidjson::SizeType length, bool) { return out.Key(text, length); }
        bool StartObject() { return out.StartObject(); }
        bool EndObject(rapidjson::SizeType count) { return out.EndObject(count); }
        bool StartArray() { return out.StartArray(); }
        bool EndArray(rapidjson::SizeType count) { return out.EndArray(count); }
    };
}

namespace
{
    // The compact printer with one addition: a run of small integers as the
    // elements of the open array, printed together (the same text as one
    // Int or Uint call each, without the per-element bookkeeping).
    class Printer : public CompactPrinter
    {
    public:
        using CompactPrinter::CompactPrinter;

        // Only inside an array (the caller checks that it opened one).
        template<class T>
        void ArrayElements(const T* values, size_t count)
        {
            static_assert(std::is_same_v<T, int32_t> || std::is_same_v<T, uint8_t>);
            if (count == 0)
                return;
            Level* level = level_stack_.template Top<Level>();
            // A comma and at most 11 characters ("-2147483648") each.
            const size_t room = count * 12;
            char* const start = os_->Push(room);
            char* out = start;
            for (size_t i = 0; i < count; ++i)
            {
                if (level->valueCount + i > 0)
                    *out++ = ',';
                if constexpr (std::is_same_v<T, int32_t>)
                    out = rapidjson::internal::i32toa(values[i], out);
                else
                    out = rapidjson::internal::u32toa(values[i], out);
            }
            os_->Pop(room - static_cast<size_t>(out - start));
            level->valueCount += count;
        }
    };
}

// What a value being written has become so far.
enum class ValueState : uint8_t
{
    kFresh,   // nothing yet: prints as {}
    kObject,  // has members
    kArray,   // is an array
    kScalar,  // is a number, text or literal
    kDropped  // is left out, with everything in it
};

// The text printed so far, and the state of every open value, root first.
// The root object is closed only in the copies OutputToString makes.
struct JSONWrite::Document
{
    PrintBufferAllocator bufferAllocator;
    PrintLevelAllocator levelAllocator;
    JSONStringBuffer buffer;
    Printer printer;
    dynamic_array<ValueState> values;

    Document() : buffer(&bufferAllocator, 16384), printer(buffer, &levelAllocator), values(kMemTempAlloc)
    {
        values.reserve(64);
        values.push_back(ValueState::kFresh);
    }

    // Opens a value in the current one: a member named name of an object
    // (a fresh value becomes one), an element of an array.
    void BeginValue(const char* name)
    {
        ValueState& parent = values.back();
        ValueState child = ValueState::kFresh;
        switch (parent)
        {
        case ValueState::kFresh:
            printer.StartObject();
            parent = ValueState::kObject;
            [[fallthrough]];
        case ValueState::kObject:
            // Names are short: the printer measures them inline.
            printer.Key(name != nullptr ? name : "");
            break;
        case ValueState::kArray:
            break;
        case ValueState::kScalar:
            // A number or text holds no members: the value is dropped.
            ErrorString("Unexpected node type.");
            child = ValueState::kDropped;
            break;
        case ValueState::kDropped:
            child = ValueState::kDropped;
            break;
        }
        values.push_back(child);
    }

    void EndValue()
    {
        const ValueState state = values.back();
        values.pop_back();
        switch (state)
        {
        case ValueState::kFresh:
            printer.StartObject();
            printer.EndObject();
            break;
        case ValueState::kObject:
            printer.EndObject();
            break;
        case ValueState::kArray:
            printer.EndArray();
            break;
        case ValueState::kScalar:
        case ValueState::kDropped:
            break;
        }
    }

    // Whether the current value may become a number or text now; one that
    // already holds something logs and refuses.
    bool BeginScalar()
    {
        ValueState& state = values.back();
        if (state == ValueState::kFresh)
        {
            state = ValueState::kScalar;
            return true;
        }
        if (state != ValueState::kDropped)
            ErrorString("Unexpected node type.");
        return false;
    }

    void Hex64(const void* eightBytes)
    {
        char hex[16];
        BytesToHexString(eightBytes, 8, hex);
        printer.String(hex, rapidjson::SizeType(sizeof(hex)));
    }

    // One number as TransferBasicData writes it under the meta flags given.
    template<class T>
    void WriteBasic(T value, TransferMetaFlags metaFlags)
    {
        if constexpr (std::is_same_v<T, uint8_t>)
        {
            if ((metaFlags & kTransferIntegerAsBoolean) != 0)
                printer.Bool(value != 0);
            else
                printer.Uint(value);
        }
        else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>)
        {
            if ((metaFlags & kTransferHex64) != 0)
                Hex64(&value);
            else if constexpr (std::is_same_v<T, int64_t>)
                printer.Int64(value);
            else
                printer.Uint64(value);
        }
        else if constexpr (std::is_floating_point_v<T>)
            printer.Double(value == 0 ? 0.0 : double(value));
        else if constexpr (std::is_signed_v<T>)
            printer.Int(value);
        else
            printer.Uint(value);
    }
};

JSONWrite::JSONWrite(TransferInstructionFlags flags) : m_Flags(flags), m_MetaFlagStack(kMemTempAlloc)
{
    m_MetaFlagStack.reserve(64);
    m_MetaFlagStack.push_back(kNoTransferFlags);
    m_Document = ZELTO_NEW(Document, kMemTempAlloc)();
}

JSONWrite::~JSONWrite()
{
    ZELTO_DELETE(m_Document, kMemTempAlloc);
}

void JSONWrite::PushMetaFlag(TransferMetaFlags metaFlags)
{
    const TransferMetaFlags combined = metaFlags | m_MetaFlagStack.back();
    m_MetaFlagStack.push_back(combined);
}

void JSONWrite::PopMetaFlag()
{
    m_MetaFlagStack.pop_back();
}

bool JSONWrite::BeginMember(const char* name, TransferMetaFlags metaFlags)
{
    if ((metaFlags & kTransferOmittableMember) != 0 && (m_Flags & kTransferOmitMarkedMembers) != 0)
        return false;
    const TransferMetaFlags combined = metaFlags | m_MetaFlagStack.back();
    m_MetaFlagStack.push_back(combined);
    m_Document->BeginValue(name);
    return true;
}

void JSONWrite::EndMember()
{
    m_Document->EndValue();
    m_MetaFlagStack.pop_back();
}

void JSONWrite::BeginArray(size_t)
{
    ValueState& state = m_Document->values.back();
    if (state == ValueState::kFresh)
    {
        m_Document->printer.StartArray();
        state = ValueState::kArray;
    }
    else if (state == ValueState::kObject || state == ValueState::kScalar)
    {
        // Only a value with nothing in it yet can become an array: its
        // elements are dropped, as members of a number are.
        ErrorString("Unexpected node type.");
    }
}

template<class T>
void JSONWrite::TransferBasicArray(const T* values, size_t count)
{
    // The elements go where TransferSTLStyleArray's members would: into the
    // array it opened; nowhere when that was refused.
    if (m_Document->values.back() != ValueState::kArray)
    {
        for (size_t i = 0; i < count; ++i)
        {
            T value = values[i];
            Transfer(value, "data");
        }
        return;
    }
    const TransferMetaFlags metaFlags = m_MetaFlagStack.back();
    if constexpr (std::is_same_v<T, int32_t>)
    {
        m_Document->printer.ArrayElements(values, count);
        return;
    }
    else if constexpr (std::is_same_v<T, uint8_t>)
    {
        if ((metaFlags & kTransferIntegerAsBoolean) == 0)
        {
            m_Document->printer.ArrayElements(values, count);
            return;
        }
    }
    for (size_t i = 0; i < count; ++i)
        m_Document->WriteBasic(values[i], metaFlags);
}

template void JSONWrite::TransferBasicArray(const int8_t*, size_t);
template void JSONWrite::TransferBasicArray(const int16_t*, size_t);
template void JSONWrite::TransferBasicArray(const int32_t*, size_t);
template void JSONWrite::TransferBasicArray(const int64_t*, size_t);
template void JSONWrite::TransferBasicArray(const uint8_t*, size_t);
template void JSONWrite::TransferBasicArray(const uint16_t*, size_t);
template void JSONWrite::TransferBasicArray(const uint32_t*, size_t);
template void JSONWrite::TransferBasicArray(const uint64_t*, size_t);
template void JSONWrite::TransferBasicArray(const float*, size_t);
template void JSONWrite::TransferBasicArray(const double*, size_t);

void JSONWrite::TransferBasicData(int8_t data)
{
    if (m_Document->BeginScalar())
        m_Document->printer.Int(data);
}

void JSONWrite::TransferBasicData(int16_t data)
{
    if (m_Document->BeginScalar())
        m_Document->printer.Int(data);
}

void JSONWrite::TransferBasicData(uint16_t data)
{
    if (m_Document->BeginScalar())
        m_Document->printer.Uint(data);
}

void JSONWrite::TransferBasicData(int32_t data)
{
    if (m_Document->BeginScalar())
        m_Document->printer.Int(data);
}

void JSONWrite::TransferBasicData(uint32_t data)
{
    if (m_Document->BeginScalar())
        m_Document->printer.Uint(data);
}

void JSONWrite::TransferBasicData(bool data)
{
    if (m_Document->BeginScalar())
        m_Document->printer.Bool(data);
}

void JSONWrite::TransferBasicData(float data) { TransferBasicData(double(data)); }

void JSONWrite::TransferBasicData(double data)
{
    // Zero prints as 0.0 whatever its sign.
    if (m_Document->BeginScalar())
        m_Document->printer.Double(data == 0.0 ? 0.0 : data);
}

void JSONWrite::TransferBasicData(uint8_t data)
{
    if (m_Document->BeginScalar())
        m_Document->WriteBasic(data, GetMetaFlags());
}

void JSONWrite::TransferBasicData(int64_t data)
{
    if (!TransferHex64(&data) && m_Document->BeginScalar())
        m_Document->printer.Int64(data);
}

void JSONWrite::TransferBasicData(uint64_t data)
{
    if (!TransferHex64(&data) && m_Document->BeginScalar())
        m_Document->printer.Uint64(data);
}

bool JSONWrite::TransferHex64(const void* eightBytes)
{
    if ((GetMetaFlags() & kTransferHex64) == 0)
        return false;
    if (m_Document->BeginScalar())
        m_Document->Hex64(eightBytes);
    return true;
}

void JSONWrite::TransferStringData(const core::string& text)
{
    TransferStringToCurrentNode(text.c_str(), text.size());
}

void JSONWrite::TransferStringToCurrentNode(const char* text, size_t length)
{
    if (m_Document->BeginScalar())
        m_Document->printer.String(text != nullptr ? text : "", rapidjson::SizeType(length));
}

void JSONWrite::TransferStringToCurrentNode(const char* text)
{
    TransferStringToCurrentNode(text, text != nullptr ? std::strlen(text) : 0);
}

void JSONWrite::SetVersion(int version)
{
    char digits[16];
    const int length = std::snprintf(digits, sizeof(digits), "%d", version);
    m_Document->BeginValue("serializedVersion");
    TransferStringToCurrentNode(digits, size_t(length));
    m_Document->EndValue();
}

void JSONWrite::OutputToString(core::string& output, bool prettyPrint) const
{
    const JSONStringBuffer& buffer = m_Document->buffer;
    const char* closing = "";
    switch (m_Document->values.front())
    {
    case ValueState::kFresh: closing = "{}"; break;
    case ValueState::kObject: closing = "}"; break;
    case ValueState::kArray: closing = "]"; break;
    case ValueState::kScalar:
    case ValueState::kDropped: break;
    }
    const size_t closingLength = std::strlen(closing);
    if (!prettyPrint)
    {
        output.reserve(buffer.GetSize() + closingLength);
        output.assign(buffer.GetString(), buffer.GetSize());
        output.append(closing, closingLength);
        return;
    }
    // The compact text, laid out again with four blanks per level.
    core::string_with_label<kMemTempAllocId> compact;
    compact.reserve(buffer.GetSize() + closingLength);
    compact.assign(buffer.GetString(), buffer.GetSize());
    compact.append(closing, closingLength);
    JSONAllocator allocator;
    rapidjson::GenericStringBuffer<rapidjson::UTF8<>, JSONAllocator> pretty(&allocator, compact.size() * 2 + 64);
    rapidjson::PrettyWriter<rapidjson::GenericStringBuffer<rapidjson::UTF8<>, JSONAllocator>, rapidjson::UTF8<>, rapidjson::UTF8<>, JSONAllocator>
        writer(pretty, &allocator);
    writer.SetIndent(' ', 4);
    Indenter<decltype(writer)> indenter{writer};
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JSONAllocator> reader(&allocator, 1024);
    rapidjson::StringStream stream(compact.c_str());
    reader.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseNanAndInfFlag | rapidjson::kParseIterativeFlag>(stream, indenter);
    output.assign(pretty.GetString(), pretty.GetSize());
}

void TransferPPtr(int32_t& instanceID, JSONWrite& transfer)
{
    // Every JSON transfer of this build stores the instance ID itself; the
    // file-local identifier form exists only in serialized files.
    transfer.Transfer(instanceID, "m_FileID", kTransferObjectReference);
    int64_t pathID = 0;
    transfer.Transfer(pathID, "m_PathID", kTransferObjectReference);
}
