// Writes the JSON utility fuzzer's seeds: an object of each fuzzed class
// with some fields filled, written by the JSON utility behind the selector.
#include "Modules/JSONSerialize/Fuzz/JSONUtilityFuzzRuntime.h"
#include "cmake/FuzzSeedWriter.h"

#include <string>
#include <vector>

using namespace serializationtest;

// Builds one object per fuzzed class, fills a few fields for some of them, and writes it as a seed
// into the directory given as the only argument. The loop index serves as the selector byte, so
// the fuzzer resolves a seed's first byte to the class whose text follows it. The exit code is 0
// only when every seed was written; a wrong argument count gives 1 before the runtime is set up.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    scriptfieldsfuzz::Runtime& runtime = jsonutilityfuzz::GetRuntime();
    bool ok = true;
    for (int index = 0; index < scriptfieldsfuzz::kClassCount; ++index)
    {
        const uint8_t selector = uint8_t(index);
        ScriptingClassPtr klass = scriptfieldsfuzz::ClassFor(selector, runtime.image);
        ScriptingObjectPtr object = scripting_object_new(klass);
        if (index == 0)
        {
            Nesting* nesting = reinterpret_cast<Nesting*>(object);
            nesting->m_Middle.m_Buffer.elements[1] = 3;
            nesting->m_Ints = pelmar::ArrayRef<int32_t>(pelmar_array_new(pelmar_class_from_name(pelmar_get_corlib(), "System", "Int32"), 3));
            PelmarClass* item = reinterpret_cast<PelmarClass*>(scripting_class_from_name(runtime.image, kNamespace, "Item"));
            nesting->m_Items = pelmar::ArrayRef<Item*>(pelmar_array_new(item, 2));
        }
        else if (index == 1)
        {
            AllRows* rows = reinterpret_cast<AllRows*>(object);
            rows->m_String = pelmar_string_new_wrapper("seed \"text\"");
            rows->m_Double = 0.1;
        }
        else if (std::string(scriptfieldsfuzz::kClassNames[index]) == "RefNode")
        {
            // A shared object and a cycle, so that the seed has a block of
            // several entries.
            RefNode* root = reinterpret_cast<RefNode*>(object);
            RefNode* other = reinterpret_cast<RefNode*>(scripting_object_new(klass));
            other->m_Value = 2;
            other->m_Next = reinterpret_cast<PelmarObject*>(root);
            root->m_Next = reinterpret_cast<PelmarObject*>(other);
            root->m_Others = pelmar::ArrayRef<PelmarObject*>(pelmar_array_new(pelmar_class_from_name(pelmar_get_corlib(), "System", "Object"), 2));
            // Slot 0 refers to the object that m_Next already holds, which makes it the shared
            // one; slot 1 is not set here.
            root->m_Others.Set(0, reinterpret_cast<PelmarObject*>(other));
        }
        // Odd indexes pass true and even ones false, so the seeds start from both output forms.
        const core::string text = ToJsonInternal(object, index % 2 == 1);
        std::vector<uint8_t> bytes(1, selector);
        bytes.insert(bytes.end(), text.begin(), text.end());
        // WriteSeed stands left of the && so that it still runs after an earlier failure; one
        // failed seed does not keep the later ones from being written.
        ok = fuzzseeds::WriteSeed(argv[1], std::string("object-") + scriptfieldsfuzz::kClassNames[index], bytes) && ok;
    }
    return ok ? 0 : 1;
}
