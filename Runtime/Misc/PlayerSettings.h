#pragma once
// PlayerSettings: the global game manager of manager-context slot 0 that
// carries the build-time options of the player (start-up orientation and the
// orientations the device may rotate to, colour space and gamuts, the host's
// frame-buffer options, input switches, cursor, stack-trace modes per log
// type, the splash record) and many options of other platforms that are
// stored and carried but read by nothing here. Loaded with the other global
// managers from "globalgamemanagers"; one stored record (version 20) that
// every transfer kind visits in the same order.
//
// Consistency: CheckConsistency clamps the colour space, the target pixel
// density, the stack-trace table (exactly six entries), and two unsigned
// counts. Awakening after a load repairs the stack-trace table too (with a
// warning), since it is indexed by log type there; the other values keep
// their stored meaning (a pixel density of 0 means "do not scale").
//
// Ownership: the object registry owns the manager, which the manager
// context lists in slot 0; the splash record is a member. Threads: main
// thread only.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Identifiers/GUID.h"
#include "Runtime/Misc/PlayerSettingsSplashScreen.h"
#include "Runtime/Misc/SettingsSerialize.h"
#include "Runtime/Serialize/SerializationMetaFlags.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/ValueTypes/Vector2.h"

#include <cstdint>
#include <type_traits>

class Texture2D;

// The aspect ratios a standalone build may offer. In memory "Others" comes
// first; the stored order puts it last.
struct AspectRatios
{
    enum { kOthers = 0, k4by3, k5by4, k16by10, k16by9, kCount };
    // Entry 0 is "Others", entries 1 to 4 the ratios.
    static const char* const kNames[kCount];
    bool ratios[kCount] = { true, true, true, true, true };

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(ratios[k4by3], kNames[k4by3]);
        transfer.Transfer(ratios[k5by4], kNames[k5by4]);
        transfer.Transfer(ratios[k16by10], kNames[k16by10]);
        transfer.Transfer(ratios[k16by9], kNames[k16by9]);
        transfer.Transfer(ratios[kOthers], kNames[kOthers]);
        transfer.Align();
    }
    static const char* GetTypeString() { return "AspectRatios"; }
};

// Options of head-mounted devices: stored and carried only.
struct VRSettings
{
    struct DeviceNone
    {
        template<class TransferFunction> void Transfer(TransferFunction&) {}
        static const char* GetTypeString() { return "DeviceNone"; }
    };
    struct Cardboard
    {
        int32_t depthFormat = 0;
        bool enableTransitionView = false;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(depthFormat, "depthFormat");
            transfer.Align();
            transfer.Transfer(enableTransitionView, "enableTransitionView");
        }
        static const char* GetTypeString() { return "Google"; }
    };
    struct Daydream
    {
        int32_t depthFormat = 0;
        bool useSustainedPerformanceMode = false;
        bool enableVideoLayer = false;
        bool useProtectedVideoMemory = false;
        int32_t minimumSupportedHeadTracking = 0;
        int32_t maximumSupportedHeadTracking = 1;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(depthFormat, "depthFormat");
            transfer.Transfer(useSustainedPerformanceMode, "useSustainedPerformanceMode");
            transfer.Transfer(enableVideoLayer, "enableVideoLayer");
            transfer.Transfer(useProtectedVideoMemory, "useProtectedVideoMemory");
            transfer.Align();
            transfer.Transfer(minimumSupportedHeadTracking, "minimumSupportedHeadTracking");
            transfer.Transfer(maximumSupportedHeadTracking, "maximumSupportedHeadTracking");
        }
        static const char* GetTypeString() { return "Google"; }
    };
    struct HoloLens
    {
        int32_t depthFormat = 1;
        bool depthBufferSharingEnabled = true;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(depthFormat, "depthFormat");
            transfer.Transfer(depthBufferSharingEnabled, "depthBufferSharingEnabled");
        }
        static const char* GetTypeString() { return "HoloLens"; }
    };
    struct Lumin
    {
        int32_t depthFormat = 0;
        int32_t frameTiming = 2;
        bool enableGLCache = false;
        uint32_t glCacheMaxBlobSize = 524288;
        uint32_t glCacheMaxFileSize = 8388608;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(depthFormat, "depthFormat");
            transfer.Transfer(frameTiming, "frameTiming");
            transfer.Transfer(enableGLCache, "enableGLCache");
            transfer.Align();
            transfer.Transfer(glCacheMaxBlobSize, "glCacheMaxBlobSize");
            transfer.Transfer(glCacheMaxFileSize, "glCacheMaxFileSize");
            transfer.Align();
        }
        static const char* GetTypeString() { return "Lumin"; }
    };
    struct Oculus
    {
        bool sharedDepthBuffer = true;
        bool dashSupport = true;
        bool lowOverheadMode = false;
        bool protectedContext = false;
        bool v2Signing = true;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(sharedDepthBuffer, "sharedDepthBuffer");
            transfer.Transfer(dashSupport, "dashSupport");
            transfer.Transfer(lowOverheadMode, "lowOverheadMode");
            transfer.Transfer(protectedContext, "protectedContext");
            transfer.Transfer(v2Signing, "v2Signing");
            transfer.Align();
        }
        static const char* GetTypeString() { return "Oculus"; }
    };

    DeviceNone none;
    Cardboard cardboard;
    Daydream daydream;
    HoloLens hololens;
    Lumin lumin;
    Oculus oculus;
    bool enable360StereoCapture = false;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(none, "none");
        transfer.Align();
        transfer.Transfer(cardboard, "cardboard");
        transfer.Align();
        transfer.Transfer(daydream, "daydream");
        transfer.Align();
        transfer.Transfer(hololens, "hololens");
        transfer.Align();
        transfer.Transfer(lumin, "lumin");
        transfer.Align();
        transfer.Transfer(oculus, "oculus");
        transfer.Align();
        transfer.Transfer(enable360StereoCapture, "enable360StereoCapture");
        transfer.Align();
    }
    static const char* GetTypeString() { return "VRSettings"; }
};

