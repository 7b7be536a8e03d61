/*
 * Holds the process-wide module pointers and answers the core's questions about which modules
 * exist. Getters with a variable behind them return what the matching setter last stored, and the
 * rest return a constant null. The file also defines the script messages that belong to optional
 * modules, so they can be found by name even when the module is absent, and builds the version
 * text.
 */
#include "Runtime/Interfaces/ModuleInterfaces.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Identifiers/ZeltoVersion.h"
#include <cstdio>

#ifndef TAVRIN_SOURCE_REVISION
// Used when the build passes no revision of its own; it has the 12 digits the version text prints,
// so the text keeps its shape.
#define TAVRIN_SOURCE_REVISION "000000000000"
#endif

namespace
{
    // Only these modules ever register themselves in this system.
    IWind* g_Wind = nullptr;
    IPhysics* g_Physics = nullptr;
    IXRPreInit* g_XRPreInit = nullptr;
    IEnlighten* g_Enlighten = nullptr;
    INetwork* g_Network = nullptr;

    // Messages of the optional modules.
    MessageIdentifier kOnTriggerEnter("OnTriggerEnter", 1, "Collider");
    MessageIdentifier kOnTriggerExit("OnTriggerExit", 1, "Collider");
    MessageIdentifier kOnTriggerStay("OnTriggerStay", 9, "Collider");
    MessageIdentifier kOnCollisionEnter("OnCollisionEnter", 9, "Collision");
    MessageIdentifier kOnCollisionExit("OnCollisionExit", 9, "Collision");
    MessageIdentifier kOnCollisionStay("OnCollisionStay", 9, "Collision");
    MessageIdentifier kOnJointBreak("OnJointBreak", 1, "float");
    MessageIdentifier kOnDidVelocityChange("OnDidVelocityChange", 12, "Vector3f");
    // No parameter type is given here, so GetParameterType answers null for this message rather
    // than an empty text.
    MessageIdentifier kOnAnimatorMove("OnAnimatorMove", 13);
    MessageIdentifier kOnAnimatorMoveBuiltin("OnAnimatorMoveBuiltin", 0, "RootMotionData");
    MessageIdentifier kOnAnimatorIK("OnAnimatorIK", 13, "int");
    MessageIdentifier kOnParticleCollision("OnParticleCollision", 1, "GameObject");
    MessageIdentifier kOnParticleTrigger("OnParticleTrigger", 1);
    MessageIdentifier kOnParticleSystemStopped("OnParticleSystemStopped", 1);
    MessageIdentifier kOnParticleUpdateJobScheduled("OnParticleUpdateJobScheduled", 1);
}

IIMGUI* GetIIMGUI() { return nullptr; }
IPhysics* GetIPhysics() { return g_Physics; }
// Stores the pointer only. The previous module is neither told nor deleted, so a module must
// outlive its registration and pass null before it goes away.
void SetIPhysics(IPhysics* module) { g_Physics = module; }
ITextRendering* TextRendering::GetITextRendering() { return nullptr; }
IAnimation* GetIAnimation() { return nullptr; }
IApplication* GetIApplication() { return nullptr; }
ICaptureScreenshot* GetICaptureScreenshot() { return nullptr; }
ITerrainManager* GetITerrainManager() { return nullptr; }
IWind* GetIWind() { return g_Wind; }
void SetIWind(IWind* module) { g_Wind = module; }
IClusterRenderer* GetIClusterRenderer() { return nullptr; }
IDSPGraph* GetIDSPGraph() { return nullptr; }
IParticleSystem* GetIParticleSystem() { return nullptr; }
IPhysics2D* GetIPhysics2D() { return nullptr; }
IRaycast* GetRaycastInterface() { return nullptr; }
IUmbra* GetIUmbra() { return nullptr; }
void SetIXRPreInit(IXRPreInit* module) { g_XRPreInit = module; }
IAssetBundle* GetIAssetBundle() { return nullptr; }
IAudio* GetIAudio() { return nullptr; }
IEnlighten* GetIEnlighten() { return g_Enlighten; }
void SetIEnlighten(IEnlighten* module) { g_Enlighten = module; }
void SetINetwork(INetwork* module) { g_Network = module; }
IVRDevice* GetIVRDevice() { return nullptr; }

// Constant, so it answers false in a test run as well.
bool IsRunningNativeTests() { return false; }
const char* GetZeltoBuildBranchName() { return "main"; }
const char* GetZeltoBuildFullVersion()
{
    // The caller gets a pointer to this static buffer and must not free it. Later calls return the
    // same text without formatting it again.
    static char s_Text[64];
    static bool s_Made = false;
    if (!s_Made)
    {
        // The precision in %.12s cuts a longer revision to its first 12 characters, and snprintf
        // cuts the whole text to 63 characters plus the terminator.
        std::snprintf(s_Text, sizeof(s_Text), "%s (%.12s)", ZeltoVersion::kCurrentVersionText, TAVRIN_SOURCE_REVISION);
        s_Made = true;
    }
    return s_Text;
}
