/*
 * Parses JSON text into a pooled document and then serves typed reads from a cursor that moves
 * over its values. Construction runs Init and then Parse, where the reader's events pass through a
 * depth-counting handler into the document and numbers are converted from their text. Afterwards
 * BeginMember or EnterMember moves the cursor, its type name and the meta flag stack down one
 * level, the transfer methods convert the value under the cursor, and EndMember restores the outer
 * level. These three pieces of state must move together, so members have to be closed in reverse
 * order of opening. Mismatched value kinds mostly become zero or empty, while 64-bit fields keep
 * their old value.
 */
#include "Modules/JSONSerialize/Public/JSONRead.h"

#include "Modules/JSONSerialize/Public/JSONDocument.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/NameConversion/AllowNameConversions.h"
#include "Runtime/Strings/StringUtilities.h"

#include <rapidjson/reader.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <system_error>
#include <type_traits>

// The values live in a pool whose first block is the thread's kept one
// (sized by the text, then by what the thread's last document used); the
// stacks of the parse are the thread's kept ones too.
struct JSONRead::Document
{
    // The order of these members matters: the pool allocates through base and starts inside
    // firstBlock, and the document draws on the pool and the stack allocator. They are constructed
    // top to bottom and destroyed in reverse, so nothing outlives the memory it uses.
    JSONAllocator base;
    JSONPoolBlock firstBlock;
    JSONPoolAllocator pool;
    JSONValueStackAllocator valueStackAllocator;
    JSONDocument document;
    rapidjson::ParseResult result;
    bool tooDeep = false;

    // A text of 1000 bytes asks for a first block of 3024 bytes. If the block has no data, the
    // pool starts empty and takes its chunks from base instead.
    Document(size_t textLength, size_t chunkCapacity)
        : firstBlock(JSONScratch::kReaderPool, textLength * 2 + 1024),
          pool(firstBlock.Data() != nullptr ? JSONPoolAllocator(firstBlock.Data(), firstBlock.Size(), chunkCapacity, &base)
                                            : JSONPoolAllocator(chunkCapacity, &base)),
          document(&pool, 1024, &valueStackAllocator)
    {
    }
    // The destructor body runs before the members are destroyed, so the pool can still report its
    // size here; the 256 bytes are added on top of what was used.
    ~Document() { firstBlock.SetPeakSize(pool.Size() + 256); }
};

namespace
{
    // Forwards the parser's events to the document while counting nesting;
    // refusing an event stops the parse with the handler-termination error.
    class DepthLimitedHandler
    {
    public:
        explicit DepthLimitedHandler(JSONDocument& document) : m_Document(document), m_Depth(0), m_TooDeep(false) {}

        bool Null() { return m_Document.Null(); }
        bool Bool(bool b) { return m_Document.Bool(b); }
        bool Int(int i) { return m_Document.Int(i); }
        bool Uint(unsigned u) { return m_Document.Uint(u); }
        bool Int64(int64_t i) { return m_Document.Int64(i); }
        bool Uint64(uint64_t u) { return m_Document.Uint64(u); }
        bool Double(double d) { return m_Document.Double(d); }
        // Numbers arrive as their text (see kParseFlags) and are converted here.
        bool RawNumber(const char* text, rapidjson::SizeType length, bool) { return ConvertNumber(text, length); }
        bool String(const char* text, rapidjson::SizeType length, bool copy) { return m_Document.String(text, length, copy); }
        bool Key(const char* text, rapidjson::SizeType length, bool copy) { return m_Document.Key(text, length, copy); }
        // Enter comes first so that a refused level never reaches the document; EndObject and
        // EndArray undo the count for levels that were accepted.
        bool StartObject() { return Enter() && m_Document.StartObject(); }
        bool EndObject(rapidjson::SizeType count) { --m_Depth; return m_Document.EndObject(count); }
        bool StartArray() { return Enter() && m_Document.StartArray(); }
        bool EndArray(rapidjson::SizeType count) { --m_Depth; return m_Document.EndArray(count); }

        bool TooDeep() const { return m_TooDeep; }