class PlayerSettings : public GlobalGameManager
{
    ZELTO_DECLARE_OBJECT(PlayerSettings, GlobalGameManager)
public:
    // "defaultScreenOrientation" values (the four concrete ones also index
    // the allowed-autorotation flags).
    enum DefaultScreenOrientation : int32_t
    {
        kPortrait = 0,
        kPortraitUpsideDown = 1,
        kLandscapeRight = 2,
        kLandscapeLeft = 3,
        kAutoRotation = 4,
    };
    enum ColorSpaceSetting : int32_t { kGammaColorSpace = 0, kLinearColorSpace = 1 };
    // One stack-trace mode per log type.
    static constexpr int kStackTraceTypeCount = 6;
    static constexpr int kVersion = 20;

    PlayerSettings(MemLabelId label, ObjectCreationMode mode);
    ~PlayerSettings() override { ThreadedCleanup(); }

    // Registers the former names of renamed fields for the safe reader.
    static void InitializeClass();
    static void PostInitializeClass() {}
    static void CleanupClass() {}

    void Reset() override;
    void SmartReset() override {}
    void CheckConsistency() override;
    // Repairs a stack-trace table that is not six entries long (with a
    // warning), applies the stack-trace mode of each log type and publishes
    // the colour space (values below 1 gamma, others linear).
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void MainThreadCleanup() override;

    int32_t GetColorSpace() const { return m_ActiveColorSpace; }
    // Orientation 0-3 (portrait, upside down, landscape right, landscape
    // left); anything else logs "orientation out of range" and is false.
    bool GetAutoRotationAllowed(int32_t orientation) const;
    // Stores the URL; once the script manager exists script code's
    // deep-link event is raised with it (an exception there is logged).
    void SetAbsoluteURL(const core::string& url);
    const core::string& GetAbsoluteURL() const { return m_AbsoluteURL; }

    PlayerSettingsSplashScreen& GetSplashScreen() { return m_SplashScreen; }
    const PlayerSettingsSplashScreen& GetSplashScreen() const { return m_SplashScreen; }
    bool GetMobileMTRenderingBaked() const { return m_MobileMTRenderingBaked; }

