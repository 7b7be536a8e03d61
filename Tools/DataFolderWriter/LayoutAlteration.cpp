/*
 * Rewrites a type tree and the data stored by it so that the pair looks like another layout of the
 * same class. ApplyLayoutAlterations decodes both into one tree of Field nodes, where a value
 * travels with its layout; Apply then edits the root's direct children, Summarise recomputes sizes
 * and flags, and Flatten and Encode write out a new tree and new bytes. Decoder::Value and Encode
 * must walk arrays, leaves and padding in the same way, or the bytes no longer fit the tree. The
 * caller's tree and data are replaced only after the last step that can fail.
 */
#include "Tools/DataFolderWriter/LayoutAlteration.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
    // One field of the layout being edited, with its value.
    struct Field
    {
        // Copied whole from the source tree, flags included. Level and index are set anew in
        // Flatten, and Summarise recomputes the size of nodes with children.
        TypeTreeNode node;
        std::string type;
        std::string name;
        std::vector<Field> children;  // of the layout
        std::vector<uint8_t> bytes;   // a leaf's value
        std::vector<Field> items;     // an array's elements, each laid out as children[1]
    };

    // Names are compared exactly with a field's type string, so a type missing from the table can
    // be neither the source nor the target of a retype.
    struct NumberType
    {
        const char* name;
        int size;
        bool isSigned;
        bool isFloat;
    };
    const NumberType kNumbers[] = {
        {"int", 4, true, false}, {"unsigned int", 4, false, false}, {"SInt16", 2, true, false}, {"UInt16", 2, false, false},
        {"SInt8", 1, true, false}, {"UInt8", 1, false, false}, {"SInt64", 8, true, false}, {"UInt64", 8, false, false},
        {"bool", 1, false, false}, {"float", 4, true, true}, {"double", 8, true, true},
    };
    const NumberType* FindNumber(const std::string& name)
    {
        for (const NumberType& n : kNumbers)
            if (name == n.name)
                return &n;
        return nullptr;
    }

    // Reads the data once from front to back, guided by the tree. A failure sticks in m_Ok, and
    // later reads then do nothing, so callers need to test it only at the end. Tree and data are
    // held by reference and must outlive the decoder.
    class Decoder
    {
    public:
        Decoder(const TypeTree& tree, const std::vector<uint8_t>& data) : m_Tree(tree), m_Data(data), m_At(0), m_Ok(true) {}

        // The whole layout is built before any value is read, because array elements are copied
        // from it. Bytes left over at the end count as a mismatch just as missing ones do.
        bool Decode(Field& field)
        {
            Layout(m_Tree.Root(), field);
            Value(field);
            return m_Ok && m_At == m_Data.size();
        }

    private:
        void Layout(TypeTreeIterator it, Field& field)
        {
            field.node = it.GetNode();
            field.type = it.Type();
            field.name = it.Name();
            for (TypeTreeIterator c = it.Children(); !c.IsNull(); c = c.Next())
            {
                field.children.emplace_back();
                // The reference to the new child stays valid during the recursion, which only
                // grows the child's own list and not this one.
                Layout(c, field.children.back());
            }
        }
        void Take(void* out, size_t n)
        {
            // A record without fields (an empty device record) has no bytes
            // and possibly no buffer.
            if (n == 0)
                return;
            // m_At never passes the end, so the subtraction cannot wrap. On failure the output is
            // zeroed, so an element count that could not be read comes out as 0 and not as
            // garbage.
            if (!m_Ok || n > m_Data.size() - m_At)
            {
                m_Ok = false;
                std::memset(out, 0, n);
                return;
            }
            std::memcpy(out, m_Data.data() + m_At, n);
            m_At += n;
        }
        void Value(Field& field)
        {
            if (!m_Ok)
                return;
            // An array is stored as a 4-byte count followed by its elements. A count above the
            // number of bytes left is refused at once, so a corrupt one cannot start a huge loop.
            if (field.node.IsArray())
            {
                int32_t count = 0;
                Take(&count, 4);
                if (count < 0 || field.children.size() < 2 || size_t(count) > m_Data.size() - m_At)
                {
                    m_Ok = false;
                    return;
                }
                for (int32_t i = 0; i < count && m_Ok; ++i)
                {
                    // children[1] is itself never given a value, so each copy starts as a bare
                    // layout with no bytes or items; nested arrays work for the same reason.
                    Field item = field.children[1];
                    Value(item);
                    field.items.push_back(std::move(item));
                }
            }
            else if (field.children.empty())
            {
                // A leaf with a negative size is taken as having no bytes.
                field.bytes.resize(size_t(std::max(field.node.m_ByteSize, 0)));
                Take(field.bytes.data(), field.bytes.size());
            }
            else
                for (Field& c : field.children)
                    Value(c);
            // Padding is counted from the start of the data, not of the field: a count of 5 and
            // five one-byte elements end at 9, so three bytes are skipped to reach 12. Their
            // values are dropped, and Encode writes zeros instead.
            if (field.node.m_MetaFlag & kAlignBytesFlag)
                while (m_Ok && m_At % 4 != 0)
                {
                    uint8_t pad;
                    Take(&pad, 1);
                }
        }

        const TypeTree& m_Tree;
        const std::vector<uint8_t>& m_Data;
        size_t m_At;
        bool m_Ok;
    };

    // Sizes and align summaries follow the fields after an edit.
    void Summarise(Field& field)
    {
        if (field.children.empty())
            return;
        bool fixed = !field.node.IsArray();
        bool aligns = false;
        int32_t size = 0;
        for (Field& c : field.children)
        {
            Summarise(c);
            // Takes in the child's own alignment and that of anything below it, which the
            // recursive call has just brought up to date.
            aligns |= (c.node.m_MetaFlag & (kAlignBytesFlag | kAnyChildUsesAlignBytesFlag)) != 0;
            if (c.node.m_ByteSize < 0)
                fixed = false;
            else
                size += c.node.m_ByteSize;
        }
        field.node.m_MetaFlag = (field.node.m_MetaFlag & ~kAnyChildUsesAlignBytesFlag) | (aligns ? uint32_t(kAnyChildUsesAlignBytesFlag) : 0u);
        // An array, a child of variable size or alignment anywhere below makes the stored length
        // depend on the content or position, which is marked by -1.
        field.node.m_ByteSize = fixed && !aligns ? size : -1;
    }

    // The counterpart of Decoder::Value. For an array it writes `items` and never `children`,
    // which are only layout there. `out` must be empty at the outermost call, because padding is
    // measured from its start.
    void Encode(const Field& field, std::vector<uint8_t>& out)
    {
        if (field.node.IsArray())
        {
            const int32_t count = int32_t(field.items.size());
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&count);
            out.insert(out.end(), p, p + 4);
            for (const Field& item : field.items)
                Encode(item, out);
        }
        else if (field.children.empty())
            out.insert(out.end(), field.bytes.begin(), field.bytes.end());
        else
            for (const Field& c : field.children)
                Encode(c, out);
        if (field.node.m_MetaFlag & kAlignBytesFlag)
            while (out.size() % 4 != 0)
                out.push_back(0);
    }

    // Adds nodes depth first, parent before children. A parent of -1 stands for the root, which
    // uses the node at index 0 that the new tree already has.
    void Flatten(const Field& field, int parent, TypeTree& tree)
    {
        TypeTreeShareableData& data = *tree.GetData();
        int index = 0;
        if (parent >= 0)
            index = data.AddChildNode(parent);
        // The copied node carries its level and index from the old tree, so both are replaced by
        // those of the new slot. The strings are assigned afterwards, because storing the node
        // overwrites the slot as a whole.
        TypeTreeNode node = field.node;
        node.m_Level = data.Nodes()[size_t(index)].m_Level;
        node.m_Index = index;
        data.Nodes()[size_t(index)] = node;
        tree.AssignTypeString(TypeTreeIterator(&tree, index), field.type.c_str());
        tree.AssignNameString(TypeTreeIterator(&tree, index), field.name.c_str());
        for (const Field& c : field.children)
            Flatten(c, index, tree);
    }

    // Returns the value as a double and also as signed and unsigned integers: a 64-bit integer
    // above 2^53 may not survive as a double, so integer targets are written from the integer
    // form. `b` must hold t.size bytes, which Apply checks.
    double ReadNumber(const NumberType& t, const std::vector<uint8_t>& b, int64_t& asInteger, uint64_t& asUnsigned)
    {
        uint64_t raw = 0;
        std::memcpy(&raw, b.data(), std::min(b.size(), size_t(8)));
        if (t.isFloat)
        {
            double d;
            if (t.size == 4)
            {
                float f;
                std::memcpy(&f, b.data(), 4);
                d = f;
            }
            else
                std::memcpy(&d, b.data(), 8);
            // The fraction is cut off, so 2.75 becomes 2 in an integer field.
            asInteger = int64_t(d);
            asUnsigned = uint64_t(asInteger);
            return d;
        }
        if (t.isSigned)
        {
            // Moves the value's sign bit to the top and back down to extend it: an SInt16 of -2 is
            // read as 0xFFFE, shifted left by 48, and comes back as -2 in 64 bits.
            const int shift = 64 - 8 * t.size;
            asInteger = int64_t(raw << shift) >> shift;
            asUnsigned = uint64_t(asInteger);
            return double(asInteger);
        }
        // 8-byte values skip the mask, because shifting a 64-bit one by 64 is undefined. A UInt8
        // is masked with 0xFF.
        asUnsigned = t.size == 8 ? raw : raw & ((uint64_t(1) << (8 * t.size)) - 1);
        asInteger = int64_t(asUnsigned);
        return double(asUnsigned);
    }

    // Float targets are made from `d`, the others from `u`. An integer that does not fit keeps its
    // low bytes: 300 stored as UInt8 becomes 44. bool is tested against zero instead, since the
    // low byte of 256 alone would turn true into false.
    std::vector<uint8_t> WriteNumber(const NumberType& t, double d, uint64_t u)
    {
        std::vector<uint8_t> b(size_t(t.size));
        if (t.isFloat)
        {
            if (t.size == 4)
            {
                const float f = float(d);
                std::memcpy(b.data(), &f, 4);
            }
            else
                std::memcpy(b.data(), &d, 8);
        }
        else if (std::strcmp(t.name, "bool") == 0)
            b[0] = u != 0 ? 1 : 0;
        else
            std::memcpy(b.data(), &u, size_t(t.size));  // low-order bytes
        return b;
    }

    Field* FindField(Field& root, const std::string& name)
    {
        for (Field& c : root.children)
            if (c.name == name)
                return &c;
        return nullptr;
    }

    // Edits `root` in place and may leave earlier alterations applied when a later one fails; the
    // caller then drops the whole copy.
    bool Apply(const LayoutAlteration& a, Field& root, std::string& error)
    {
        Field* field = nullptr;
        // Reorder names no field, and extra needs a name that is not there yet, so only the other
        // kinds look the field up here.
        if (a.kind != LayoutAlteration::kReorder && a.kind != LayoutAlteration::kExtra)
        {
            field = FindField(root, a.field);
            if (field == nullptr)
            {
                error = a.className + " has no field " + a.field;
                return false;
            }
        }
        switch (a.kind)
        {
        case LayoutAlteration::kReorder:
            std::reverse(root.children.begin(), root.children.end());
            return true;
        case LayoutAlteration::kRename:
            field->name = a.argument;
            return true;
        case LayoutAlteration::kDrop:
            // `field` points into root.children, so its distance from the start gives the position
            // to erase; after that the pointer must not be used.
            root.children.erase(root.children.begin() + (field - root.children.data()));
            return true;
        case LayoutAlteration::kRetype:
        {
            const NumberType* from = FindNumber(field->type);
            const NumberType* to = FindNumber(a.argument);
            // Only a leaf whose stored length matches its type's size is converted, which keeps
            // ReadNumber within the field's bytes.
            if (from == nullptr || to == nullptr || !field->children.empty() || field->bytes.size() != size_t(from->size))
            {
                error = a.className + "." + a.field + " is not a number that can become " + a.argument;
                return false;
            }
            int64_t asInteger = 0;
            uint64_t asUnsigned = 0;
            const double d = ReadNumber(*from, field->bytes, asInteger, asUnsigned);
            // The node's flags stay as they were, so a field that was aligned is still padded: an
            // int turned into SInt16 then takes 2 bytes and 2 of padding.
            field->bytes = WriteNumber(*to, d, asUnsigned);
            field->type = to->name;
            field->node.m_ByteSize = to->size;
            return true;
        }
        case LayoutAlteration::kExtra:
        {
            const NumberType* type = FindNumber(a.argument);
            if (type == nullptr || FindField(root, a.field) != nullptr)
            {
                error = a.className + ": the extra field " + a.field + " needs a new name and a number type";
                return false;
            }
            Field extra;
            extra.node = TypeTreeNode();
            extra.node.m_ByteSize = type->size;
            extra.type = type->name;
            extra.name = a.field;
            // Zero bytes read as 0 in each of the listed number types, so no conversion is needed.
            extra.bytes.assign(size_t(type->size), 0);
            root.children.push_back(std::move(extra));
            return true;
        }
        }
        return false;
    }
}

