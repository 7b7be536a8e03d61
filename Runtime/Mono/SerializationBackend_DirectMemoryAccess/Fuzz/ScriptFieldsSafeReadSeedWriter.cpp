// Writes the safe-read fuzzer's seeds: a filled object of each class
// written by the streamed writer, read back into its own class, and the
// first version of a class read into its second.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Fuzz/ScriptFieldsSafeReadFuzz.h"

#include <string>

using namespace serializationtest;

// Writes one seed per class, read back into that class, and one more that crosses two classes:
// eight in all. Returns 0 only when every write succeeded.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    scriptfieldsfuzz::SafeReadRuntime& runtime = scriptfieldsfuzz::GetSafeReadRuntime();
    PelmarClass* single = pelmar_class_from_name(pelmar_get_corlib(), "System", "Single");
    PelmarClass* int32 = pelmar_class_from_name(pelmar_get_corlib(), "System", "Int32");
    bool ok = true;
    for (int index = 0; index < scriptfieldsfuzz::kSafeReadClassCount; ++index)
    {
        ScriptingClassPtr klass = runtime.classes[index];
        ScriptingObjectPtr object = scripting_object_new(klass);
        // Positions in kSafeReadClassNames, which differ from those in kClassNames: here 0 is
        // SafeV1, 3 is AllRows and 5 is RefNode. The casts below depend on that order.
        if (index == 0)
        {
            SafeV1* v1 = reinterpret_cast<SafeV1*>(object);
            v1->m_Count = 3;
            v1->m_Floats = pelmar::ArrayRef<float>(pelmar_array_new(single, 3));
            v1->m_Ints = pelmar::ArrayRef<int32_t>(pelmar_array_new(int32, 2));
            v1->m_Text = pelmar_string_new_wrapper("seed");
            // Looked up by name because Item is not among the classes SafeReadRuntime keeps.
            PelmarClass* item = reinterpret_cast<PelmarClass*>(scripting_class_from_name(scriptfieldsfuzz::GetRuntime().image, kNamespace, "Item"));
            v1->m_Items = pelmar::ArrayRef<Item*>(pelmar_array_new(item, 2));
        }
        else if (index == 5)
        {
            // Managed references: a self-referencing node, a shared one and
            // a null element, so the block holds real entries.
            PelmarClass* refNode = reinterpret_cast<PelmarClass*>(klass);
            RefNode* root = reinterpret_cast<RefNode*>(object);
            RefNode* self = reinterpret_cast<RefNode*>(pelmar_object_new(refNode));
            self->m_Value = 2;
            self->m_Next = reinterpret_cast<PelmarObject*>(self);
            root->m_Value = 1;
            root->m_Next = reinterpret_cast<PelmarObject*>(self);
            root->m_Others = pelmar::ArrayRef<PelmarObject*>(pelmar_array_new(pelmar_class_from_name(pelmar_get_corlib(), "System", "Object"), 2));
            // Slot 0 repeats the node that m_Next already holds; slot 1 is left unset as the null
            // element.
            root->m_Others.Set(0, reinterpret_cast<PelmarObject*>(self));
        }
        else if (index == 3)
        {
            AllRows* rows = reinterpret_cast<AllRows*>(object);
            rows->m_String = pelmar_string_new_wrapper("seed text");
            rows->m_Property.id = 1234;
        }
        StreamedBinaryWrite writer;
        TransferScriptingObject(writer, object, klass);
        // Stored class first, target class second. The braces matter: for index 5 they give the
        // two bytes 5, 5, while parentheses would give five bytes of value 5.
        std::vector<uint8_t> bytes{uint8_t(index), uint8_t(index)};
        bytes.insert(bytes.end(), writer.GetBuffer().begin(), writer.GetBuffer().end());
        // The write comes before && so that one failure does not skip the remaining seeds.
        ok = fuzzseeds::WriteSeed(argv[1], std::string("same-") + scriptfieldsfuzz::kSafeReadClassNames[index], bytes) && ok;
        if (index == 0)
        {
            // Only the target byte changes, giving 0, 1: the data is still described by SafeV1's
            // tree but is read into a SafeV2 object.
            bytes[1] = 1;
            ok = fuzzseeds::WriteSeed(argv[1], "version-one-into-two", bytes) && ok;
        }
    }
    return ok ? 0 : 1;
}
