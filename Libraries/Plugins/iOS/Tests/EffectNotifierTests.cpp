// The script side's effect notifier, opened from its assembly as the script
// runtime opens it, reporting through this library's callbacks to the
// host's observers: each operation reaches its callback, texts cross from
// UTF-16 to UTF-8 unchanged, and a missing text reaches the host as no text.
#include "Libraries/Plugins/iOS/RozaZiRadide.h"
#include "Libraries/Plugins/iOS/SDKProvider.h"
#include "Libraries/Plugins/iOS/Tests/HostTestSupport.h"
#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace EffectNotifierTestsFile
{

namespace effectnotifiertests
{
constexpr const char* kAssemblyFileName = "TavrinMakeup.dll";

class EffectNotifierTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/tavrin-notifier-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Folder() = pattern;
        std::filesystem::copy_file(TAVRIN_MAKEUP_ASSEMBLY, Folder() / kAssemblyFileName);
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
    }
    static std::filesystem::path& Folder()
    {
        static std::filesystem::path folder;
        return folder;
    }

protected:
    void SetUp() override
    {
        pelmar_set_data_dir(Folder().c_str());
        ASSERT_NE(pelmar_init("Notifier Tests"), nullptr);
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), kAssemblyFileName);
        ASSERT_NE(assembly, nullptr);
        PelmarImage* image = pelmar_assembly_get_image(assembly);
        m_Image = image;
        m_Notifier = pelmar_class_from_name(image, "", "IOSEffectCreationNotifier");
        m_Interface = pelmar_class_from_name(image, "", "IEventNotifier");
        ASSERT_NE(m_Notifier, nullptr);
        ASSERT_NE(m_Interface, nullptr);
        m_Object = pelmar_object_new(m_Notifier);
        m_Handle = pelmar_gchandle_new(m_Object, 0);

        m_Engine = tavrin::SDKProvider::GetProvider().CreateRozaZiRadide();
        m_Observer = std::make_shared<hosttestsupport::LoggingObserver>("host", m_Log);
        m_Engine->AddObserver(m_Observer);
    }
    void TearDown() override
    {
        pelmar_gchandle_free(m_Handle);
        pelmar_shutdown();
    }

    // Calls the interface's operation on the notifier, as the command queue
    // does; a raised script error fails the test.
    void Notify(const char* operation, std::vector<void*> arguments = {})
    {
        PelmarMethod* declared = pelmar_class_get_method_from_name(m_Interface, operation, int(arguments.size()));
        ASSERT_NE(declared, nullptr) << operation;
        PelmarMethod* method = pelmar_object_get_virtual_method(m_Object, declared);
        ASSERT_NE(method, nullptr) << operation;
        PelmarObject* exception = nullptr;
        pelmar_runtime_invoke(method, m_Object, arguments.data(), &exception);
        EXPECT_EQ(exception, nullptr) << operation;
    }
    static PelmarString* Utf16(const std::u16string& text)
    {
        return pelmar_string_new_utf16(reinterpret_cast<const uint16_t*>(text.data()), int32_t(text.size()));
    }

    hosttestsupport::ScopedHostServices m_Host;
    std::vector<std::string> m_Log;
    std::shared_ptr<tavrin::RozaZiRadide> m_Engine;
    std::shared_ptr<hosttestsupport::LoggingObserver> m_Observer;
    PelmarImage* m_Image = nullptr;
    PelmarClass* m_Notifier = nullptr;
    PelmarClass* m_Interface = nullptr;
    PelmarObject* m_Object = nullptr;
    uint32_t m_Handle = 0;
};

TEST_F(EffectNotifierTest, EachOperationReachesItsCallbackAndObserverMethod)
{
    PelmarString* effect = Utf16(u"{\"id\":12,\"name\":\"Red\"}");
    Notify("NotifyOnStart");
    Notify("NotifyOnCreate", {effect});
    Notify("NotifyOnDisplay", {effect});
    Notify("NotifyOnHide", {effect});
    Notify("NotifyOnRemove", {effect});
    Notify("NotifyOnClear");
    Notify("NotifyOnUpdate", {effect});
    EXPECT_EQ(m_Log, (std::vector<std::string>{"host start", "host created 12 Red", "host displayed 12 Red",
                                               "host hidden 12 Red", "host removed 12 Red", "host clear",
                                               "host updated 12 Red"}));
    EXPECT_EQ(m_Observer->lastSender, m_Engine);
}

TEST_F(EffectNotifierTest, TextsArriveAsTheirUtf8Bytes)
{
    Notify("NotifyOnCreate", {Utf16(u"{\"id\":4294966062,\"name\":\"Rosé 💄 口紅\"}")});
    // A lone surrogate has no UTF-8 form: it arrives as U+FFFD.
    Notify("NotifyOnCreate", {Utf16(std::u16string(u"{\"id\":1,\"name\":\"a") + char16_t(0xD800) + u"b\"}")});
    EXPECT_EQ(m_Log, (std::vector<std::string>{"host created 4294966062 Ros\xc3\xa9 \xf0\x9f\x92\x84 \xe5\x8f\xa3\xe7\xb4\x85",
                                               "host created 1 a\xef\xbf\xbd" "b"}));
}

TEST_F(EffectNotifierTest, NoTextAndAnEmptyTextReachTheHostAsSuch)
{
    ScopedLogCapture console;
    Notify("NotifyOnCreate", {nullptr});
    Notify("NotifyOnDisplay", {Utf16(u"")});
    // The host still hears of both, with effects of initial values.
    EXPECT_EQ(m_Log, (std::vector<std::string>{"host created 0 ", "host displayed 0 "}));
    // Null stays null; an empty text is a text (of zero bytes) that is no effect.
    EXPECT_TRUE(console.Contains("OnEffectCreated: no effect text was given"));
    EXPECT_TRUE(console.Contains("OnEffectDisplayed: the effect text is not an effect"));
}
TEST_F(EffectNotifierTest, TheStartHandlerTypeIsADelegateType)
{
    PelmarClass* handler = pelmar_class_from_name(m_Image, "", "OnStartEventHandler");
    ASSERT_NE(handler, nullptr);
    PelmarClass* parent = pelmar_class_get_parent(handler);
    ASSERT_NE(parent, nullptr);
    EXPECT_STREQ(pelmar_class_get_name(parent), "MulticastDelegate");
    EXPECT_TRUE(pelmar_class_is_subclass_of(m_Notifier, m_Interface, 1));
}
} // namespace effectnotifiertests
} // namespace EffectNotifierTestsFile
