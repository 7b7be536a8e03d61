/*
 * Supplies the default values of the player settings, repairs loaded ones and publishes two of
 * them, the stack-trace types and the colour space, to engine-wide state. Construction and Reset
 * only fill fields; nothing outside the object changes until AwakeFromLoad runs. AwakeFromLoad
 * also records the object in s_ColorSpaceOwner, which MainThreadCleanup reads to decide whether
 * the published colour space is its own to withdraw. CheckConsistency forces a few fields into
 * range and shares the table repair with AwakeFromLoad. The rest of the engine reaches the live
 * object through the manager context, by the two accessors at the end.
 */
#include "Runtime/Misc/PlayerSettings.h"

#include "Runtime/2D/Common/Sprite.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/NameConversion/AllowNameConversions.h"
#include "Runtime/Scripting/ScriptingInvokers.h"
#include "Runtime/Shaders/ActiveColorSpace.h"

#include <algorithm>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(PlayerSettings)
ZELTO_REGISTER_CLASS(PlayerSettings, "PlayerSettings", "", 129,
                     kTypeHasInitializeClass | kTypeHasPostInitializeClass | kTypeHasCleanupClass)

const char* const AspectRatios::kNames[AspectRatios::kCount] = { "Others", "4:3", "5:4", "16:10", "16:9" };

namespace
{
    // The settings whose colour space GetActiveColorSpace answers, so that
    // destroying them (after the manager left its slot) takes it back.
    const PlayerSettings* s_ColorSpaceOwner = nullptr;
}

// --- splash record ----------------------------------------------------------------

PlayerSettingsSplashScreen::PlayerSettingsSplashScreen(PlayerSettings& owner)
    : m_Owner(&owner)
    , m_SplashScreenLogos(kMemManager)
{
    // The scalar fields get their values here, not in the initializer list, so a new field needs a
    // line in Reset as well.
    Reset();
}

// Runs twice while a PlayerSettings is built: once from this record's own constructor and again
// from PlayerSettings::Reset. It therefore has to be repeatable, and it leaves m_Owner alone
// because the link to the enclosing settings lasts as long as the record.
void PlayerSettingsSplashScreen::Reset()
{
    m_SplashScreenBackgroundColor = kDefaultBackgroundColor;
    m_ShowZeltoSplashScreen = true;
    m_ShowZeltoSplashLogo = true;
    m_SplashScreenOverlayOpacity = 1.0f;
    m_SplashScreenAnimation = 1;
    m_SplashScreenLogoStyle = 1;
    m_SplashScreenDrawMode = 0;
    m_SplashScreenBackgroundAnimationZoom = 1.0f;
    m_SplashScreenLogoAnimationZoom = 1.0f;
    m_SplashScreenBackgroundLandscapeAspect = 1.0f;
    m_SplashScreenBackgroundPortraitAspect = 1.0f;
    // Origin 0,0 and size 1,1 cover the whole image, so nothing is cropped by default.
    m_SplashScreenBackgroundLandscapeUvs = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    m_SplashScreenBackgroundPortraitUvs = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    m_SplashScreenLogos.clear();
    m_SplashScreenBackgroundLandscape = PPtr<Texture2D>();
    m_SplashScreenBackgroundPortrait = PPtr<Texture2D>();
    m_VirtualRealitySplashScreen = PPtr<Texture2D>();
}

// --- PlayerSettings ---------------------------------------------------------------

PlayerSettings::PlayerSettings(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode)
    , m_StackTraceTypes(kMemManager)
    , preloadedAssets(kMemManager)
    , m_ColorGamuts(kMemManager)
    , m_SplashScreen(*this)
    , m_MobileMTRenderingBaked(false)
{
    // Construction leaves strings empty, the GUID zero, references null and
    // arrays empty; Reset gives every other default.
    Reset();
    // These four must follow Reset, which has just filled them: a full stack-trace table, one
    // gamut entry, "1.0" and a store category. A newly built object thus differs from one on which
    // Reset was called later. Its table has no entries until data is loaded or
    // RepairStackTraceTypes fills it, so don't index it before then.
    m_StackTraceTypes.clear();
    m_ColorGamuts.clear();
    bundleVersion.clear();
    m_MacAppStoreCategory.clear();
}

