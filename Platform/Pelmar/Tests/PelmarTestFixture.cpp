#include "Platform/Pelmar/Tests/PelmarTestFixture.h"

#include <cstdlib>

namespace pelmartest
{
std::filesystem::path PelmarTest::s_Folder;
std::filesystem::path PelmarTest::s_Managed;

int32_t NativeAdd(int32_t a, int32_t b)
{
    return a * 10 + b;
}

void PelmarTest::SetUpTestSuite()
{
    char pattern[] = "/tmp/pelmar-tests-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    s_Folder = pattern;
    s_Managed = s_Folder / "Data" / "Managed";
    std::filesystem::create_directories(s_Managed);
    std::filesystem::copy_file(PELMAR_TEST_ASSEMBLY, s_Managed / kAssemblyFileName);
}

void PelmarTest::TearDownTestSuite()
{
    std::error_code ignored;
    std::filesystem::remove_all(s_Folder, ignored);
}

void PelmarTest::SetUp()
{
    // Registered before the runtime starts, as the engine does.
    pelmar_add_internal_call("Tavrin.Tests.Node::NativeAdd", reinterpret_cast<const void*>(&NativeAdd));
    pelmar_set_config_dir(s_Managed.c_str());
    pelmar_set_data_dir(s_Managed.c_str());
    m_Domain = pelmar_init("Pelmar Root Domain");
    ASSERT_NE(m_Domain, nullptr);
    PelmarAssembly* assembly = pelmar_domain_assembly_open(m_Domain, kAssemblyFileName);
    ASSERT_NE(assembly, nullptr);
    m_Image = pelmar_assembly_get_image(assembly);
    ASSERT_NE(m_Image, nullptr);
}

void PelmarTest::TearDown()
{
    pelmar_shutdown();
}

std::string PelmarTest::Utf8(PelmarString* str)
{
    char* text = pelmar_string_to_utf8(str);
    std::string result = text ? text : "";
    pelmar_free(text);
    return result;
}

std::string PelmarTest::ExceptionMessage(PelmarObject* exception)
{
    if (!exception)
        return "(none)";
    PelmarField* field = pelmar_class_get_field_from_name(pelmar_object_get_class(exception), "_message");
    return Utf8(*reinterpret_cast<PelmarString**>(reinterpret_cast<char*>(exception) + pelmar_field_get_offset(field)));
}

std::string PelmarTest::ClassName(PelmarObject* obj)
{
    if (!obj)
        return "(null)";
    PelmarClass* klass = pelmar_object_get_class(obj);
    return std::string(pelmar_class_get_namespace(klass)) + "." + pelmar_class_get_name(klass);
}
} // namespace pelmartest