    private:
        // Integers that fit 64 bits keep their exact value (and the size marks
        // that come with it); everything else becomes the nearest double.
        bool ConvertNumber(const char* text, size_t length)
        {
            const char* end = text + length;
            const bool minus = length > 0 && text[0] == '-';
            const char* digits = text + (minus ? 1 : 0);
            // The parser has already checked the literal, so its first letter is enough to tell
            // NaN from infinity. A minus sign matters only for infinity.
            if (digits < end && (*digits == 'N' || *digits == 'I'))
            {
                if (*digits == 'N')
                    return m_Document.Double(std::numeric_limits<double>::quiet_NaN());
                const double infinity = std::numeric_limits<double>::infinity();
                return m_Document.Double(minus ? -infinity : infinity);
            }
            bool integral = true;
            uint64_t magnitude = 0;
            for (const char* p = digits; p < end && integral; ++p)
            {
                // A point or an exponent ends the integer attempt, so 1.0 and 1e3 become doubles
                // even though their values are whole.
                if (*p < '0' || *p > '9')
                    integral = false;
                else if (magnitude > (std::numeric_limits<uint64_t>::max() - uint64_t(*p - '0')) / 10)
                    integral = false;  // beyond 64 bits: a double
                else
                    magnitude = magnitude * 10 + uint64_t(*p - '0');
            }
            if (integral && !minus)
                return m_Document.Uint64(magnitude);
            if (integral && magnitude <= uint64_t(std::numeric_limits<int64_t>::max()))
                return m_Document.Int64(-int64_t(magnitude));
            // The magnitude 9223372036854775808 does not fit int64_t and so cannot be cast and
            // negated as above, yet its negative is the smallest int64_t; it gets its own case to
            // stay exact.
            if (integral && magnitude == uint64_t(std::numeric_limits<int64_t>::max()) + 1)
                return m_Document.Int64(std::numeric_limits<int64_t>::min());
            // Reached by fractions, exponents and integers out of range, such as
            // -9223372036854775809. The text -0.0 also ends here because of its point, and so
            // keeps its sign.
            return m_Document.Double(TextToDouble(text, length));
        }

        // Tries from_chars first, which ignores the locale and needs no terminator. On a range
        // error it leaves value untouched, so the result has to come from the slower path below.
        static double TextToDouble(const char* text, size_t length)
        {
            double value = 0.0;
            const std::from_chars_result result = std::from_chars(text, text + length, value);
            if (result.ec == std::errc())
                return value;
            // Out of range: the C library gives the overflow's infinity or the
            // underflow's zero or denormal, independent of the locale.
            static const locale_t s_CLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
            // strtod needs a terminated string and the number's text is given by pointer and
            // length, so it is copied. Up to 63 characters fit here with their NUL; longer numbers
            // go to the heap string.
            char buffer[64];
            core::string_with_label<kMemTempAllocId> longText;
            const char* terminated = buffer;
            if (length < sizeof(buffer))
            {
                std::memcpy(buffer, text, length);
                buffer[length] = '\0';
            }
            else
            {
                longText.assign(text, length);
                terminated = longText.c_str();
            }
            // If the C locale could not be created, the conversion falls back to the current
            // locale.
            return s_CLocale != locale_t(0) ? strtod_l(terminated, nullptr, s_CLocale) : std::strtod(terminated, nullptr);
        }

        bool Enter()
        {
            // The count goes up even for the refused level; that is harmless because the refusal
            // ends the parse and the handler is used for one parse only. The flag lets callers
            // tell this refusal from an error in the text.
            if (++m_Depth <= JSONRead::kMaxNestingDepth)
                return true;
            m_TooDeep = true;
            return false;
        }

        JSONDocument& m_Document;
        int m_Depth;
        bool m_TooDeep;
    };

    // Strict JSON plus the non-finite literals the writer prints. Numbers are
    // handed over as text and converted exactly by the standard library (the
    // JSON library's own exact conversion misbehaves on extreme exponents),
    // so every double the writer prints reads back as the same double.
    // The parse recurses once per level of nesting; the handler refuses the
    // level past kMaxNestingDepth before it is entered, which bounds the
    // stack it takes (a 512 KiB thread stack holds the deepest text).
    const unsigned kParseFlags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseNumbersAsStringsFlag;

    // The callable that Populate runs to fill the document. The reader and handler live only for
    // the call, so the outcome is copied out through the references.
    template<unsigned Flags, class Stream>
    struct ParseGenerator
    {
        Stream& stream;
        rapidjson::ParseResult& result;
        bool& tooDeep;

        bool operator()(JSONDocument& document)
        {
            DepthLimitedHandler handler(document);
            JSONScratchStackAllocator<JSONScratch::kParseStack> parseStackAllocator;
            rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JSONScratchStackAllocator<JSONScratch::kParseStack>> reader(
                &parseStackAllocator, 1024);
            result = reader.Parse<Flags>(stream, handler);
            tooDeep = handler.TooDeep();
            // Returning false keeps Populate from taking over a half-built root, so after a failed
            // parse the document stays a null value.
            return !result.IsError();
        }
    };

    size_t ChunkCapacityFor(size_t textLength)
    {
        // Twice the text, held between 4096 and 65536: 1000 bytes of text give 4096, 10000 give
        // 20000 and 40000 give 65536.
        const size_t wanted = textLength * 2;
        return wanted < 4096 ? 4096 : (wanted > 65536 ? 65536 : wanted);
    }

    // Integer conversions: truncation toward zero, saturation at the limits
    // of T, NaN to 0.
    template<class T>
    T SaturateFromInt64(int64_t v)
    {
        // The comparisons are made in 64 bits before narrowing. For int8_t, 300 gives 127 and -300
        // gives -128; for uint8_t, -5 gives 0.
        if constexpr (std::numeric_limits<T>::is_signed)
        {
            if (v < int64_t(std::numeric_limits<T>::min()))
                return std::numeric_limits<T>::min();
            if (v > int64_t(std::numeric_limits<T>::max()))
                return std::numeric_limits<T>::max();
            return T(v);
        }
        else
        {
            if (v < 0)
                return 0;
            // The cast to unsigned is sound only because negative values have already returned.
            if (uint64_t(v) > uint64_t(std::numeric_limits<T>::max()))
                return std::numeric_limits<T>::max();
            return T(v);
        }
    }