// Each row gives a former property name and then the current one, so data saved with
// "iPhoneBundleVersion" still fills bundleVersion. When a serialized field is renamed, add a row
// here, or values stored under the former name are no longer matched to it.
void PlayerSettings::InitializeClass()
{
    RegisterAllowNameConversion("PlayerSettings", "defaultWebScreenWidth", "defaultScreenWidthWeb");
    RegisterAllowNameConversion("PlayerSettings", "defaultWebScreenHeight", "defaultScreenHeightWeb");
    RegisterAllowNameConversion("PlayerSettings", "iPhoneBundleVersion", "bundleVersion");
    RegisterAllowNameConversion("PlayerSettings", "enableHWStatistics", "submitAnalytics");
    RegisterAllowNameConversion("PlayerSettings", "preloadShaders", "keepLoadedShadersAlive");
    RegisterAllowNameConversion("PlayerSettings", "Override IPod Music", "muteOtherAudioSources");
    RegisterAllowNameConversion("PlayerSettings", "singlePassStereoRendering", "m_StereoRenderingPath");
}

// Restores defaults in the object only: the colour space and stack-trace types already published
// stay in force until the next AwakeFromLoad. m_AbsoluteURL and m_MobileMTRenderingBaked are not
// touched, so they keep their values across a Reset.
void PlayerSettings::Reset()
{
    Super::Reset();
    productGUID = ZeltoGUID();
    m_AndroidProfiler = false;
    m_AndroidFilterTouchesWhenObscured = false;
    m_AndroidEnableSustainedPerformanceMode = false;
    defaultScreenOrientation = kAutoRotation;
    targetDevice = 2;
    m_UseOnDemandResources = false;
    accelerometerFrequency = 60;
    companyName.clear();
    productName.clear();
    defaultCursor = PPtr<Texture2D>();
    cursorHotspot = Vector2f(0.0f, 0.0f);
    m_SplashScreen.Reset();
    m_HolographicTrackingLossScreen = PPtr<Texture2D>();
    defaultScreenWidth = 1024;
    defaultScreenHeight = 768;
    m_DefaultScreenWidthWeb = 960;
    m_DefaultScreenHeightWeb = 600;
    m_StereoRenderingPath = 0;
    m_ActiveColorSpace = kGammaColorSpace;
    m_MTRendering = true;
    // Emptied first because the resize gives the script-only value just to entries it adds;
    // without the clear, entries already in the table would survive the reset.
    m_StackTraceTypes.clear();
    m_StackTraceTypes.resize_initialized(size_t(kStackTraceTypeCount), int32_t(kStackTraceLogTypeScriptOnly),
                                         dynamic_array_detail::kGrowExact);
    iosShowActivityIndicatorOnLoading = -1;
    m_AndroidShowActivityIndicatorOnLoading = -1;
    iosUseCustomAppBackgroundBehavior = false;
    iosAllowHTTPDownload = true;
    allowedAutorotateToPortrait = true;
    allowedAutorotateToPortraitUpsideDown = true;
    allowedAutorotateToLandscapeRight = true;
    allowedAutorotateToLandscapeLeft = true;
    useOSAutorotation = true;
    use32BitDisplayBuffer = true;
    preserveFramebufferAlpha = false;
    disableDepthAndStencilBuffers = false;
    m_AndroidStartInFullscreen = true;
    m_AndroidRenderOutsideSafeArea = true;
    m_AndroidUseSwappy = false;
    m_AndroidBlitType = 0;
    m_DefaultIsNativeResolution = true;
    m_MacRetinaSupport = true;
    runInBackground = false;
    m_CaptureSingleScreen = false;
    muteOtherAudioSources = false;
    prepareIOSForRecording = false;
    forceIOSSpeakersWhenRecording = false;
    deferSystemGesturesMode = 0;
    hideHomeButton = false;
    submitAnalytics = true;
    usePlayerLog = true;
    m_BakeCollisionMeshes = false;
    m_ForceSingleInstance = false;
    m_UseFlipModelSwapchain = true;
    m_ResizableWindow = false;
    m_UseMacAppStoreValidation = false;
    m_MacAppStoreCategory = "public.app-category.games";
    m_GpuSkinning = false;
    m_XboxPIXTextureCapture = false;
    m_XboxEnableAvatar = false;
    m_XboxEnableKinect = false;
    m_XboxEnableKinectAutoTracking = false;
    m_XboxEnableFitness = false;
    m_VisibleInBackground = true;
    m_AllowFullscreenSwitch = true;
    m_FullscreenMode = 1;
    m_XboxSpeechDB = 0;
    m_XboxEnableHeadOrientation = false;
    m_XboxEnableGuest = false;
    m_XboxEnablePIXSampling = false;
    metalFramebufferOnly = false;
    m_XboxOneResolution = 0;
    m_XboxOneSResolution = 0;
    m_XboxOneXResolution = 3;
    m_XboxOneMonoLoggingLevel = 0;
    m_XboxOneLoggingLevel = 1;
    m_XboxOneDisableEsram = false;
    m_XboxOneEnableTypeOptimization = false;
    xboxOnePresentImmediateThreshold = 0;
    m_SwitchQueueCommandMemory = 1048576;
    m_SwitchQueueControlMemory = 16384;
    m_SwitchQueueComputeMemory = 262144;
    m_SwitchNVNShaderPoolsGranularity = 33554432;
    m_SwitchNVNDefaultPoolsGranularity = 16777216;
    m_SwitchNVNOtherPoolsGranularity = 16777216;
    m_StadiaPresentMode = 0;
    m_StadiaTargetFramerate = 0;
    vulkanNumSwapchainBuffers = 3;
    m_VulkanEnableSetSRGBWrite = false;
    m_SupportedAspectRatios = AspectRatios();
    bundleVersion = "1.0";
    preloadedAssets.clear();
    m_MetroInputSource = 0;
    m_WsaTransparentSwapchain = false;
    m_HolographicPauseOnTrackingLoss = true;
    m_XboxOneDisableKinectGpuReservation = true;
    m_XboxOneEnable7thCore = true;
    m_VRSettings = VRSettings();
    m_IsWsaHolographicRemotingEnabled = false;
    enableFrameTimingStats = false;
    m_UseHDRDisplay = false;
    m_D3DHDRBitDepth = 0;
    // Clearing before the push keeps the list at exactly one entry however often Reset runs.
    m_ColorGamuts.clear();
    m_ColorGamuts.push_back(0);
    targetPixelDensity = 0;
    resolutionScalingMode = 0;
    m_AndroidSupportedAspectRatio = 1;
    m_AndroidMaxAspectRatio = 2.1f;
    m_CloudProjectId.clear();
    framebufferDepthMemorylessMode = 0;
    m_ProjectName.clear();
    m_OrganizationId.clear();
    m_CloudEnabled = false;
    enableNativePlatformBackendsForNewInputSystem = false;
    disableOldInputManagerSupport = false;
    m_LegacyClampBlendShapeWeights = false;
}

