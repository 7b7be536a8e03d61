// The fixture the bridge proxy tests share: the runtime started fresh for
// every test with the bridge's assembly (and the test observers' assembly)
// opened from a temporary Managed folder, and helpers that call proxy
// methods by class, name and parameter types as script code would.
#pragma once

#include "MakeupScripts/LumoraCore/ImageProxies.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumora
{
namespace bridgetest
{
constexpr const char* kAssemblyFileName = "LumoraCore.dll";
// Script classes derived from the bridge's, as another assembly declares them.
constexpr const char* kTestAssemblyFileName = "LumoraCoreTestObservers.dll";

inline std::string Utf8(PelmarString* text)
{
    if (!text)
        return "(null)";
    char* utf8 = pelmar_string_to_utf8(text);
    std::string result = utf8;
    pelmar_free(utf8);
    return result;
}

inline std::string ClassName(PelmarObject* obj)
{
    if (!obj)
        return "(none)";
    PelmarClass* klass = pelmar_object_get_class(obj);
    return std::string(pelmar_class_get_namespace(klass)) + "." + pelmar_class_get_name(klass);
}

inline std::string Message(PelmarObject* exception)
{
    if (!exception)
        return "(none)";
    PelmarField* field = pelmar_class_get_field_from_name(pelmar_object_get_class(exception), "_message");
    PelmarString* message;
    std::memcpy(&message, reinterpret_cast<char*>(exception) + pelmar_field_get_offset(field), sizeof(message));
    return Utf8(message);
}

class BridgeProxyTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/lumora-bridge-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Folder() = pattern;
        std::filesystem::copy_file(LUMORA_CORE_ASSEMBLY, Folder() / kAssemblyFileName);
        std::filesystem::copy_file(LUMORA_TEST_OBSERVERS_ASSEMBLY, Folder() / kTestAssemblyFileName);
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
    }

protected:
    void SetUp() override
    {
        pelmar_set_data_dir(Folder().c_str());
        ASSERT_NE(pelmar_init("Bridge Tests"), nullptr);
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), kAssemblyFileName);
        ASSERT_NE(assembly, nullptr);
        m_Image = pelmar_assembly_get_image(assembly);
        PelmarAssembly* tests = pelmar_domain_assembly_open(pelmar_domain_get(), kTestAssemblyFileName);
        ASSERT_NE(tests, nullptr);
        m_TestImage = pelmar_assembly_get_image(tests);
    }
    void TearDown() override
    {
        // Proxies the test let go are finalised, so their native objects are
        // freed before the runtime goes (shutdown runs no finaliser).
        for (uint32_t handle : m_Handles)
            pelmar_gchandle_free(handle);
        pelmar_gc_safe_point();
        pelmar_gc_collect(0);
        pelmar_shutdown();
    }

    // A bridge class, else one of the test observers' assembly.
    PelmarClass* Class(const char* name) const
    {
        if (PelmarClass* klass = pelmar_class_from_name(m_Image, "Tavrin.Bridge", name))
            return klass;
        return pelmar_class_from_name(m_TestImage, "Tavrin.BridgeTests", name);
    }

    // The method of the class with that name and those parameter types.
    PelmarMethod* Method(const char* klass, const char* name, std::vector<std::string> params) const
    {
        void* iter = nullptr;
        while (PelmarMethod* method = pelmar_class_get_methods(Class(klass), &iter))
        {
            if (std::strcmp(pelmar_method_get_name(method), name) != 0 ||
                pelmar_method_get_param_count(method) != static_cast<int>(params.size()))
                continue;
            bool same = true;
            for (size_t i = 0; i < params.size() && same; ++i)
            {
                char* type = pelmar_type_get_name(pelmar_method_get_param(method, static_cast<int>(i)));
                same = params[i] == type;
                pelmar_free(type);
            }
            if (same)
                return method;
        }
        ADD_FAILURE() << "no method " << klass << "::" << name;
        return nullptr;
    }

    // Calls the method; the script error it raised goes to m_Exception.
    PelmarObject* Call(PelmarObject* self, const char* klass, const char* name, std::vector<std::string> params = {},
                       std::vector<void*> args = {})
    {
        m_Exception = nullptr;
        return pelmar_runtime_invoke(Method(klass, name, std::move(params)), self, args.data(), &m_Exception);
    }
    template<class T>
    T CallValue(PelmarObject* self, const char* klass, const char* name, std::vector<std::string> params = {},
                std::vector<void*> args = {})
    {
        PelmarObject* boxed = Call(self, klass, name, std::move(params), std::move(args));
        T value{};
        if (boxed)
            std::memcpy(&value, pelmar_object_unbox(boxed), sizeof(T));
        return value;
    }
    // A new proxy through one of its public constructors.
    PelmarObject* New(const char* klass, std::vector<std::string> params = {}, std::vector<void*> args = {})
    {
        PelmarObject* obj = pelmar_object_new(Class(klass));
        Call(obj, klass, ".ctor", std::move(params), std::move(args));
        return obj;
    }
    // Kept alive across collections until the test ends.
    PelmarObject* Keep(PelmarObject* obj)
    {
        m_Handles.push_back(pelmar_gchandle_new(obj, 0));
        return obj;
    }

    PelmarObject* NewImage(int32_t width, int32_t height, EFormat code)
    {
        return New("Image", {"System.Int32", "System.Int32", "Tavrin.Bridge.EFormat"}, {&width, &height, &code});
    }
    PelmarObject* GetPlane(PelmarObject* image, int32_t index)
    {
        return Call(image, "Image", "GetPlane", {"System.Int32"}, {&index});
    }
    void Dispose(PelmarObject* proxy, const char* klass) { Call(proxy, klass, "Dispose"); }

    // Every proxy of this assembly has the same three fields.
    static const Image& Fields(PelmarObject* proxy) { return *reinterpret_cast<const Image*>(proxy); }

    void ExpectError(const char* what, const char* exceptionClass, const char* message)
    {
        EXPECT_EQ(ClassName(m_Exception), exceptionClass) << what;
        if (message)
        {
            EXPECT_EQ(Message(m_Exception), message) << what;
        }
    }

    static std::filesystem::path& Folder()
    {
        static std::filesystem::path folder;
        return folder;
    }

    PelmarImage* m_Image = nullptr;
    PelmarImage* m_TestImage = nullptr;
    PelmarObject* m_Exception = nullptr;
    std::vector<uint32_t> m_Handles;
};

} // namespace bridgetest
} // namespace lumora