    template<class T>
    T SaturateFromUint64(uint64_t v)
    {
        if (v > uint64_t(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        return T(v);
    }

    template<class T>
    T SaturateFromDouble(double d)
    {
        // NaN must go first: it fails both comparisons below and would reach the cast, which is
        // undefined for it.
        if (std::isnan(d))
            return 0;
        // The limits as doubles: exact for the minimum; the maximum rounds up
        // to the next power of two for 64-bit types, which is out of range.
        const double lowest = double(std::numeric_limits<T>::min());
        const double highest = double(std::numeric_limits<T>::max());
        // Both limits are compared inclusively, so the final cast sees only values strictly
        // between them. For int64_t, highest is 9223372036854775808.0, one past the real maximum;
        // a plain > would let that value through to an undefined cast. In range, 3.9 gives 3 and
        // -3.9 gives -3.
        if (d <= lowest)
            return std::numeric_limits<T>::min();
        if (d >= highest)
            return std::numeric_limits<T>::max();
        return T(d);
    }

    template<class T>
    T NumberToInteger(const JSONValue& v)
    {
        // Integers take the exact paths first, since going through a double would lose digits
        // above 2 to the power 53. The unsigned path is left with values above the int64_t
        // maximum.
        if (v.IsInt64())
            return SaturateFromInt64<T>(v.GetInt64());
        if (v.IsUint64())
            return SaturateFromUint64<T>(v.GetUint64());
        return SaturateFromDouble<T>(v.GetDouble());
    }

    bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

    // Leading blanks, an optional sign, decimal digits up to the first other
    // character; no digit gives 0.
    template<class T>
    T TextToInteger(const char* text, size_t length)
    {
        // For example, a text of two blanks and then -12abc gives -12, and abc gives 0.
        size_t i = 0;
        while (i < length && IsBlank(text[i]))
            ++i;
        bool negative = false;
        if (i < length && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        uint64_t magnitude = 0;
        bool overflow = false;
        for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        {
            const uint64_t digit = uint64_t(text[i] - '0');
            // After an overflow the loop runs on over the remaining digits, but what it computes
            // no longer counts: the magnitude is replaced by the maximum below.
            if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
                overflow = true;
            else
                magnitude = magnitude * 10 + digit;
        }
        if (overflow)
            magnitude = std::numeric_limits<uint64_t>::max();
        if (!negative)
            return SaturateFromUint64<T>(magnitude);
        // Magnitudes from 2 to the power 63 upward cannot be negated in int64_t, so they go in as
        // its minimum, which is exact for the first of them and saturated for the rest.
        if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()))
            return SaturateFromInt64<T>(std::numeric_limits<int64_t>::min());
        return SaturateFromInt64<T>(-int64_t(magnitude));
    }

    // Only the value's text is lowered, so word must be given in lower case.
    bool EqualsIgnoringCase(const JSONValue& v, const char* word)
    {
        const size_t length = std::strlen(word);
        if (v.GetStringLength() != length)
            return false;
        const char* text = v.GetString();
        for (size_t i = 0; i < length; ++i)
            if (ToLower(text[i]) != word[i])
                return false;
        return true;
    }

    // True, false, null, objects and arrays all give 0, unlike in Read64, which keeps the old
    // value for them.
    template<class T>
    void ReadSignedInteger(const JSONValue& v, T& data)
    {
        if (v.IsNumber())
            data = NumberToInteger<T>(v);
        else if (v.IsString())
            data = TextToInteger<T>(v.GetString(), v.GetStringLength());
        else
            data = 0;
    }

    template<class T>
    void ReadUnsignedInteger(const JSONValue& v, T& data, TransferMetaFlags metaFlags)
    {
        const bool asBoolean = (metaFlags & kTransferIntegerAsBoolean) != 0;
        if (v.IsNumber())
            data = NumberToInteger<T>(v);
        else if (v.IsString())
        {
            // Only the boolean flag gives these words a meaning. Without it, "true" goes to
            // TextToInteger, finds no digit and gives 0; with it, "TRUE" gives 1 and "2" still
            // gives 2.
            if (asBoolean && EqualsIgnoringCase(v, "true"))
                data = 1;
            else if (asBoolean && EqualsIgnoringCase(v, "false"))
                data = 0;
            else
                data = TextToInteger<T>(v.GetString(), v.GetStringLength());
        }
        else
            data = 0;
    }

    bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    // 64-bit values; true, false, null, objects and arrays leave them as they
    // are. In the hexadecimal form only a text of exactly 16 hex digits is a
    // value (its bytes in memory order); any other text is refused and leaves
    // the value as it is.
    template<class T>
    void Read64(const JSONValue& v, T& data, TransferMetaFlags metaFlags)
    {
        // The hexadecimal form applies to strings only; a JSON number under the same flag is read
        // as an ordinary number below.
        if ((metaFlags & kTransferHex64) != 0 && v.IsString())
        {
            const char* text = v.GetString();
            if (v.GetStringLength() != 2 * sizeof(T))
                return;
            // Every character is checked before the first byte is written, so a refused text
            // cannot leave data half changed.
            for (size_t i = 0; i < 2 * sizeof(T); ++i)
                if (!IsHexDigit(text[i]))
                    return;
            HexStringToBytes(text, sizeof(T), &data);
            return;
        }
        if (v.IsNumber())
            data = NumberToInteger<T>(v);
        else if (v.IsString())
            data = TextToInteger<T>(v.GetString(), v.GetStringLength());
    }

    template<class T>
    void ReadFloat(const JSONValue& v, T& data)
    {
        // GetDouble also accepts values stored as integers, so 3 and 3.0 read alike.
        if (v.IsNumber())
            data = T(v.GetDouble());
        else if (v.IsString())
            data = T(SimpleStringToFloat(v.GetString()));
        else
            data = 0;
    }
}

// A null text gets length 0 and ends as an empty-document error, not as a crash in strlen.
JSONRead::JSONRead(const char* text, TransferInstructionFlags flags, MemLabelId label)
{
    Init(flags, label);
    Parse(nullptr, text, text != nullptr ? std::strlen(text) : 0);
}

JSONRead::JSONRead(char* text, TransferInstructionFlags flags, MemLabelId label, bool parseInPlace)
    : JSONRead(text, text != nullptr ? std::strlen(text) : 0, flags, label, parseInPlace)
{
}

// In-place parsing rewrites text and leaves the document's strings pointing into it, so the buffer
// must stay alive and unchanged as long as this reader. Otherwise the strings are copied into the
// pool. Either way the parser stops at a NUL and not at length, so text[length] has to be one.
JSONRead::JSONRead(char* text, size_t length, TransferInstructionFlags flags, MemLabelId label, bool parseInPlace)
{
    Init(flags, label);
    if (parseInPlace)
        Parse(text, nullptr, length);
    else
        Parse(nullptr, text, length);
}

// Nodes handed out by this reader point into the document, so none may be used after this.
JSONRead::~JSONRead()
{
    ZELTO_DELETE(m_Document, kMemTempAlloc);
}

// Has to run before Parse, which stores the document and the root node that are cleared here.
void JSONRead::Init(TransferInstructionFlags flags, MemLabelId label)
{
    m_Flags = flags;
    m_Label = label;
    m_DeclaredVersion = 0;
    m_CurrentTypeName = nullptr;
    m_MemberFound = false;
    m_CurrentNode = nullptr;
    m_Document = nullptr;
    // The label is set before the reserve, so that the reserved storage already comes from it.
    m_MetaFlagStack.set_memory_label(label);
    m_MetaFlagStack.reserve(64);
    // The bottom entry keeps back() valid while no member is open, and so must never be popped. A
    // version of -1 means not looked up yet.
    m_MetaFlagStack.push_back(MetaFlagAndVersion{-1, kNoTransferFlags});
}

// At most one of the two texts is given, and which one selects the parsing mode. The search for a
// NUL has to come before the parse, because in-place parsing writes NULs of its own into the text.
void JSONRead::Parse(char* text, const char* constText, size_t length)
{
    const char* source = text != nullptr ? text : constText;
    m_Document = ZELTO_NEW(Document, kMemTempAlloc)(length, ChunkCapacityFor(length));
    Document& d = *m_Document;
    // The parser takes a NUL for the end of the text: one inside the length
    // is found first, so that the bytes after it are not silently ignored.
    const void* nul = source != nullptr ? std::memchr(source, '\0', length) : nullptr;
    if (source == nullptr)
    {
        d.result.Set(rapidjson::kParseErrorDocumentEmpty, 0);
    }
    else if (text != nullptr)
    {
        rapidjson::InsituStringStream stream(text);
        ParseGenerator<kParseFlags | rapidjson::kParseInsituFlag, rapidjson::InsituStringStream> generator{stream, d.result, d.tooDeep};
        d.document.Populate(generator);
    }
    else
    {
        rapidjson::StringStream stream(constText);
        ParseGenerator<kParseFlags, rapidjson::StringStream> generator{stream, d.result, d.tooDeep};
        d.document.Populate(generator);
    }
    // An earlier parse error is kept. For the four bytes {} NUL x, the parser accepts {} and this
    // reports an error at offset 2; the document keeps the parsed root in that case, so only
    // HasParseError shows the failure.
    if (nul != nullptr && !d.result.IsError())
        d.result.Set(rapidjson::kParseErrorDocumentRootNotSingular, size_t(static_cast<const char*>(nul) - source));
    // After a failed parse this is a null value and not a null pointer, so BeginMember simply
    // finds no member.
    m_CurrentNode = AsJSONNode(&d.document);
}

bool JSONRead::HasParseError() const { return m_Document->result.IsError(); }
int JSONRead::GetParseErrorCode() const { return int(m_Document->result.Code()); }
size_t JSONRead::GetParseErrorOffset() const { return m_Document->result.Offset(); }
// A text nested too deeply also counts as a parse error, with the general termination code; this
// tells it apart.
bool JSONRead::IsNestingTooDeep() const { return m_Document->tooDeep; }
bool JSONRead::IsRootObject() const { return m_Document->document.IsObject(); }

// A member inherits the flags of the levels around it, so a flag set on a container also holds for
// the values inside. The version starts unread because it belongs to the new level.
void JSONRead::PushMetaFlag(TransferMetaFlags metaFlags)
{
    const TransferMetaFlags combined = metaFlags | m_MetaFlagStack.back().metaFlags;
    m_MetaFlagStack.push_back(MetaFlagAndVersion{-1, combined});
}

void JSONRead::PopMetaFlag()
{
    m_MetaFlagStack.pop_back();
}

const JSONNode* JSONRead::GetValueForKey(const JSONNode* node, const char* key)
{
    const JSONValue* value = AsJSONValue(node);
    if (value == nullptr || !value->IsObject() || key == nullptr)
        return nullptr;
    // The first member whose name has the key's bytes; names are short, so
    // they are compared here rather than through a library call each.
    const size_t length = std::strlen(key);
    // With duplicate keys the first one wins: in {"a":1,"a":2} the key a gives 1. The length is
    // compared first, so the byte loop never runs past a shorter name.
    for (JSONValue::ConstMemberIterator it = value->MemberBegin(); it != value->MemberEnd(); ++it)
    {
        if (it->name.GetStringLength() != length)
            continue;
        const char* name = it->name.GetString();
        size_t i = 0;
        while (i < length && name[i] == key[i])
            ++i;
        if (i == length)
            return AsJSONNode(&it->value);
    }
    return nullptr;
}

// The current name always wins over an old one. Old names are tried in list order and only when a
// type name is known.
const JSONNode* JSONRead::GetValueForKeyWithNameConversion(const char* typeName, const JSONNode* node, const char* key) const
{
    const JSONNode* found = GetValueForKey(node, key);
    if (found != nullptr || typeName == nullptr)
        return found;
    const AllowNameConversions::OldNames* oldNames = GetAllowNameConversions(GetGlobalAllowNameConversions(), typeName, key);
    if (oldNames == nullptr)
        return nullptr;
    for (const core::string& oldName : *oldNames)
        if ((found = GetValueForKey(node, oldName.c_str())) != nullptr)
            return found;
    return nullptr;
}

// On false, scope is left unset and the cursor has not moved, so EndMember must be called only
// after true.
bool JSONRead::BeginMember(const char* name, const char* typeName, TransferMetaFlags metaFlags, MemberScope& scope)
{
    m_MemberFound = false;
    // Both the member's mark and the reader's own flag are needed for the skip; the member is then
    // treated as absent even if the text has it.
    if ((metaFlags & kTransferOmittableMember) != 0 && (m_Flags & kTransferOmitMarkedMembers) != 0)
        return false;
    const JSONValue* current = AsJSONValue(m_CurrentNode);
    if (current == nullptr || !current->IsObject())
        return false;
    // The lookup uses the type name of the containing object, since renamed fields belong to it;
    // the typeName argument describes the member's own value and takes effect once it is entered.
    const JSONNode* member = GetValueForKeyWithNameConversion(m_CurrentTypeName, m_CurrentNode, name);
    if (member == nullptr)
        return false;
    EnterMember(member, typeName, metaFlags, scope);
    return true;
}

// Callers that already hold a node, for instance from GetMember or GetArrayElement, can enter it
// directly without a lookup by name. The scope must live until the matching EndMember.
void JSONRead::EnterMember(const JSONNode* member, const char* typeName, TransferMetaFlags metaFlags, MemberScope& scope)
{
    m_MemberFound = false;
    scope.node = m_CurrentNode;
    scope.typeName = m_CurrentTypeName;
    m_CurrentNode = member;
    m_CurrentTypeName = typeName;
    PushMetaFlag(metaFlags);
}

uint32_t JSONRead::GetMemberCount(const JSONNode* node)
{
    const JSONValue* value = AsJSONValue(node);
    return value != nullptr && value->IsObject() ? uint32_t(value->MemberCount()) : 0;
}

// Nothing is checked here: node must be an object and index below GetMemberCount. The name points
// into the document and is not copied.
const JSONNode* JSONRead::GetMember(const JSONNode* node, uint32_t index, const char*& name, size_t& nameLength)
{
    const JSONValue::Member& member = AsJSONValue(node)->MemberBegin()[index];
    name = member.name.GetString();
    nameLength = member.name.GetStringLength();
    return AsJSONNode(&member.value);
}

void JSONRead::EndMember(const MemberScope& scope)
{
    PopMetaFlag();
    m_CurrentNode = scope.node;
    m_CurrentTypeName = scope.typeName;
    // Set last, because members read inside this one have changed the flag in the meantime.
    m_MemberFound = true;
}

// A JSON null counts as an empty array. Any other kind logs an error and gives -1, which callers
// must tell apart from the length 0.
int JSONRead::GetArrayLength(const JSONNode* node)
{
    const JSONValue* value = AsJSONValue(node);
    if (value != nullptr && value->IsNull())
        return 0;
    if (value != nullptr && value->IsArray())
        return int(value->Size());
    ErrorString("Unexpected node type.");
    return -1;
}

// The caller must have a node of array kind and an index below GetArrayLength.
const JSONNode* JSONRead::GetArrayElement(const JSONNode* array, int index)
{
    return AsJSONNode(&(*AsJSONValue(array))[rapidjson::SizeType(index)]);
}

// The version is looked up once per level and cached in the top stack entry, so repeated calls do
// not search the object again. A string such as "3" is accepted as well, giving 3.
int JSONRead::GetDataVersion()
{
    MetaFlagAndVersion& top = m_MetaFlagStack.back();
    if (top.version != -1)
        return top.version;
    if (const JSONValue* version = AsJSONValue(GetValueForKey(m_CurrentNode, "serializedVersion")))
    {
        int32_t v = 0;
        ReadSignedInteger(*version, v);
        top.version = v;
    }
    // Covers a missing key and also a stored -1, which would otherwise look like an unread
    // version.
    if (top.version == -1)
        top.version = 1;
    return top.version;
}

namespace
{
    // One number of the field kinds from a value, under the meta flags of
    // the value being read.
    template<class T>
    void ReadBasic(const JSONValue& v, T& data, TransferMetaFlags metaFlags)
    {
        // The kinds differ in how they take a JSON true: uint8_t gives 1 under the boolean flag
        // and 0 without it, the 64-bit types keep their old value, and the other numbers become 0.
        if constexpr (std::is_same_v<T, uint8_t>)
        {
            if (v.IsBool())
                data = (metaFlags & kTransferIntegerAsBoolean) != 0 && v.GetBool() ? 1 : 0;
            else
                ReadUnsignedInteger(v, data, metaFlags);
        }
        else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>)
            Read64(v, data, metaFlags);
        else if constexpr (std::is_floating_point_v<T>)
            ReadFloat(v, data);
        else if constexpr (std::is_signed_v<T>)
            ReadSignedInteger(v, data);
        else
            ReadUnsignedInteger(v, data, metaFlags);
    }
}