// Splits at the first colon, the next colon and the first '='. "Foo:retype:m_X=float" gives class
// Foo, verb retype, field m_X and argument float. Whether the field exists and the type is known
// shows only in Apply. `alteration` is written only on success.
bool ParseLayoutAlteration(const std::string& text, LayoutAlteration& alteration, std::string& error)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
    {
        error = "'" + text + "': expected <Class>:<reorder|rename|retype|drop|extra>[:...]";
        return false;
    }
    LayoutAlteration a;
    a.className = text.substr(0, colon);
    const std::string rest = text.substr(colon + 1);
    const size_t second = rest.find(':');
    // Without a second colon `second` is npos, and substr then takes the whole rest as the verb.
    const std::string verb = rest.substr(0, second);
    const std::string operand = second == std::string::npos ? std::string() : rest.substr(second + 1);
    const size_t equals = operand.find('=');
    a.field = operand.substr(0, equals);
    a.argument = equals == std::string::npos ? std::string() : operand.substr(equals + 1);
    bool wantsArgument = true;
    if (verb == "reorder")
        a.kind = LayoutAlteration::kReorder, wantsArgument = false;
    else if (verb == "rename")
        a.kind = LayoutAlteration::kRename;
    else if (verb == "retype")
        a.kind = LayoutAlteration::kRetype;
    else if (verb == "drop")
        a.kind = LayoutAlteration::kDrop, wantsArgument = false;
    else if (verb == "extra")
        a.kind = LayoutAlteration::kExtra;
    else
    {
        error = "'" + text + "': unknown alteration '" + verb + "'";
        return false;
    }
    const bool wantsField = a.kind != LayoutAlteration::kReorder;
    // Operands that a verb has no use for are refused as well as missing ones, so
    // "Foo:drop:m_X=int" fails and does not silently ignore the type.
    if ((wantsField && a.field.empty()) || (wantsArgument && a.argument.empty()) || (!wantsArgument && equals != std::string::npos)
        || (!wantsField && !operand.empty()))
    {
        error = "'" + text + "': malformed operands";
        return false;
    }
    alteration = a;
    return true;
}

