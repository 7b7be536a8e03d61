// Player platform utilities and services: string conversion, the
// operating-system number and video memory, file flags, the settings getters
// and the target frame rate.
#include "PlatformDependent/iPhonePlayer/PlayerPlatformUtilities.h"

#include "Runtime/VirtualFileSystem/LocalFileSystem/LocalFileSystemiPhone.h"
#include "Runtime/Misc/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>

// Its own namespace: test files share translation units in unity builds.
namespace PlayerPlatformUtilitiesTestsFile
{

namespace PlayerPlatformUtilitiesTests
{
    // The services take plain function pointers without a context, so the values they report live
    // in these variables, and a test changes an answer by assigning to them.
    int s_Mode = 0;
    int s_Target = 0;
    const char* s_Version = nullptr;
    int Mode() { return s_Mode; }
    int Target() { return s_Target; }
    const char* Version() { return s_Version; }

    class PlayerPlatformUtilitiesTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            PlayerPlatformServices services;
            services.deferSystemGesturesMode = &Mode;
            services.targetFrameRate = &Target;
            services.systemVersion = &Version;
            m_Previous = SetPlayerPlatformServices(services);
            // The computed version number is cached for the whole process, so it is reset before
            // and after each test; otherwise the first version parsed would decide the others.
            systeminfo::ResetOperatingSystemNumericForTests();
        }
        void TearDown() override
        {
            // Restores the services that SetUp replaced, even when a test has installed another
            // set in between. The memory override and version text are global as well and are
            // reset with them.
            SetPlayerPlatformServices(m_Previous);
            systeminfo::ResetOperatingSystemNumericForTests();
            systeminfo::SetPhysicalMemoryMBOverride(0);
            s_Version = nullptr;
        }
        PlayerPlatformServices m_Previous;
    };

    TEST_F(PlayerPlatformUtilitiesTest, OperatingSystemVersionAsOneNumber)
    {
        struct Case { const char* text; int number; };
        // The number is major times 10000 plus minor times 100 plus patch: "9.3.5" gives 90000 +
        // 300 + 5 = 90305. Missing parts count as 0, so "18" gives 180000, and text without a
        // leading number gives 0.
        const Case cases[] = {{"16.4", 160400}, {"17.0", 170000}, {"9.3.5", 90305}, {"18", 180000},
                              {"", 0}, {"beta", 0}, {nullptr, 0}};
        for (const Case& c : cases)
            EXPECT_EQ(systeminfo::ParseOperatingSystemNumeric(c.text), c.number) << (c.text ? c.text : "null");

        // Three reads without a reset between them show the cache rule: 0 means not known yet and
        // is not kept, while the first non-zero result stays even after the version text changes.
        s_Version = "beta";
        EXPECT_EQ(systeminfo::GetOperatingSystemNumeric(), 0);
        s_Version = "16.4";
        EXPECT_EQ(systeminfo::GetOperatingSystemNumeric(), 160400) << "a 0 is parsed again on the next call";
        s_Version = "17.0";
        EXPECT_EQ(systeminfo::GetOperatingSystemNumeric(), 160400) << "a computed number is kept";
    }

    TEST_F(PlayerPlatformUtilitiesTest, VideoMemoryIsAQuarterOfPhysicalMemoryRoundedUpToAPowerOfTwo)
    {
        struct Case { int physical; int video; };
        // 5792 / 4 is 1448, which goes up to 2048, while 4096 / 4 is already the power 1024 and
        // stays. At the low end 3 gives 1 but 1 gives 0, so the quarter is not a plain integer
        // division. Zero and negative sizes give 0.
        const Case cases[] = {{2998, 1024}, {4096, 1024}, {5792, 2048}, {1024, 256}, {1, 0}, {0, 0}, {-3, 0}, {3, 1}};
        for (const Case& c : cases)
            EXPECT_EQ(systeminfo::VideoMemoryMBFromPhysical(c.physical), c.video) << c.physical;
        systeminfo::SetPhysicalMemoryMBOverride(5792);
        // The override supplies the physical size, so the result does not depend on the machine,
        // and the string argument has no effect on it.
        EXPECT_EQ(systeminfo::GetVideoMemoryMBApple("ignored"), 2048);
    }

    TEST_F(PlayerPlatformUtilitiesTest, StringConversionsNeverFail)
    {
        EXPECT_EQ(MakeNSString(nullptr), "");
        // The bytes c3 a9 form one valid two-byte UTF-8 character and pass through unchanged. The
        // byte ff cannot occur in UTF-8, and then the whole text becomes empty; the valid part
        // before it is not kept.
        EXPECT_EQ(MakeNSString("caf\xc3\xa9"), "caf\xc3\xa9");
        EXPECT_EQ(MakeNSString("bad \xff byte"), "");
        EXPECT_EQ(MakeString(nullptr), "");
        // A lead byte with no continuation byte after it: text that breaks off in the middle of a
        // character is invalid too.
        const std::string invalid = "\xc3";
        EXPECT_EQ(MakeString(&invalid), "");
        const std::string fine = "zelto";
        EXPECT_EQ(MakeString(&fine), "zelto");
        EXPECT_EQ(CreateCppStringFromNSString(nullptr), "");
        EXPECT_EQ(CreateCppStringFromNSString(&fine), "zelto");
        EXPECT_EQ(MakeNSString(core::string("caf\xc3\xa9")), "caf\xc3\xa9");
        EXPECT_EQ(MakeNSString(core::string("bad \xff byte")), "");
    }

    TEST_F(PlayerPlatformUtilitiesTest, DeferredGestureEdgesAreTheMaskedBits)
    {
        // 10 is 8 + 2, so the left and right edges are set. Each getter returns its own bit and
        // not 1, hence 2 and 8; the mode 5 below is 4 + 1 and covers the top and bottom edges.
        s_Mode = 10;
        EXPECT_EQ(ZeltoGetDeferSystemGesturesTopEdge(), 0);
        EXPECT_EQ(ZeltoGetDeferSystemGesturesLeftEdge(), 2);
        EXPECT_EQ(ZeltoGetDeferSystemGesturesBottomEdge(), 0);
        EXPECT_EQ(ZeltoGetDeferSystemGesturesRightEdge(), 8);
        s_Mode = 5;
        EXPECT_EQ(ZeltoGetDeferSystemGesturesTopEdge(), 1);
        EXPECT_EQ(ZeltoGetDeferSystemGesturesBottomEdge(), 4);
    }

    TEST_F(PlayerPlatformUtilitiesTest, TargetFrameRateBelowOneBecomesThirty)
    {
        struct Case { int target; int fps; };
        // The value 1 is the smallest that is kept; 0 and -1 both fall back to 30.
        const Case cases[] = {{-1, 30}, {0, 30}, {1, 1}, {60, 60}, {120, 120}};
        for (const Case& c : cases)
        {
            s_Target = c.target;
            EXPECT_EQ(ZeltoGetTargetFPS(), c.fps) << c.target;
        }
        // Services without any functions installed must be handled too: the frame rate takes its
        // default, and the home button is not hidden.
        SetPlayerPlatformServices(PlayerPlatformServices());
        EXPECT_EQ(ZeltoGetTargetFPS(), 30) << "no time manager: unset";
        EXPECT_FALSE(ZeltoGetHideHomeButton());
    }

    // True only for an attribute of exactly one byte holding 1. A missing attribute or file makes
    // getxattr return -1, which counts as no mark.
    bool HasNoBackupMark(const std::string& path)
    {
        char value = 0;
        return getxattr(path.c_str(), "user.zelto.NoBackup", &value, 1) == 1 && value == 1;
    }

    TEST_F(PlayerPlatformUtilitiesTest, FileFlagsExcludeFromBackupOnlyForBitsOneAndEight)
    {
        // A writable array, because mkstemp puts the generated name into it. The descriptor is
        // closed at once, as the test works through the path alone.
        char pattern[] = "/var/tmp/tavrin-flags-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        const std::string path = pattern;
        // Tries an unrelated attribute first. Some file systems refuse user attributes, and there
        // the test is skipped instead of failing for a reason outside the code; the file is
        // removed before leaving.
        if (setxattr(path.c_str(), "user.probe", "1", 1, 0) != 0)
        {
            unlink(path.c_str());
            GTEST_SKIP() << "this file system keeps no user attributes";
        }

        EXPECT_TRUE(iphone::SetFileFlags(path.c_str(), 2, 2)) << "other bits: nothing to do";
        EXPECT_FALSE(HasNoBackupMark(path));
        EXPECT_TRUE(iphone::SetFileFlags(path.c_str(), 8, 8));
        EXPECT_TRUE(HasNoBackupMark(path));
        // The mark was set through bit 8 just before, so it must survive. Only clearing bit 8
        // removes it, although setting either bit adds it.
        EXPECT_TRUE(iphone::SetFileFlags(path.c_str(), 1, 0)) << "clearing bit 1 alone does nothing";
        EXPECT_TRUE(HasNoBackupMark(path));
        EXPECT_TRUE(iphone::SetFileFlags(path.c_str(), 8, 0));
        EXPECT_FALSE(HasNoBackupMark(path)) << "clearing bit 8 includes the file again";
        EXPECT_TRUE(iphone::SetFileFlags(path.c_str(), 1, 1));
        EXPECT_TRUE(HasNoBackupMark(path));
        unlink(path.c_str());
        // The file has just been deleted, so the attribute call must fail and the function has to
        // return false instead of hiding it.
        EXPECT_FALSE(iphone::SetFileFlags(path.c_str(), 1, 1)) << "a failed attribute call is reported";
    }
}
} // namespace PlayerPlatformUtilitiesTestsFile