// These overloads dereference the cursor without a check, so it must be on a value.
void JSONRead::TransferBasicData(int8_t& data) { ReadBasic(*AsJSONValue(m_CurrentNode), data, GetMetaFlags()); }
void JSONRead::TransferBasicData(int16_t& data) { ReadBasic(*AsJSONValue(m_CurrentNode), data, GetMetaFlags()); }
void JSONRead::TransferBasicData(int32_t& data) { ReadBasic(*AsJSONValue(m_CurrentNode), data, GetMetaFlags()); }
void JSONRead::TransferBasicData(uint16_t& data) { ReadBasic(*AsJSONValue(m_CurrentNode), data, GetMetaFlags()); }
void JSONRead::TransferBasicData(uint32_t& data) { ReadBasic(*AsJSONValue(m_CurrentNode), data, GetMetaFlags()); }
void JSONRead::TransferBasicData(int64_t& data) { ReadBasic(*AsJSONValue(m_CurrentNode), data, GetMetaFlags()); }
void JSONRead::TransferBasicData(uint64_t& data) { ReadBasic(*AsJSONValue(m_CurrentNode), data, GetMetaFlags()); }
void JSONRead::TransferBasicData(float& data) { ReadBasic(*AsJSONValue(m_CurrentNode), data, GetMetaFlags()); }
void JSONRead::TransferBasicData(double& data) { ReadBasic(*AsJSONValue(m_CurrentNode), data, GetMetaFlags()); }
void JSONRead::TransferBasicData(uint8_t& data) { ReadBasic(*AsJSONValue(m_CurrentNode), data, GetMetaFlags()); }

