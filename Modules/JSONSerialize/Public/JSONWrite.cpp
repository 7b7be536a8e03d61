#include "Modules/JSONSerialize/Public/JSONWrite.h"

#include "Modules/JSONSerialize/Public/JSONDocument.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Strings/StringUtilities.h"

#include <rapidjson/internal/stack.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstring>

// The values under construction, root first: each Transfer pushes a fresh
// value, fills it and moves it into the value below. Values are relocated
// bytewise when the stack grows, as the JSON library does itself; the pool
// never frees single values, so a moved-from slot needs no destructor.
// The pool's first block and the stack are the thread's kept ones.
struct JSONWrite::Document
{
    typedef JSONScratchStackAllocator<JSONScratch::kWriterNodes> NodeAllocator;
    JSONAllocator base;
    JSONPoolBlock firstBlock;
    JSONPoolAllocator pool;
    NodeAllocator nodeAllocator;
    rapidjson::internal::Stack<NodeAllocator> nodes;

    Document()
        : firstBlock(JSONScratch::kWriterPool, 16384),
          pool(firstBlock.Data() != nullptr ? JSONPoolAllocator(firstBlock.Data(), firstBlock.Size(), 16384, &base) : JSONPoolAllocator(16384, &base)),
          nodes(&nodeAllocator, 64 * sizeof(JSONValue))
    {
        new (nodes.Push<JSONValue>()) JSONValue(rapidjson::kObjectType);
    }
    ~Document() { firstBlock.SetPeakSize(pool.Size() + 256); }

    JSONValue& Top() { return *nodes.Top<JSONValue>(); }
    const JSONValue& Root() const { return *nodes.Bottom<JSONValue>(); }
};

namespace
{
    // An object parent gets a member (name copied), an array parent an
    // element; any other parent cannot hold the value, which is dropped.
    void AppendToNode(JSONValue& parent, const char* name, JSONValue& value, JSONPoolAllocator& pool)
    {
        if (parent.IsObject())
        {
            if (name == nullptr)
                name = "";
            JSONValue key(name, rapidjson::SizeType(std::strlen(name)), pool);
            parent.AddMember(key, value, pool);
        }
        else if (parent.IsArray())
            parent.PushBack(value, pool);
        else
            ErrorString("Unexpected node type.");
    }

    // The print buffer and the printer's levels are the thread's kept ones.
    typedef JSONScratchStackAllocator<JSONScratch::kPrintBuffer> PrintBufferAllocator;
    typedef JSONScratchStackAllocator<JSONScratch::kPrintLevels> PrintLevelAllocator;
    typedef rapidjson::GenericStringBuffer<rapidjson::UTF8<>, PrintBufferAllocator> JSONStringBuffer;
}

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

bool JSONWrite::BeginMember(TransferMetaFlags metaFlags)
{
    if ((metaFlags & kTransferOmittableMember) != 0 && (m_Flags & kTransferOmitMarkedMembers) != 0)
        return false;
    PushMetaFlag(metaFlags);
    new (m_Document->nodes.Push<JSONValue>()) JSONValue(rapidjson::kObjectType);
    return true;
}

void JSONWrite::EndMember(const char* name)
{
    JSONValue* value = m_Document->nodes.Top<JSONValue>();
    AppendToNode(value[-1], name, *value, m_Document->pool);
    m_Document->nodes.Pop<JSONValue>(1);
    PopMetaFlag();
}

void JSONWrite::BeginArray(size_t count)
{
    JSONValue& top = m_Document->Top();
    top.SetArray();
    top.Reserve(rapidjson::SizeType(count), m_Document->pool);
}

void JSONWrite::TransferBasicData(int8_t data) { m_Document->Top().SetInt(data); }
void JSONWrite::TransferBasicData(int16_t data) { m_Document->Top().SetInt(data); }
void JSONWrite::TransferBasicData(int32_t data) { m_Document->Top().SetInt(data); }
void JSONWrite::TransferBasicData(uint16_t data) { m_Document->Top().SetUint(data); }
void JSONWrite::TransferBasicData(uint32_t data) { m_Document->Top().SetUint(data); }
void JSONWrite::TransferBasicData(bool data) { m_Document->Top().SetBool(data); }
void JSONWrite::TransferBasicData(float data) { TransferBasicData(double(data)); }

void JSONWrite::TransferBasicData(double data)
{
    // Zero prints as 0.0 whatever its sign.
    m_Document->Top().SetDouble(data == 0.0 ? 0.0 : data);
}

void JSONWrite::TransferBasicData(uint8_t data)
{
    if ((GetMetaFlags() & kTransferIntegerAsBoolean) != 0)
        m_Document->Top().SetBool(data != 0);
    else
        m_Document->Top().SetUint(data);
}

void JSONWrite::TransferBasicData(int64_t data)
{
    if (!TransferHex64(&data))
        m_Document->Top().SetInt64(data);
}

void JSONWrite::TransferBasicData(uint64_t data)
{
    if (!TransferHex64(&data))
        m_Document->Top().SetUint64(data);
}

bool JSONWrite::TransferHex64(const void* eightBytes)
{
    if ((GetMetaFlags() & kTransferHex64) == 0)
        return false;
    char hex[16];
    BytesToHexString(eightBytes, 8, hex);
    TransferStringToCurrentNode(hex, sizeof(hex));
    return true;
}

void JSONWrite::TransferStringData(const core::string& text)
{
    TransferStringToCurrentNode(text.c_str(), text.size());
}

void JSONWrite::TransferStringToCurrentNode(const char* text, size_t length)
{
    m_Document->Top().SetString(text, rapidjson::SizeType(length), m_Document->pool);
}

void JSONWrite::TransferStringToCurrentNode(const char* text)
{
    TransferStringToCurrentNode(text, text != nullptr ? std::strlen(text) : 0);
}

void JSONWrite::SetVersion(int version)
{
    char digits[16];
    const int length = std::snprintf(digits, sizeof(digits), "%d", version);
    JSONValue value(digits, rapidjson::SizeType(length), m_Document->pool);
    AppendToNode(m_Document->Top(), "serializedVersion", value, m_Document->pool);
}

void JSONWrite::OutputToString(core::string& output, bool prettyPrint) const
{
    PrintBufferAllocator bufferAllocator;
    PrintLevelAllocator levelAllocator;
    // Room for the whole text from the start when the thread's buffer has it.
    JSONStringBuffer buffer(&bufferAllocator, 16384);
    if (prettyPrint)
    {
        rapidjson::PrettyWriter<JSONStringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, PrintLevelAllocator> writer(buffer, &levelAllocator);
        writer.SetIndent(' ', 4);
        m_Document->Root().Accept(writer);
    }
    else
    {
        rapidjson::Writer<JSONStringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, PrintLevelAllocator> writer(buffer, &levelAllocator);
        m_Document->Root().Accept(writer);
    }
    output.assign(buffer.GetString(), buffer.GetSize());
}

void TransferPPtr(int32_t& instanceID, JSONWrite& transfer)
{
    // Every JSON transfer of this build stores the instance ID itself; the
    // file-local identifier form exists only in serialized files.
    transfer.Transfer(instanceID, "m_FileID", kTransferObjectReference);
    int64_t pathID = 0;
    transfer.Transfer(pathID, "m_PathID", kTransferObjectReference);
}
