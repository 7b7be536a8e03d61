/*
 * Checks the folder lookups and the backup mark against a fresh temporary folder per test. The
 * folder state is shared by the whole process, so the fixture resets it and points both overrides
 * into the temporary folder before each test, then clears them afterwards. Within a test the order
 * of calls matters: a folder once found is kept, so a new setting shows only after a setter has
 * made the layer forget it.
 */
#include "Platform/Foundation/HostFolders.h"
#include "Platform/Foundation/KeyboardOnScreen.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// Its own namespace: test files share translation units in unity builds.
namespace HostFoldersTestsFile
{

namespace
{
    class HostFoldersTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            char pattern[] = "/tmp/tavrin-host-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            m_Root = pattern;
            // Clears bundles and names an earlier test in this process may have left.
            foundation::ResetHostFolders();
            foundation::SetSandboxRoot(m_Root.c_str());
            // The joined string dies at the end of this statement, which is fine because the
            // setter copies it.
            foundation::SetMainBundlePath((m_Root + "/App.app").c_str());
        }
        void TearDown() override
        {
            foundation::SetSandboxRoot(nullptr);
            foundation::SetMainBundlePath(nullptr);
            // The reset does not clear the two overrides, hence the null calls before it.
            foundation::ResetHostFolders();
            std::string cmd = "rm -rf '" + m_Root + "'";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
        }
        std::string m_Root;
    };

    bool Exists(const std::string& path)
    {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }
}

TEST_F(HostFoldersTest, FoldersLieUnderTheSandboxRootAndAreNotCreated)
{
    // Stops here on null, because building a std::string from a null pointer is undefined.
    ASSERT_NE(ZeltoDocumentsDir(), nullptr);
    EXPECT_EQ(std::string(ZeltoDocumentsDir()), m_Root + "/Documents");
    EXPECT_EQ(std::string(ZeltoLibraryDir()), m_Root + "/Library");
    EXPECT_EQ(std::string(ZeltoCachesDir()), m_Root + "/Library/Caches");
    EXPECT_EQ(std::string(systeminfo::GetPersistentDataPath()), m_Root + "/Documents");
    EXPECT_FALSE(Exists(m_Root + "/Documents")) << "looking a folder up never makes it";
    // Compares the pointers, not the text: the second call must return the very same string.
    EXPECT_EQ(ZeltoDocumentsDir(), ZeltoDocumentsDir()) << "looked up once and kept";

    const char* before = ZeltoLibraryDir();
    foundation::SetSandboxRoot((m_Root + "/other").c_str());
    EXPECT_EQ(std::string(ZeltoLibraryDir()), m_Root + "/other/Library");
    EXPECT_EQ(std::string(before), m_Root + "/Library") << "a string handed out stays valid";
}

TEST_F(HostFoldersTest, RootComesFromTheEnvironmentWhenNotSet)
{
    // Copied at once, because setenv may invalidate the pointer getenv returned.
    std::string saved = std::getenv("TAVRIN_SANDBOX_DIR") ? std::getenv("TAVRIN_SANDBOX_DIR") : "";
    ASSERT_EQ(::setenv("TAVRIN_SANDBOX_DIR", (m_Root + "/env").c_str(), 1), 0);
    // Null removes the fixture's override and forgets the kept folders, so the next lookup reads
    // the variable. That lookup has to come before the variable is restored.
    foundation::SetSandboxRoot(nullptr);
    EXPECT_EQ(std::string(ZeltoCachesDir()), m_Root + "/env/Library/Caches");
    if (saved.empty())
        ::unsetenv("TAVRIN_SANDBOX_DIR");
    else
        ::setenv("TAVRIN_SANDBOX_DIR", saved.c_str(), 1);

    // Unlike null, an empty string is an override, so the environment and HOME are not consulted.
    foundation::SetSandboxRoot("");
    EXPECT_EQ(ZeltoDocumentsDir(), nullptr) << "no root, no folder";
    EXPECT_STREQ(systeminfo::GetPersistentDataPath(), "") << "never null";
}

TEST_F(HostFoldersTest, DataBundleIsTheMainBundleOrTheNamedOne)
{
    EXPECT_EQ(std::string(ZeltoDataBundleDir()), m_Root + "/App.app");

    foundation::SetMainBundlePath((m_Root + "/App.app").c_str());  // forget the kept folder
    foundation::RegisterBundle("com.example.engine", (m_Root + "/Engine.framework").c_str());
    ZeltoSetDataBundleDirWithBundleId("com.example.engine");
    EXPECT_EQ(std::string(ZeltoDataBundleDir()), m_Root + "/Engine.framework");
    // The folder is already kept, so clearing the name goes unnoticed.
    ZeltoSetDataBundleDirWithBundleId(nullptr);
    EXPECT_EQ(std::string(ZeltoDataBundleDir()), m_Root + "/Engine.framework") << "set after the first call changes nothing";

    // Forgets the engine folder; without this the missing identifier would not even be looked up.
    foundation::SetMainBundlePath((m_Root + "/App.app").c_str());
    ZeltoSetDataBundleDirWithBundleId("com.example.missing");
    EXPECT_EQ(ZeltoDataBundleDir(), nullptr);
    EXPECT_EQ(ZeltoDataBundleDir(), nullptr) << "a null result is not kept";
    // No setter is needed here, since the earlier null results kept nothing.
    foundation::RegisterBundle("com.example.missing", (m_Root + "/Late.bundle").c_str());
    EXPECT_EQ(std::string(ZeltoDataBundleDir()), m_Root + "/Late.bundle");
}

TEST_F(HostFoldersTest, NoBackupFlagIsTheExtendedAttribute)
{
    std::string file = m_Root + "/save.dat";
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Tries an unrelated attribute first, so a file system without user attributes skips the test
    // instead of failing it.
    if (::setxattr(file.c_str(), "user.probe", "x", 1, 0) != 0 && errno == ENOTSUP)
        GTEST_SKIP() << "this file system keeps no user attributes";

    ASSERT_TRUE(ZeltoUpdateNoBackupFlag(file.c_str(), 1));
    char value[4] = {};
    // The result is the value's size, so 1 means exactly one byte. The buffer is larger so that a
    // longer value would not pass.
    ASSERT_EQ(::getxattr(file.c_str(), foundation::kNoBackupAttributeName, value, sizeof(value)), 1);
    EXPECT_EQ(value[0], 1);
    EXPECT_TRUE(ZeltoUpdateNoBackupFlag(file.c_str(), 0));
    EXPECT_LT(::getxattr(file.c_str(), foundation::kNoBackupAttributeName, value, sizeof(value)), 0);
    EXPECT_FALSE(ZeltoUpdateNoBackupFlag(file.c_str(), 0)) << "nothing to remove: the call fails";
    EXPECT_FALSE(ZeltoUpdateNoBackupFlag((m_Root + "/missing").c_str(), 1));
    // A null path is turned away before any system call.
    EXPECT_FALSE(ZeltoUpdateNoBackupFlag(nullptr, 1));
    KeyboardOnScreen::Hide();
}
} // namespace HostFoldersTestsFile