template<class T>
void JSONRead::TransferBasicArray(T* values, int count)
{
    // The elements are read under the container's own entry: its meta flags
    // (booleans, hexadecimal) hold for them.
    const JSONValue& array = *AsJSONValue(m_CurrentNode);
    // The flags are the same for the whole array, so they are fetched once. The caller must keep
    // count within both the JSON array's size and the room at values; with a count of 0 the node
    // is never indexed, which lets a null pass as an empty array.
    const TransferMetaFlags metaFlags = GetMetaFlags();
    for (int i = 0; i < count; ++i)
        ReadBasic(array[rapidjson::SizeType(i)], values[i], metaFlags);
}

// The template's body is visible only in this source file, so the element types that other files
// may use have to be instantiated here.
template void JSONRead::TransferBasicArray(int8_t*, int);
template void JSONRead::TransferBasicArray(int16_t*, int);
template void JSONRead::TransferBasicArray(int32_t*, int);
template void JSONRead::TransferBasicArray(int64_t*, int);
template void JSONRead::TransferBasicArray(uint8_t*, int);
template void JSONRead::TransferBasicArray(uint16_t*, int);
template void JSONRead::TransferBasicArray(uint32_t*, int);
template void JSONRead::TransferBasicArray(uint64_t*, int);
template void JSONRead::TransferBasicArray(float*, int);
template void JSONRead::TransferBasicArray(double*, int);

