// A running runtime with the test assembly opened from a temporary Managed
// folder, fresh for every test.
#pragma once

#include "Platform/Pelmar/PelmarRegistration.h"
#include "Platform/Pelmar/Tests/TestAssemblyTypes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pelmartest
{
int32_t NativeAdd(int32_t a, int32_t b);

class PelmarTest : public ::testing::Test
{
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    void SetUp() override;
    void TearDown() override;

    PelmarClass* TestClass(const char* name) const { return pelmar_class_from_name(m_Image, kNamespace, name); }
    PelmarClass* CoreClass(const char* nameSpace, const char* name) const
    {
        return pelmar_class_from_name(pelmar_get_corlib(), nameSpace, name);
    }
    PelmarMethod* TestMethod(const char* className, const char* name, int paramCount = -1) const
    {
        return pelmar_class_get_method_from_name(TestClass(className), name, paramCount);
    }
    Node* NewNode() const { return reinterpret_cast<Node*>(pelmar_object_new(TestClass("Node"))); }
    static std::string Utf8(PelmarString* str);
    static std::string ExceptionMessage(PelmarObject* exception);
    static std::string ClassName(PelmarObject* obj);

    static std::filesystem::path s_Folder;
    static std::filesystem::path s_Managed;
    PelmarDomain* m_Domain = nullptr;
    PelmarImage* m_Image = nullptr;
};
} // namespace pelmartest
