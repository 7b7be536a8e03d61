/*
 * Checks the module pointers, the build texts and the module messages through their public
 * functions. The pointers are shared by the whole process, so the tests depend on each other's
 * tidiness: the first one expects that nothing is registered, and the second therefore puts null
 * back after each setter it tries.
 */
#include "Runtime/Interfaces/ModuleInterfaces.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Identifiers/ZeltoVersion.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace ModuleInterfacesTestsFile
{

TEST(ModuleInterfaces, AbsentModulesAnswerNull)
{
    EXPECT_EQ(GetIIMGUI(), nullptr);
    EXPECT_EQ(GetIPhysics(), nullptr);
    EXPECT_EQ(TextRendering::GetITextRendering(), nullptr);
    EXPECT_EQ(GetIAnimation(), nullptr);
    EXPECT_EQ(GetIApplication(), nullptr);
    EXPECT_EQ(GetICaptureScreenshot(), nullptr);
    EXPECT_EQ(GetITerrainManager(), nullptr);
    EXPECT_EQ(GetIWind(), nullptr);
    EXPECT_EQ(GetIClusterRenderer(), nullptr);
    EXPECT_EQ(GetIDSPGraph(), nullptr);
    EXPECT_EQ(GetIParticleSystem(), nullptr);
    EXPECT_EQ(GetIPhysics2D(), nullptr);
    EXPECT_EQ(GetRaycastInterface(), nullptr);
    EXPECT_EQ(GetIUmbra(), nullptr);
    EXPECT_EQ(GetIAssetBundle(), nullptr);
    EXPECT_EQ(GetIAudio(), nullptr);
    EXPECT_EQ(GetIEnlighten(), nullptr);
    EXPECT_EQ(GetIVRDevice(), nullptr);
    EXPECT_FALSE(IsRunningNativeTests());
}

TEST(ModuleInterfaces, SettersRegisterAndClear)
{
    // A made-up address is enough because the setter and getter only copy the pointer. Nothing may
    // call through it.
    IWind* wind = reinterpret_cast<IWind*>(0x1000);
    SetIWind(wind);
    EXPECT_EQ(GetIWind(), wind);
    // Clearing is part of the test and also its clean-up: a pointer left behind would fail
    // AbsentModulesAnswerNull if that ran later.
    SetIWind(nullptr);
    EXPECT_EQ(GetIWind(), nullptr);
    IEnlighten* gi = reinterpret_cast<IEnlighten*>(0x2000);
    SetIEnlighten(gi);
    EXPECT_EQ(GetIEnlighten(), gi);
    SetIEnlighten(nullptr);
    EXPECT_EQ(GetIEnlighten(), nullptr);
}

TEST(ModuleInterfaces, BuildFactsAndModuleMessages)
{
    std::string full = GetZeltoBuildFullVersion();
    // rfind with start position 0 can only match at the front, so this checks that the text begins
    // with the version.
    EXPECT_EQ(full.rfind(ZeltoVersion::kCurrentVersionText, 0), 0u);
    // The part after the version is a blank, an opening parenthesis, 12 digits and a closing
    // parenthesis: 2 + 12 + 1 = 15 characters.
    ASSERT_GE(full.size(), 15u);
    EXPECT_EQ(full.back(), ')');
    EXPECT_EQ(full.substr(full.find('(') + 1).size(), 13u) << "12 revision digits and the parenthesis";
    EXPECT_GT(std::strlen(GetZeltoBuildBranchName()), 0u);

    const MessageIdentifier* stay = MessageIdentifier::Find("OnTriggerStay");
    ASSERT_NE(stay, nullptr);
    // Options and parameter type must equal the constructor arguments in ModuleInterfaces.cpp;
    // changing a message there means changing it here.
    EXPECT_EQ(stay->GetOptions(), 9);
    EXPECT_STREQ(stay->GetParameterType(), "Collider");
    const MessageIdentifier* move = MessageIdentifier::Find("OnAnimatorMove");
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->GetParameterType(), nullptr);
    EXPECT_EQ(MessageIdentifier::Find("NoSuchMessage"), nullptr);
}
} // namespace ModuleInterfacesTestsFile