// A number is true unless it equals zero, without truncation: 0.5 gives true here, though an
// integer field would read 0. Of the strings only "true" counts, in any letter case, so "1" gives
// false.
void JSONRead::TransferBasicData(bool& data)
{
    const JSONValue& v = *AsJSONValue(m_CurrentNode);
    if (v.IsBool())
        data = v.GetBool();
    else if (v.IsNumber())
        data = v.IsInt64() ? v.GetInt64() != 0 : (v.IsUint64() ? v.GetUint64() != 0 : v.GetDouble() != 0.0);
    else if (v.IsString())
        data = EqualsIgnoringCase(v, "true");
    else
        data = false;
}

// Scalars become their text. The checks go from the narrower integer kinds to the wider ones and
// reach the double last, so integers never print through a double. Strings are copied by length,
// which keeps an escaped NUL inside them; null, objects and arrays give an empty text.
void JSONRead::TransferStringData(core::string& text)
{
    const JSONValue& v = *AsJSONValue(m_CurrentNode);
    if (v.IsString())
        text.assign(v.GetString(), v.GetStringLength());
    else if (v.IsBool())
        text = v.GetBool() ? "true" : "false";
    else if (v.IsInt())
        text = IntToString(v.GetInt());
    else if (v.IsUint())
        text = UnsignedIntToString(v.GetUint());
    else if (v.IsInt64())
        text = Int64ToString(v.GetInt64());
    else if (v.IsUint64())
        text = UnsignedInt64ToString(v.GetUint64());
    else if (v.IsNumber())
        text = DoubleToString(v.GetDouble());
    else
        text.clear();
}

void TransferPPtr(int32_t& instanceID, JSONRead& transfer)
{
    // Every JSON transfer of this build stores the instance ID itself; the
    // file-local identifier form exists only in serialized files.
    transfer.Transfer(instanceID, "m_FileID", kTransferObjectReference);
    // The value read here is dropped; the instance ID is the only thing that leaves this function.
    int64_t pathID = 0;
    transfer.Transfer(pathID, "m_PathID", kTransferObjectReference);
}