bool ApplyLayoutAlterations(const std::vector<LayoutAlteration>& alterations, TypeTree& tree, std::vector<uint8_t>& data,
    std::string& error)
{
    if (tree.GetData() == nullptr || tree.IsEmpty())
        return true;
    const std::string className = tree.Root().Type();
    bool any = false;
    // An object of a class that no alteration names returns before decoding, so its bytes stay
    // exactly as they were, padding included.
    for (const LayoutAlteration& a : alterations)
        any |= a.className == className;
    if (!any)
        return true;
    Field root;
    Decoder decoder(tree, data);
    if (!decoder.Decode(root))
    {
        error = className + ": the data does not follow its layout";
        return false;
    }
    // Each alteration sees the result of those before it: after renaming a to b, a later drop has
    // to name b.
    for (const LayoutAlteration& a : alterations)
        if (a.className == className && !Apply(a, root, error))
            return false;
    // Sizes and flags have to be settled before Flatten copies the nodes into the new tree.
    Summarise(root);
    TypeTree altered(kMemTypeTree);
    altered.GetData()->SetGenerationFlags(tree.GetData()->GetGenerationFlags());
    Flatten(root, -1, altered);
    std::vector<uint8_t> bytes;
    Encode(root, bytes);
    // Nothing can report an error from here on, so tree and data change together or not at all.
    tree = altered;
    data.swap(bytes);
    return true;
}
