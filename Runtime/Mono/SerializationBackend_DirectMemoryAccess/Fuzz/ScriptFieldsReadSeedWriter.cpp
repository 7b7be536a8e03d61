// Writes the script-field fuzzer's seeds: objects of each fuzzed class with
// filled fields, written by the streamed writer behind the selector byte.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Fuzz/ScriptFieldsFuzzRuntime.h"

#include <string>

using namespace serializationtest;

// Takes the output folder as its only argument and writes two seeds for each of the seven classes,
// 14 in all. Returns 0 only when every write succeeded.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    scriptfieldsfuzz::Runtime& runtime = scriptfieldsfuzz::GetRuntime();
    bool ok = true;
    for (int index = 0; index < scriptfieldsfuzz::kClassCount; ++index)
    {
        // The index serves as the selector: it is below 7, so the mask and modulo in ClassFor give
        // it back unchanged, and bit 0x80 is clear.
        const uint8_t selector = uint8_t(index);
        ScriptingClassPtr klass = scriptfieldsfuzz::ClassFor(selector, runtime.image);
        ScriptingObjectPtr object = scripting_object_new(klass);
        // The branches go by position in kClassNames: 0 is Nesting, 1 is AllRows, 6 is RefNode.
        // Reordering that array without changing them would cast objects to the wrong struct.
        // Classes without a branch are written as created.
        if (index == 0)
        {
            Nesting* nesting = reinterpret_cast<Nesting*>(object);
            nesting->m_Middle.m_Buffer.elements[1] = 3;
            nesting->m_Ints = pelmar::ArrayRef<int32_t>(pelmar_array_new(pelmar_class_from_name(pelmar_get_corlib(), "System", "Int32"), 3));
            PelmarClass* middle = reinterpret_cast<PelmarClass*>(scripting_class_from_name(runtime.image, kNamespace, "Middle"));
            nesting->m_Middles = pelmar::ArrayRef<Middle>(pelmar_array_new(middle, 2));
            PelmarClass* item = reinterpret_cast<PelmarClass*>(scripting_class_from_name(runtime.image, kNamespace, "Item"));
            // Holds Item references, unlike the Middle values stored inline above; neither slot is
            // set here.
            PelmarArray* items = pelmar_array_new(item, 2);
            nesting->m_Items = pelmar::ArrayRef<Item*>(items);
        }
        else if (index == 1)
        {
            AllRows* rows = reinterpret_cast<AllRows*>(object);
            rows->m_String = pelmar_string_new_wrapper("seed text");
            rows->m_Property.id = 1234;
            rows->m_Matrix.m[5] = 1.5f;
        }
        else if (index == 6)
        {
            // Managed references: a shared object, a self cycle, a null and
            // a mutual cycle, so the seed's block holds several entries.
            PelmarClass* refNode = reinterpret_cast<PelmarClass*>(klass);
            RefNode* root = reinterpret_cast<RefNode*>(object);
            RefNode* self = reinterpret_cast<RefNode*>(pelmar_object_new(refNode));
            RefNode* b = reinterpret_cast<RefNode*>(pelmar_object_new(refNode));
            RefNode* c = reinterpret_cast<RefNode*>(pelmar_object_new(refNode));
            self->m_Value = 2;
            self->m_Next = &self->header;
            b->m_Next = &c->header;
            c->m_Next = &b->header;
            root->m_Value = 1;
            // The same node is also put in slot 0 of m_Others, which makes it the shared object.
            root->m_Next = &self->header;
            root->m_Others = pelmar::ArrayRef<PelmarObject*>(pelmar_array_new(pelmar_class_from_name(pelmar_get_corlib(), "System", "Object"), 3));
            root->m_Others.Set(0, &self->header);
            // Slot 1 is skipped and stays the null entry. Only b is stored; c is reached through
            // b->m_Next and leads back to b.
            root->m_Others.Set(2, &b->header);
        }
        StreamedBinaryWrite writer;
        TransferScriptingObject(writer, object, klass);
        // Starts with one byte, the selector, in the layout the fuzz target expects; the stream
        // follows.
        std::vector<uint8_t> bytes(1, selector);
        bytes.insert(bytes.end(), writer.GetBuffer().begin(), writer.GetBuffer().end());
        // WriteSeed stands left of && so that it still runs after an earlier seed has failed.
        ok = fuzzseeds::WriteSeed(argv[1], std::string("object-") + scriptfieldsfuzz::kClassNames[index], bytes) && ok;
        // The same bytes read with the other byte order.
        bytes[0] |= scriptfieldsfuzz::kSwapBit;
        // Only the selector changes, for example 6 to 0x86; the stream stays as written. The
        // reader therefore sees its numbers reversed: a 32-bit 3 arrives as 0x03000000.
        ok = fuzzseeds::WriteSeed(argv[1], std::string("swapped-") + scriptfieldsfuzz::kClassNames[index], bytes) && ok;
    }
    return ok ? 0 : 1;
}