    // The options read at run time (plain values of the stored fields).
    ZeltoGUID productGUID;
    int32_t defaultScreenOrientation;
    int32_t targetDevice;
    int32_t accelerometerFrequency;
    core::string companyName;
    core::string productName;
    PPtr<Texture2D> defaultCursor;
    Vector2f cursorHotspot;
    int32_t defaultScreenWidth;
    int32_t defaultScreenHeight;
    int32_t m_ActiveColorSpace;
    bool m_MTRendering;
    dynamic_array<int32_t> m_StackTraceTypes;
    int32_t iosShowActivityIndicatorOnLoading;
    bool iosUseCustomAppBackgroundBehavior;
    bool iosAllowHTTPDownload;
    bool allowedAutorotateToPortrait;
    bool allowedAutorotateToPortraitUpsideDown;
    bool allowedAutorotateToLandscapeRight;
    bool allowedAutorotateToLandscapeLeft;
    bool useOSAutorotation;
    bool use32BitDisplayBuffer;
    bool preserveFramebufferAlpha;
    bool disableDepthAndStencilBuffers;
    bool runInBackground;
    bool muteOtherAudioSources;
    bool prepareIOSForRecording;
    bool forceIOSSpeakersWhenRecording;
    int32_t deferSystemGesturesMode;
    bool hideHomeButton;
    bool submitAnalytics;
    bool usePlayerLog;
    bool metalFramebufferOnly;
    uint32_t xboxOnePresentImmediateThreshold;
    uint32_t vulkanNumSwapchainBuffers;
    core::string bundleVersion;
    dynamic_array<PPtr<Object> > preloadedAssets;
    bool enableFrameTimingStats;
    dynamic_array<int32_t> m_ColorGamuts;
    int32_t targetPixelDensity;
    int32_t resolutionScalingMode;
    int32_t framebufferDepthMemorylessMode;
    bool enableNativePlatformBackendsForNewInputSystem;
    bool disableOldInputManagerSupport;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    void ThreadedCleanup() {}
    // Exactly six stack-trace entries; true when the table was changed.
    bool RepairStackTraceTypes();

    // Stored and carried only, in stored order.
    bool m_AndroidProfiler;
    bool m_AndroidFilterTouchesWhenObscured;
    bool m_AndroidEnableSustainedPerformanceMode;
    bool m_UseOnDemandResources;
    PPtr<Texture2D> m_HolographicTrackingLossScreen;
    int32_t m_DefaultScreenWidthWeb;
    int32_t m_DefaultScreenHeightWeb;
    int32_t m_StereoRenderingPath;
    int32_t m_AndroidShowActivityIndicatorOnLoading;
    bool m_AndroidStartInFullscreen;
    bool m_AndroidRenderOutsideSafeArea;
    bool m_AndroidUseSwappy;
    int32_t m_AndroidBlitType;
    bool m_DefaultIsNativeResolution;
    bool m_MacRetinaSupport;
    bool m_CaptureSingleScreen;
    bool m_BakeCollisionMeshes;
    bool m_ForceSingleInstance;
    bool m_UseFlipModelSwapchain;
    bool m_ResizableWindow;
    bool m_UseMacAppStoreValidation;
    core::string m_MacAppStoreCategory;
    bool m_GpuSkinning;
    bool m_XboxPIXTextureCapture;
    bool m_XboxEnableAvatar;
    bool m_XboxEnableKinect;
    bool m_XboxEnableKinectAutoTracking;
    bool m_XboxEnableFitness;
    bool m_VisibleInBackground;
    bool m_AllowFullscreenSwitch;
    int32_t m_FullscreenMode;
    uint32_t m_XboxSpeechDB;
    bool m_XboxEnableHeadOrientation;
    bool m_XboxEnableGuest;
    bool m_XboxEnablePIXSampling;
    int32_t m_XboxOneResolution;
    int32_t m_XboxOneSResolution;
    int32_t m_XboxOneXResolution;
    int32_t m_XboxOneMonoLoggingLevel;
    int32_t m_XboxOneLoggingLevel;
    bool m_XboxOneDisableEsram;
    bool m_XboxOneEnableTypeOptimization;
    int32_t m_SwitchQueueCommandMemory;
    int32_t m_SwitchQueueControlMemory;
    int32_t m_SwitchQueueComputeMemory;
    int32_t m_SwitchNVNShaderPoolsGranularity;
    int32_t m_SwitchNVNDefaultPoolsGranularity;
    int32_t m_SwitchNVNOtherPoolsGranularity;
    int32_t m_StadiaPresentMode;
    int32_t m_StadiaTargetFramerate;
    bool m_VulkanEnableSetSRGBWrite;
    AspectRatios m_SupportedAspectRatios;
    int32_t m_MetroInputSource;
    bool m_WsaTransparentSwapchain;
    bool m_HolographicPauseOnTrackingLoss;
    bool m_XboxOneDisableKinectGpuReservation;
    bool m_XboxOneEnable7thCore;
    VRSettings m_VRSettings;
    bool m_IsWsaHolographicRemotingEnabled;
    bool m_UseHDRDisplay;
    int32_t m_D3DHDRBitDepth;
    int32_t m_AndroidSupportedAspectRatio;
    float m_AndroidMaxAspectRatio;
    core::string m_CloudProjectId;
    core::string m_ProjectName;
    core::string m_OrganizationId;
    bool m_CloudEnabled;
    bool m_LegacyClampBlendShapeWeights;