// Judges the table by its length alone; the values in it are not checked. A short table keeps its
// entries and gains script-only ones at the end, while a long one loses its tail. The result tells
// AwakeFromLoad whether to warn; CheckConsistency ignores it.
bool PlayerSettings::RepairStackTraceTypes()
{
    if (m_StackTraceTypes.size() == size_t(kStackTraceTypeCount))
        return false;
    m_StackTraceTypes.resize_initialized(size_t(kStackTraceTypeCount), int32_t(kStackTraceLogTypeScriptOnly),
                                         dynamic_array_detail::kGrowExact);
    return true;
}

void PlayerSettings::CheckConsistency()
{
    Super::CheckConsistency();
    // Folds any stored number into the two valid spaces: -1 and 0 become gamma, 1 and 7 become
    // linear.
    m_ActiveColorSpace = m_ActiveColorSpace < 1 ? int32_t(kGammaColorSpace) : int32_t(kLinearColorSpace);
    // Reset's default of 0 lies below this range, so a check made straight after Reset turns it
    // into 30.
    targetPixelDensity = std::clamp(targetPixelDensity, int32_t(30), int32_t(1000));
    RepairStackTraceTypes();
    // The value is unsigned, so only the upper bound needs enforcing: 250 becomes 100 and 0 stays.
    xboxOnePresentImmediateThreshold = std::min(xboxOnePresentImmediateThreshold, 100u);
    // Leaves just two possible results: 0 or 1 becomes 2, and 8 becomes 3.
    vulkanNumSwapchainBuffers = std::clamp(vulkanNumSwapchainBuffers, 2u, 3u);
}

