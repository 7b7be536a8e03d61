/*
 * Finds fields in serialized bytes by following the stored type tree, and keeps the process-wide
 * table of converters for fields whose type differs. A stack holds the open fields: BeginTransfer
 * looks a name up among the children of the top entry, walks over the data of the siblings before
 * it to get its position, and pushes the result, which EndTransfer pops. Arrays also push an
 * element cursor that moves on by one with each element opened. A failure is sticky: once m_Failed
 * is set, BeginTransfer and Walk give up at once.
 */
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>

namespace
{
    // The converters by (stored type, wanted type), sorted by content.
    class ConverterTable
    {
    public:
        explicit ConverterTable(MemLabelId label) : m_Entries(label), m_Label(label) {}

        void Register(const char* stored, const char* wanted, SafeBinaryRead::ConversionFunction* converter)
        {
            size_t at = LowerBound(stored, wanted);
            if (at < m_Entries.size() && Compare(m_Entries[at], stored, wanted) == 0)
            {
                m_Entries[at].converter = converter;
                return;
            }
            // Inserting at the lower bound keeps the order the binary search needs: with (float,
            // int) and (int, float) present, (int, bool) goes in at index 1.
            m_Entries.insert(m_Entries.begin() + at, Entry{core::string(stored, m_Label), core::string(wanted, m_Label), converter});
        }
        SafeBinaryRead::ConversionFunction* Find(const char* stored, const char* wanted) const
        {
            const size_t at = LowerBound(stored, wanted);
            if (at < m_Entries.size() && Compare(m_Entries[at], stored, wanted) == 0)
                return m_Entries[at].converter;
            return nullptr;
        }
        void Clear() { m_Entries.clear(); }
        size_t Size() const { return m_Entries.size(); }

