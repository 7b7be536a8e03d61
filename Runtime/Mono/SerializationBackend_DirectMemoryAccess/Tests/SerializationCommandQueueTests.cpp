#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/SerializationTestFixture.h"

using namespace serializationtest;

TEST_F(ScriptSerializationTest, DumpAll)
{
    for (const char* name : {"AllRows", "FieldRules", "PrivateVariables", "DerivedBehaviour", "Nesting", "CycleRoot", "Receiver"})
        printf("==== %s\n%s", name, Dump(name).c_str());
    for (const CapturedLine& line : Lines())
        printf("LOG %d %s\n", line.type, line.text.c_str());
}