    PlayerSettingsSplashScreen m_SplashScreen;
    // Not stored: set by SetAbsoluteURL, and the byte after "m_MTRendering"
    // that older writers used (read, never written).
    core::string m_AbsoluteURL;
    bool m_MobileMTRenderingBaked;
};

namespace PlayerSettingsDetail
{
    // "cursorHotspot": a Vector2f whose stored node carries the fixed-size
    // mark (its channels do not).
    struct Hotspot
    {
        Vector2f* value;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(value->x, "x");
            transfer.Transfer(value->y, "y");
            if constexpr (requires { transfer.GetActiveNode(); })
                transfer.GetActiveNode().m_MetaFlag |= kFixedSizeValueMask;
        }
        static const char* GetTypeString() { return "Vector2f"; }
    };
}

template<class TransferFunction>
void PlayerSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kVersion);
    StoredGUID guid{ &productGUID };
    transfer.Transfer(guid, "productGUID");
    transfer.Transfer(m_AndroidProfiler, "AndroidProfiler");
    transfer.Transfer(m_AndroidFilterTouchesWhenObscured, "AndroidFilterTouchesWhenObscured");
    transfer.Transfer(m_AndroidEnableSustainedPerformanceMode, "AndroidEnableSustainedPerformanceMode");
    transfer.Align();
    transfer.Transfer(defaultScreenOrientation, "defaultScreenOrientation");
    transfer.Transfer(targetDevice, "targetDevice");
    transfer.Transfer(m_UseOnDemandResources, "useOnDemandResources");
    transfer.Align();
    transfer.Transfer(accelerometerFrequency, "accelerometerFrequency");
    transfer.Align();
    transfer.Transfer(companyName, "companyName");
    transfer.Transfer(productName, "productName");
    transfer.Transfer(defaultCursor, "defaultCursor");
    PlayerSettingsDetail::Hotspot hotspot{ &cursorHotspot };
    transfer.Transfer(hotspot, "cursorHotspot");
    m_SplashScreen.TransferInline(transfer);
    transfer.Transfer(m_HolographicTrackingLossScreen, "m_HolographicTrackingLossScreen");
    transfer.Transfer(defaultScreenWidth, "defaultScreenWidth");
    transfer.Transfer(defaultScreenHeight, "defaultScreenHeight");
    transfer.Transfer(m_DefaultScreenWidthWeb, "defaultScreenWidthWeb");
    transfer.Transfer(m_DefaultScreenHeightWeb, "defaultScreenHeightWeb");
    transfer.Transfer(m_StereoRenderingPath, "m_StereoRenderingPath");
    transfer.Transfer(m_ActiveColorSpace, "m_ActiveColorSpace");
    transfer.Transfer(m_MTRendering, "m_MTRendering");
    // The byte after "m_MTRendering" is the old "mobileMTRenderingBaked"
    // flag: the streamed reader always takes it, the safe reader only when
    // the stored layout names it; no writer or layout carries it.
    if constexpr (std::is_same_v<TransferFunction, StreamedBinaryRead> || std::is_same_v<TransferFunction, SafeBinaryRead>)
        transfer.Transfer(m_MobileMTRenderingBaked, "mobileMTRenderingBaked");
    transfer.Align();
    transfer.Transfer(m_StackTraceTypes, "m_StackTraceTypes");
    transfer.Align();
    transfer.Transfer(iosShowActivityIndicatorOnLoading, "iosShowActivityIndicatorOnLoading");
    transfer.Transfer(m_AndroidShowActivityIndicatorOnLoading, "androidShowActivityIndicatorOnLoading");
    transfer.Transfer(iosUseCustomAppBackgroundBehavior, "iosUseCustomAppBackgroundBehavior");
    transfer.Transfer(iosAllowHTTPDownload, "iosAllowHTTPDownload");
    transfer.Transfer(allowedAutorotateToPortrait, "allowedAutorotateToPortrait");
    transfer.Transfer(allowedAutorotateToPortraitUpsideDown, "allowedAutorotateToPortraitUpsideDown");
    transfer.Transfer(allowedAutorotateToLandscapeRight, "allowedAutorotateToLandscapeRight");
    transfer.Transfer(allowedAutorotateToLandscapeLeft, "allowedAutorotateToLandscapeLeft");
    transfer.Transfer(useOSAutorotation, "useOSAutorotation");
    transfer.Transfer(use32BitDisplayBuffer, "use32BitDisplayBuffer");
    transfer.Transfer(preserveFramebufferAlpha, "preserveFramebufferAlpha");
    transfer.Transfer(disableDepthAndStencilBuffers, "disableDepthAndStencilBuffers");
    transfer.Transfer(m_AndroidStartInFullscreen, "androidStartInFullscreen");
    transfer.Transfer(m_AndroidRenderOutsideSafeArea, "androidRenderOutsideSafeArea");
    transfer.Transfer(m_AndroidUseSwappy, "androidUseSwappy");
    transfer.Align();
    transfer.Transfer(m_AndroidBlitType, "androidBlitType");
    transfer.Align();
    transfer.Transfer(m_DefaultIsNativeResolution, "defaultIsNativeResolution");
    transfer.Transfer(m_MacRetinaSupport, "macRetinaSupport");
    transfer.Transfer(runInBackground, "runInBackground");
    transfer.Transfer(m_CaptureSingleScreen, "captureSingleScreen");
    transfer.Transfer(muteOtherAudioSources, "muteOtherAudioSources");
    transfer.Transfer(prepareIOSForRecording, "Prepare IOS For Recording");
    transfer.Transfer(forceIOSSpeakersWhenRecording, "Force IOS Speakers When Recording");
    transfer.Align();
    transfer.Transfer(deferSystemGesturesMode, "deferSystemGesturesMode");
    transfer.Transfer(hideHomeButton, "hideHomeButton");
    transfer.Transfer(submitAnalytics, "submitAnalytics");
    transfer.Transfer(usePlayerLog, "usePlayerLog");
    transfer.Transfer(m_BakeCollisionMeshes, "bakeCollisionMeshes");
    transfer.Transfer(m_ForceSingleInstance, "forceSingleInstance");
    transfer.Transfer(m_UseFlipModelSwapchain, "useFlipModelSwapchain");
    transfer.Transfer(m_ResizableWindow, "resizableWindow");
    transfer.Transfer(m_UseMacAppStoreValidation, "useMacAppStoreValidation");
    transfer.Align();
    transfer.Transfer(m_MacAppStoreCategory, "macAppStoreCategory");
    transfer.Transfer(m_GpuSkinning, "gpuSkinning");
    transfer.Transfer(m_XboxPIXTextureCapture, "xboxPIXTextureCapture");
    transfer.Transfer(m_XboxEnableAvatar, "xboxEnableAvatar");
    transfer.Transfer(m_XboxEnableKinect, "xboxEnableKinect");
    transfer.Transfer(m_XboxEnableKinectAutoTracking, "xboxEnableKinectAutoTracking");
    transfer.Transfer(m_XboxEnableFitness, "xboxEnableFitness");
    transfer.Transfer(m_VisibleInBackground, "visibleInBackground");
    transfer.Transfer(m_AllowFullscreenSwitch, "allowFullscreenSwitch");
    transfer.Align();
    transfer.Transfer(m_FullscreenMode, "fullscreenMode");
    transfer.Align();
    transfer.Transfer(m_XboxSpeechDB, "xboxSpeechDB");
    transfer.Transfer(m_XboxEnableHeadOrientation, "xboxEnableHeadOrientation");
    transfer.Align();
    transfer.Transfer(m_XboxEnableGuest, "xboxEnableGuest");
    transfer.Align();
    transfer.Transfer(m_XboxEnablePIXSampling, "xboxEnablePIXSampling");
    transfer.Align();
    transfer.Transfer(metalFramebufferOnly, "metalFramebufferOnly");
    transfer.Align();
    transfer.Transfer(m_XboxOneResolution, "xboxOneResolution");
    transfer.Transfer(m_XboxOneSResolution, "xboxOneSResolution");
    transfer.Transfer(m_XboxOneXResolution, "xboxOneXResolution");
    transfer.Transfer(m_XboxOneMonoLoggingLevel, "xboxOneMonoLoggingLevel");
    transfer.Transfer(m_XboxOneLoggingLevel, "xboxOneLoggingLevel");
    transfer.Transfer(m_XboxOneDisableEsram, "xboxOneDisableEsram");
    transfer.Align();
    transfer.Transfer(m_XboxOneEnableTypeOptimization, "xboxOneEnableTypeOptimization");
    transfer.Align();
    transfer.Transfer(xboxOnePresentImmediateThreshold, "xboxOnePresentImmediateThreshold");
    transfer.Transfer(m_SwitchQueueCommandMemory, "switchQueueCommandMemory");
    transfer.Transfer(m_SwitchQueueControlMemory, "switchQueueControlMemory");
    transfer.Transfer(m_SwitchQueueComputeMemory, "switchQueueComputeMemory");
    transfer.Transfer(m_SwitchNVNShaderPoolsGranularity, "switchNVNShaderPoolsGranularity");
    transfer.Transfer(m_SwitchNVNDefaultPoolsGranularity, "switchNVNDefaultPoolsGranularity");
    transfer.Transfer(m_SwitchNVNOtherPoolsGranularity, "switchNVNOtherPoolsGranularity");
    transfer.Transfer(m_StadiaPresentMode, "stadiaPresentMode");
    transfer.Transfer(m_StadiaTargetFramerate, "stadiaTargetFramerate");
    transfer.Align();
    transfer.Transfer(vulkanNumSwapchainBuffers, "vulkanNumSwapchainBuffers");
    transfer.Transfer(m_VulkanEnableSetSRGBWrite, "vulkanEnableSetSRGBWrite");
    transfer.Align();
    transfer.Transfer(m_SupportedAspectRatios, "m_SupportedAspectRatios");
    transfer.Transfer(bundleVersion, "bundleVersion");
    transfer.Transfer(preloadedAssets, "preloadedAssets");
    transfer.Align();
    transfer.Transfer(m_MetroInputSource, "metroInputSource");
    transfer.Transfer(m_WsaTransparentSwapchain, "wsaTransparentSwapchain");
    transfer.Align();
    transfer.Transfer(m_HolographicPauseOnTrackingLoss, "m_HolographicPauseOnTrackingLoss");
    transfer.Transfer(m_XboxOneDisableKinectGpuReservation, "xboxOneDisableKinectGpuReservation");
    transfer.Transfer(m_XboxOneEnable7thCore, "xboxOneEnable7thCore");
    transfer.Align();
    transfer.Transfer(m_VRSettings, "vrSettings");
    transfer.Align();
    transfer.Transfer(m_IsWsaHolographicRemotingEnabled, "isWsaHolographicRemotingEnabled");
    transfer.Align();
    transfer.Transfer(enableFrameTimingStats, "enableFrameTimingStats");
    transfer.Align();
    transfer.Transfer(m_UseHDRDisplay, "useHDRDisplay");
    transfer.Align();
    transfer.Transfer(m_D3DHDRBitDepth, "D3DHDRBitDepth");
    transfer.Transfer(m_ColorGamuts, "m_ColorGamuts");
    transfer.Align();
    transfer.Transfer(targetPixelDensity, "targetPixelDensity");
    transfer.Transfer(resolutionScalingMode, "resolutionScalingMode");
    transfer.Transfer(m_AndroidSupportedAspectRatio, "androidSupportedAspectRatio");
    transfer.Transfer(m_AndroidMaxAspectRatio, "androidMaxAspectRatio");
    transfer.Align();
    transfer.Transfer(m_CloudProjectId, "cloudProjectId");
    transfer.Transfer(framebufferDepthMemorylessMode, "framebufferDepthMemorylessMode");
    transfer.Transfer(m_ProjectName, "projectName");
    transfer.Transfer(m_OrganizationId, "organizationId");
    transfer.Transfer(m_CloudEnabled, "cloudEnabled");
    transfer.Transfer(enableNativePlatformBackendsForNewInputSystem, "enableNativePlatformBackendsForNewInputSystem");
    transfer.Transfer(disableOldInputManagerSupport, "disableOldInputManagerSupport");
    transfer.Transfer(m_LegacyClampBlendShapeWeights, "legacyClampBlendShapeWeights");
}

// The manager of slot 0; the settings must be loaded.
PlayerSettings& GetPlayerSettings();
// The same, or null before the settings are loaded.
PlayerSettings* GetPlayerSettingsPtr();
// GetActiveColorSpace (Runtime/Shaders/ActiveColorSpace.h) answers the
// colour space of the player settings last awakened, and -1 again once
// those settings are destroyed.