void PlayerSettings::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // The table is indexed by log type just below: a damaged file's short
    // (or long) table is repaired first, never read past its end.
    if (RepairStackTraceTypes())
        WarningStringMsg("The player settings' stack-trace table did not hold %d entries; it was repaired (missing "
                         "entries are script-only).", kStackTraceTypeCount);
    // The default cursor needs the cursor service of the legacy input
    // manager, which this build does not have.
    for (int logType = 0; logType < kStackTraceTypeCount; ++logType)
        SetStackTraceLogType(LogType(logType), StackTraceLogType(m_StackTraceTypes[size_t(logType)]));
    // Repeats the mapping from CheckConsistency, so what is published is gamma or linear even if
    // that check has not run on this object. The field itself is not rewritten here.
    SetActiveColorSpace(m_ActiveColorSpace < 1 ? int32_t(kGammaColorSpace) : int32_t(kLinearColorSpace));
    // The latest object to awake takes ownership, replacing any earlier one.
    s_ColorSpaceOwner = this;
}

void PlayerSettings::MainThreadCleanup()
{
    // If settings A awoke and then B did, destroying A must leave B's colour space active; only
    // B's own cleanup returns it to uninitialized. Clearing the pointer also keeps it from
    // dangling once this object is gone.
    if (s_ColorSpaceOwner == this)
    {
        s_ColorSpaceOwner = nullptr;
        SetActiveColorSpace(kUninitializedColorSpace);
    }
    Super::MainThreadCleanup();
}

// Expects one concrete orientation. kAutoRotation, the default of defaultScreenOrientation, is not
// among the cases, so passing it logs the error and answers false.
bool PlayerSettings::GetAutoRotationAllowed(int32_t orientation) const
{
    switch (orientation)
    {
        case kPortrait: return allowedAutorotateToPortrait;
        case kPortraitUpsideDown: return allowedAutorotateToPortraitUpsideDown;
        case kLandscapeRight: return allowedAutorotateToLandscapeRight;
        case kLandscapeLeft: return allowedAutorotateToLandscapeLeft;
        default:
            ErrorString("orientation out of range");
            return false;
    }
}

// The address is stored even when no script manager exists yet, so an early call is kept but
// raises no script event. There is no comparison with the previous value: setting the same address
// twice notifies scripts twice.
void PlayerSettings::SetAbsoluteURL(const core::string& url)
{
    m_AbsoluteURL = url;
    if (GetMonoManagerPtr() == nullptr)
        return;
    // The caller's reference may point at a string that script handlers cause to change,
    // m_AbsoluteURL included; a local copy keeps the argument stable for the whole call.
    const core::string copy(url);
    Scripting::ZeltoEngine::ApplicationProxy::InvokeDeepLinkActivated(copy, nullptr);
}

// For callers that know the settings are registered, since a reference cannot express their
// absence. The cast is unchecked, so the slot must hold a PlayerSettings and nothing else.
PlayerSettings& GetPlayerSettings()
{
    return *static_cast<PlayerSettings*>(GetManagerFromContext(ManagerContext::kPlayerSettings));
}

// The form for start-up and shutdown code, where the slot may be empty: test the result before
// using it.
PlayerSettings* GetPlayerSettingsPtr()
{
    return static_cast<PlayerSettings*>(GetManagerPtrFromContext(ManagerContext::kPlayerSettings));
}