    private:
        struct Entry
        {
            core::string stored;
            core::string wanted;
            SafeBinaryRead::ConversionFunction* converter;
        };
        // Orders by stored name, then by wanted name. Register and Find both search by this order,
        // so a change here must hold for the two alike.
        static int Compare(const Entry& e, const char* stored, const char* wanted)
        {
            const int byStored = std::strcmp(e.stored.c_str(), stored);
            return byStored != 0 ? byStored : std::strcmp(e.wanted.c_str(), wanted);
        }
        // Index of the first entry not less than the pair. It equals the entry count when all are
        // less, so callers check the bound before they compare.
        size_t LowerBound(const char* stored, const char* wanted) const
        {
            size_t lo = 0, hi = m_Entries.size();
            while (lo < hi)
            {
                const size_t mid = lo + (hi - lo) / 2;
                if (Compare(m_Entries[mid], stored, wanted) < 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            return lo;
        }

        dynamic_array<Entry> m_Entries;
        MemLabelId m_Label;
    };

    RuntimeStatic<ConverterTable, true> s_Converters(kMemSerialization, kDefaultMemoryAlignment, "Serialize", "ConverterTable");

    // Whether the node's length must be walked instead of multiplied. Padding depends on where the
    // data starts: an aligned 5-byte node moves position 0 to 8 (8 bytes), but position 2 also to
    // 8 (6 bytes).
    bool IsVariableSize(const TypeTreeNode& node)
    {
        return node.m_ByteSize < 0 || (node.m_MetaFlag & (kAlignBytesFlag | kAnyChildUsesAlignBytesFlag)) != 0;
    }

    bool IsManagedReferenceType(const char* typeName)
    {
        return std::strcmp(typeName, SerializeReferenceLabels::kManagedReferenceLabel.text) == 0
            || std::strcmp(typeName, SerializeReferenceLabels::kManagedRefArrayItemTypeLabel.text) == 0;
    }

    bool Contains(const AllowNameConversions::OldNames* names, const char* name)
    {
        if (names == nullptr)
            return false;
        for (const core::string& n : *names)
            if (std::strcmp(n.c_str(), name) == 0)
                return true;
        return false;
    }
}

void SafeBinaryRead::RegisterConverter(const char* storedType, const char* wantedType, ConversionFunction* converter)
{
    // The names end up in strcmp, which needs non-null strings.
    if (storedType == nullptr || wantedType == nullptr)
        return;
    s_Converters->Register(storedType, wantedType, converter);
}

// From here on lookups return null, so fields of a differing type are skipped until converters are
// registered again.
void SafeBinaryRead::CleanupConverterTable()
{
    s_Converters->Clear();
}

SafeBinaryRead::ConversionFunction* SafeBinaryRead::FindConverter(const char* storedType, const char* wantedType)
{
    return s_Converters->Find(storedType, wantedType);
}

size_t SafeBinaryRead::GetConverterCount()
{
    return s_Converters->Size();
}

// Null data counts as size 0, so any read of a value fails in ReadAt. m_ElementAllowance is
// initialized from m_Size and relies on being declared after it.
SafeBinaryRead::SafeBinaryRead(const TypeTree& storedTree, const void* data, size_t size, TransferInstructionFlags flags)
    : TransferBase(flags), m_Tree(storedTree), m_Data(static_cast<const uint8_t*>(data)), m_Size(data ? size : 0),
      m_Failed(false), m_NameConversions(nullptr), m_TypelessPosition(SIZE_MAX), m_ElementAllowance(m_Size), m_Stack(kMemSerialization),
      m_Arrays(kMemSerialization)
{
    // Room for common nesting depths without reallocation; not a limit.
    m_Stack.reserve(64);
    m_Arrays.reserve(64);
}

void SafeBinaryRead::Fail(const char* why)
{
    if (!m_Failed)
        ErrorStringMsg("Serialized data does not match its type tree: %s", why);
    m_Failed = true;
}

void SafeBinaryRead::SwapBytes(void* value, size_t size)
{
    uint8_t* b = static_cast<uint8_t*>(value);
    std::reverse(b, b + size);
}

bool SafeBinaryRead::ReadAt(size_t position, void* out, size_t size)
{
    // Written as a subtraction because position + size could wrap around. The first test keeps
    // m_Size - position from wrapping: with 10 bytes, a 4-byte read at 8 fails since 4 > 2, and
    // out stays untouched.
    if (position > m_Size || size > m_Size - position)
    {
        Fail("a value lies past the end of the data");
        return false;
    }
    std::memcpy(out, m_Data + position, size);
    return true;
}

void SafeBinaryRead::SetVersion(int version)
{
    if (!m_Stack.empty())
        m_Stack.back().version = version;
}

bool SafeBinaryRead::IsOldVersion(int version) const
{
    // Compares the version in the stored tree, not the one SetVersion recorded. False when no
    // field is open.
    return !m_Stack.empty() && m_Tree.Nodes()[m_Stack.back().node].m_Version == version;
}

bool SafeBinaryRead::IsVersionSmallerOrEqual(int version) const
{
    return !m_Stack.empty() && m_Tree.Nodes()[m_Stack.back().node].m_Version <= version;
}

void SafeBinaryRead::OverrideRootTypeName(const char* typeName)
{
    // Only the pointer is kept, so the name must live as long as the entry is open. BeginTransfer
    // uses it as the parent type when it looks up former names.
    if (!m_Stack.empty() && typeName != nullptr)
        m_Stack.back().requestedType = typeName;
}

bool SafeBinaryRead::BeginRoot(const char* typeName)
{
    if (m_Tree.GetData() == nullptr || m_Tree.IsEmpty())
    {
        Fail("the stored type tree is empty");
        return false;
    }
    if (!m_Stack.empty())
        return false;
    const TypeTreeIterator root = m_Tree.Root();
    // Another root name is only logged; reading goes on.
    if (TypeTreeString(root.Name()) != "Base")
        ErrorStringMsg("name != m_OldBaseType.Name()");
    m_Stack.push_back(StackedInfo{root.Index(), typeName, 0, 1, -1, 0});
    return true;
}

bool SafeBinaryRead::Walk(int nodeIndex, size_t& position, uint8_t& stopFlags)
{
    if (m_Failed)
        return false;
    const TypeTreeIterator it(&m_Tree, nodeIndex);
    const TypeTreeNode& node = it.GetNode();
    // A fixed-size node is stepped over whole, without visiting its children, unless one of them
    // adds padding. The sum is checked against the data at the end of the walk.
    if (node.m_ByteSize >= 0 && (node.m_MetaFlag & kAnyChildUsesAlignBytesFlag) == 0 && !node.IsArray())
    {
        position += size_t(node.m_ByteSize);
    }
    else if (node.IsArray())
    {
        int32_t count = 0;
        if (!ReadAt(position, &count, sizeof(count)))
            return false;
        if (ConvertEndianess())
            SwapBytes(&count, sizeof(count));
        position += sizeof(int32_t);
        // The first child of an array node is its count, the second its element type.
        const TypeTreeIterator element = it.Children().Next();
        if (count < 0 || element.IsNull())
        {
            Fail("an array has a negative count or no element type");
            return false;
        }
        const TypeTreeNode& e = element.GetNode();
        // Fixed-size elements are skipped by one multiplication. With 40 bytes of data and
        // elements starting at 8, 4-byte elements allow a count of at most 8.
        if (!IsVariableSize(e))
        {
            // The count is limited by what is left of the object.
            if (e.m_ByteSize > 0 && size_t(count) > (m_Size - std::min(position, m_Size)) / size_t(e.m_ByteSize))
            {
                Fail("an array count exceeds the data");
                return false;
            }
            position += size_t(count) * size_t(e.m_ByteSize);
        }
        else
        {
            for (int32_t i = 0; i < count; ++i)
            {
                const size_t before = position;
                const uint8_t stopBefore = stopFlags;
                if (!Walk(element.Index(), position, stopFlags))
                    return false;
                if (stopBefore != 0 && stopFlags == 0)
                    return true;  // a nested walk stopped: no alignment either
                // Elements that read nothing would only repeat: a count from
                // the data must not make the walk last billions of steps.
                if (position == before)
                    break;
            }
        }
    }
    else
    {
        // With stopFlags 0 this never matches, so a caller that passes 0 walks the whole subtree.
        if ((node.m_TypeFlags & stopFlags) != 0)
        {
            stopFlags = 0;
            return true;
        }
        for (TypeTreeIterator child = it.Children(); !child.IsNull(); child = child.Next())
        {
            const uint8_t before = stopFlags;
            if (!Walk(child.Index(), position, stopFlags))
                return false;
            if (before != 0 && stopFlags == 0)
                return true;  // a nested walk stopped: no alignment either
        }
    }
    // Rounds up to a multiple of 4, counted from the start of the object's data: 13 becomes 16,
    // and 16 stays.
    if (node.m_MetaFlag & kAlignBytesFlag)
        position = (position + 3) & ~size_t(3);
    if (position > m_Size)
    {
        Fail("a field lies past the end of the data");
        return false;
    }
    return true;
}

// On success position is where the child's data starts. Offsets are not stored in the tree, so
// each sibling passed on the way has to be walked. A search from the cache starts at the last
// child found, that child included, which lets an array's "data" node be found again for every
// element.
int SafeBinaryRead::FindChild(const char* name, size_t& position, const AllowNameConversions::OldNames* conversions,
    const AllowNameConversions::OldNames* globalConversions, bool fromCache)
{
    const StackedInfo& parent = m_Stack.back();
    TypeTreeIterator child;
    if (fromCache && parent.cachedChild >= 0)
    {
        child = TypeTreeIterator(&m_Tree, parent.cachedChild);
        position = parent.cachedPosition;
    }
    else
    {
        child = TypeTreeIterator(&m_Tree, parent.node).Children();
        position = parent.position;
    }
    for (; !child.IsNull(); child = child.Next())
    {
        const char* childName = child.Name();
        if (TypeTreeString(childName) == name || Contains(conversions, childName) || Contains(globalConversions, childName))
            return child.Index();
        // Set anew for each child, because a walk that meets the managed reference registry stops
        // there and clears it.
        uint8_t stop = TypeTreeNode::kFlagIsManagedReferenceRegistry;
        if (!Walk(child.Index(), position, stop))
            return -1;
    }
    return -1;
}

int SafeBinaryRead::BeginTransfer(const char* name, const char* typeName, ConversionFunction** converter, bool allowTypeMismatch)
{
    if (converter != nullptr)
        *converter = nullptr;
    if (m_Failed || name == nullptr || typeName == nullptr)
        return kFieldAbsent;
    // The first field opened is the root; its name is not looked at and its type is not compared.
    if (m_Stack.empty())
        return BeginRoot(typeName) ? kMatchesType : kFieldAbsent;

    // By name, from the last child found on; then from the first child,
    // also accepting the field's former names.
    size_t position = 0;
    // Fields asked for in stored order are found without walking earlier siblings again. One asked
    // for out of order misses here and is found by the second search, which is why that search
    // runs even without former names.
    int found = FindChild(name, position, nullptr, nullptr, true);
    if (found < 0 && !m_Failed)
    {
        const char* parentType = m_Stack.back().requestedType;
        const AllowNameConversions::OldNames* local = m_NameConversions ? GetAllowNameConversions(*m_NameConversions, parentType, name) : nullptr;
        const AllowNameConversions::OldNames* global = GetAllowNameConversions(GetGlobalAllowNameConversions(), parentType, name);
        if (local != nullptr || global != nullptr)
            found = FindChild(name, position, local, global, false);
        else
            found = FindChild(name, position, nullptr, nullptr, false);
    }
    if (found < 0 || m_Failed)
        return kFieldAbsent;

    // The reference must not be used after the push_back below, which may move the entries.
    StackedInfo& parent = m_Stack.back();
    parent.cachedChild = found;
    // Saved before an element offset is added, so for an array this stays the start of element 0.
    parent.cachedPosition = position;

    const TypeTreeIterator match(&m_Tree, found);
    const TypeTreeIterator parentNode(&m_Tree, parent.node);
    // The array's first child is the count; any other match is an element.
    if (parentNode.GetNode().IsArray() && !(parentNode.Children() == match))
    {
        // An element: its position from the array's element cursor.
        if (m_Arrays.empty())
            return kFieldAbsent;
        ArrayPositionInfo& cursor = m_Arrays.back();
        const int k = cursor.nextIndex;
        const TypeTreeNode& e = match.GetNode();
        if (IsVariableSize(e))
        {
            int from = 0;
            // A fresh cursor holds INT_MAX, so the walk begins at element 0. Later requests
            // resume: for k = 3 with element 2 cached, one element is walked instead of three.
            if (cursor.cachedIndex <= k)
            {
                from = cursor.cachedIndex;
                position = cursor.cachedPosition;
            }
            for (int i = from; i < k; ++i)
            {
                uint8_t stop = 0;
                const size_t before = position;
                if (!Walk(found, position, stop))
                    return kFieldAbsent;
                // An element without bytes leaves the position alone, and so would all the rest.
                if (position == before)
                    break;
            }
            cursor.cachedIndex = k;
            cursor.cachedPosition = position;
        }
        else
        {
            // With 32 bytes and elements of 4 starting at 20, k = 2 gives offset 8, which fits in
            // the 12 left, and position 28.
            const size_t offset = size_t(k) * size_t(e.m_ByteSize);
            if (position > m_Size || offset > m_Size - position)
            {
                Fail("an array element lies past the end of the data");
                return kFieldAbsent;
            }
            position += offset;
        }
        // Opening an element consumes its index, so a second request yields the next one.
        cursor.nextIndex = k + 1;
    }

    // Pushed before the types are compared, so a kNeedsConversion result also leaves an entry to
    // close.
    m_Stack.push_back(StackedInfo{found, typeName, position, 1, -1, position});
    if (allowTypeMismatch || TypeTreeString(match.Type()) == typeName)
    {
        const bool wantsReference = IsManagedReferenceType(typeName);
        const bool isReference = (match.GetNode().m_TypeFlags & TypeTreeNode::kFlagIsManagedReference) != 0;
        // One side is a managed reference and the other is not. No converter is looked up, so the
        // caller skips the field even where type mismatches are allowed.
        if (wantsReference != isReference)
            return kNeedsConversion;
        return IsVariableSize(match.GetNode()) ? kMatchesType : kFastPathMatch;
    }
    if (converter != nullptr)
        *converter = FindConverter(match.Type(), typeName);
    return kNeedsConversion;
}

void SafeBinaryRead::EndTransfer()
{
    if (!m_Stack.empty())
        m_Stack.pop_back();
}

bool SafeBinaryRead::BeginArrayTransfer(const char* name, const char* typeName, int32_t& size)
{
    size = 0;
    if (BeginTransfer(name, typeName, nullptr, false) == kFieldAbsent)
        return false;
    const TypeTreeIterator array = GetCurrentNode();
    const TypeTreeIterator element = array.Children().Next();
    if (!array.GetNode().IsArray() || element.IsNull())
    {
        Fail("an array node has no element type");
        EndTransfer();
        return false;
    }
    ConversionFunction* converter = nullptr;
    const int sizeMatch = BeginTransfer("size", "int", &converter, false);
    int32_t count = 0;
    if (sizeMatch > 0)
        ReadCurrentField(count);
    else if (sizeMatch < 0 && converter != nullptr)
        converter(&count, *this);
    // Closing the count makes the array the top entry again, and the start of the elements is
    // computed from that entry.
    if (sizeMatch != kFieldAbsent)
        EndTransfer();
    // The elements follow the count; each takes at least one byte, or its
    // fixed size, of what is left of the object.
    const size_t start = m_Stack.back().position + sizeof(int32_t);
    const size_t left = start <= m_Size ? m_Size - start : 0;
    const int32_t elementSize = element.GetNode().m_ByteSize;
    // If 28 bytes are left, 4-byte elements allow a count of 7, while elements of variable size
    // allow 28.
    const size_t minimum = elementSize > 0 && !IsVariableSize(element.GetNode()) ? size_t(elementSize) : 1;
    if (m_Failed || sizeMatch == kFieldAbsent || count < 0 || size_t(count) > left / minimum)
    {
        Fail("an array is malformed or its count exceeds the data");
        EndTransfer();
        return false;
    }
    // Elements of fixed size lie one after another, so what they take is
    // checked as the read moves on. Elements that may take no bytes at all
    // are not: every array of them would be allowed the whole remainder, and
    // nested ones would multiply it. They share one allowance of the
    // object's size for the whole read.
    if (minimum == 1 && element.GetNode().m_ByteSize != 1)
    {
        // In an object of 100 bytes, one such array of 60 elements leaves 40 for all later ones,
        // nested or not.
        if (size_t(count) > m_ElementAllowance)
        {
            Fail("arrays of elements that may be empty claim more elements than the data has bytes");
            EndTransfer();
            return false;
        }
        m_ElementAllowance -= size_t(count);
    }
    // The cursor is pushed only on success. The failure paths above therefore close the field with
    // EndTransfer, as EndArrayTransfer would pop the cursor of an enclosing array.
    m_Arrays.push_back(ArrayPositionInfo{0, INT_MAX, size_t(-1)});
    size = count;
    return true;
}

void SafeBinaryRead::EndArrayTransfer()
{
    if (!m_Arrays.empty())
        m_Arrays.pop_back();
    EndTransfer();
}

void SafeBinaryRead::TransferTypeless(int32_t* byteSize, const char* name, TransferMetaFlags)
{
    *byteSize = 0;
    // Cleared first, so that an absent block cannot leave the position of an earlier one behind.
    m_TypelessPosition = SIZE_MAX;
    int32_t count = 0;
    if (!BeginArrayTransfer(name, "TypelessData", count))
        return;
    // The count was checked against the data by BeginArrayTransfer.
    m_TypelessPosition = m_Stack.back().position + sizeof(int32_t);
    *byteSize = count;
    // Closes the array only after its position was taken, since this pops the entry that holds it.
    EndArrayTransfer();
}

void SafeBinaryRead::TransferTypelessData(int32_t byteSize, void* data, TransferMetaFlags)
{
    if (byteSize > 0 && data != nullptr && m_TypelessPosition != SIZE_MAX)
        ReadAt(m_TypelessPosition, data, size_t(byteSize));
    // The position serves one call; another block needs a new TransferTypeless first.
    m_TypelessPosition = SIZE_MAX;
}

void SafeBinaryRead::TransferResourceImage(int, const char* name, StreamingInfo& info, TransferMetaFlags)
{
    ConversionFunction* converter = nullptr;
    // The last argument turns the type name comparison off. When the record is absent, info keeps
    // its values.
    const int match = BeginTransfer(name, StreamingInfo::GetTypeString(), &converter, true);
    if (match == kFieldAbsent)
        return;
    if (match < 0 && converter != nullptr)
        converter(&info, *this);
    else if (match > 0)
        info.Transfer(*this);
    EndTransfer();
}
