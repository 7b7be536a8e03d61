// A running runtime with the authoring tests' assembly opened from a
// temporary Managed folder, fresh for every test.
#pragma once

#include "Platform/Pelmar/Authoring/Tests/AuthoringTestTypes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace authoringtest
{
// Weights the two arguments differently, so a swapped pair gives another result.
inline int32_t NativeAdd(int32_t a, int32_t b)
{
    return a * 10 + b;
}

class AuthoringTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        // mkdtemp writes the folder's name over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/pelmar-authoring-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_Folder() = pattern;
        // Takes the name that SetUp opens, whatever the built file is called.
        std::filesystem::copy_file(PELMAR_AUTHORING_TEST_ASSEMBLY, s_Folder() / kAssemblyFileName);
    }
    static void TearDownTestSuite()
    {
        // The error_code overload reports a failed removal here instead of throwing out of the
        // teardown.
        std::error_code ignored;
        std::filesystem::remove_all(s_Folder(), ignored);
    }

protected:
    // Tests may call this again after pelmar_shutdown within one test; m_Image then belongs to the
    // new runtime, and class or method pointers taken earlier must be looked up anew.
    void SetUp() override
    {
        pelmar_add_internal_call("Tavrin.EffectController::NativeAdd", reinterpret_cast<const void*>(&NativeAdd));
        pelmar_set_data_dir(s_Folder().c_str());
        ASSERT_NE(pelmar_init("Authoring Tests"), nullptr);
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), kAssemblyFileName);
        ASSERT_NE(assembly, nullptr);
        m_Image = pelmar_assembly_get_image(assembly);
        // The host reaches the assembly's classes as another assembly would.
        pelmar::Registration imports(m_Image);
        imports.Import<EffectController>(m_Image);
        imports.Import<Vector3>(m_Image);
        ASSERT_EQ(imports.Result(), 0);
    }
    void TearDown() override { pelmar_shutdown(); }

    PelmarClass* Class(const char* nameSpace, const char* name) const
    {
        return pelmar_class_from_name(m_Image, nameSpace, name);
    }
    PelmarClass* Controller() const { return Class("Tavrin", "EffectController"); }
    // With -1 as the parameter count the name alone decides: SetIntensity with one parameter and
    // Offset with two are both found this way.
    PelmarMethod* Method(const char* name) const { return pelmar_class_get_method_from_name(Controller(), name, -1); }

    // A constructed controller, allocated as script code so that it
    // survives until the next collection.
    EffectController* NewController()
    {
        PelmarObject* obj = pelmar_object_new(Controller());
        PelmarObject* exc = nullptr;
        pelmar_runtime_object_init_exception(obj, &exc);
        // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
        // function that returns one.
        EXPECT_EQ(exc, nullptr);
        // The cast relies on header being the first member of EffectController.
        return reinterpret_cast<EffectController*>(obj);
    }

    static std::string Utf8(PelmarObject* str)
    {
        // The caller owns this buffer: its text is copied into the result before pelmar_free
        // releases it.
        char* text = pelmar_string_to_utf8(reinterpret_cast<PelmarString*>(str));
        std::string result = text ? text : "(null)";
        pelmar_free(text);
        return result;
    }
    static std::string ClassName(PelmarObject* obj)
    {
        // A null object gives a readable name, so a test that expected an exception and got none
        // fails with "(none)" in its message.
        if (!obj)
            return "(none)";
        PelmarClass* klass = pelmar_object_get_class(obj);
        return std::string(pelmar_class_get_namespace(klass)) + "." + pelmar_class_get_name(klass);
    }

    static std::filesystem::path& s_Folder()
    {
        // A function-local static needs no definition outside the header; each suite's
        // SetUpTestSuite assigns its own folder to it.
        static std::filesystem::path folder;
        return folder;
    }
    PelmarImage* m_Image = nullptr;
};
} // namespace authoringtest
