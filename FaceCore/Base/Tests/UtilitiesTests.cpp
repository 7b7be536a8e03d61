#include "FaceCore/Base/Utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace UtilitiesTestsFile
{

namespace
{
    // Restores the bundle settings a test changes.
    class BundleScope
    {
    public:
        BundleScope()
            : m_Data(Utilities::dataBundle())
        {
            if (const char* env = std::getenv(Utilities::kBundleEnvironmentVariable))
            {
                m_HadEnvironment = true;
                m_Environment = env;
            }
        }
        ~BundleScope()
        {
            Utilities::setDataBundle(m_Data);
            if (m_HadEnvironment)
                ::setenv(Utilities::kBundleEnvironmentVariable, m_Environment.c_str(), 1);
            else
                ::unsetenv(Utilities::kBundleEnvironmentVariable);
        }

    private:
        std::string m_Data;
        bool m_HadEnvironment = false;
        std::string m_Environment;
    };
}

TEST(Utilities, AppendPathComponentJoinsWithOneSeparator)
{
    EXPECT_EQ(AppendPathComponent("/a/b", "c/d.cfg"), "/a/b/c/d.cfg");
    EXPECT_EQ(AppendPathComponent("/a/b/", "/c/"), "/a/b/c");
    EXPECT_EQ(AppendPathComponent("/a/b", ""), "/a/b");
    EXPECT_EQ(AppendPathComponent("/", "x"), "/x");
    EXPECT_EQ(AppendPathComponent("", "x/y"), "x/y");
    EXPECT_EQ(AppendPathComponent("/a", "cfg/"), "/a/cfg");
}

TEST(Utilities, BundleComesFromSetterThenEnvironmentThenExecutableFolder)
{
    BundleScope scope;
    ::unsetenv(Utilities::kBundleEnvironmentVariable);
    Utilities::setDataBundle("");
    const std::string executableFolder = Utilities::mainBundlePath();
    ASSERT_FALSE(executableFolder.empty());
    EXPECT_EQ(Utilities::appendPath("Data/x", ""), executableFolder + "/Data/x");

    ::setenv(Utilities::kBundleEnvironmentVariable, "/opt/app", 1);
    EXPECT_EQ(Utilities::mainBundlePath(), "/opt/app");
    EXPECT_EQ(Utilities::appendPath("cfg/t.cfg", Utilities::dataBundle()), "/opt/app/cfg/t.cfg");
    EXPECT_EQ(Utilities::bundlePath("Frameworks"), "/opt/app/Frameworks");

    Utilities::setDataBundle("/srv/data");
    EXPECT_EQ(Utilities::appendPath("cfg/t.cfg", Utilities::dataBundle()), "/srv/data/cfg/t.cfg");
    // The main bundle is not affected by the data bundle.
    EXPECT_EQ(Utilities::bundlePath("x"), "/opt/app/x");
}

TEST(Utilities, DocumentsPathIsUnderHome)
{
    const std::string path = Utilities::documentsPath("notes.txt");
    EXPECT_NE(path.find("Documents/notes.txt"), std::string::npos);
}

TEST(Utilities, AlertIsOneLineOnStandardError)
{
    ::testing::internal::CaptureStderr();
    Utilities::iOSAlert("Title", "message text");
    Utilities::MacAlert("Other", "ignored");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Title: message text\n");
}
} // namespace UtilitiesTestsFile
