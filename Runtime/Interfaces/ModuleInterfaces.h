#pragma once
// The core reaches optional modules only through these process-wide
// pointers; null means the module is absent and every caller checks.
class IIMGUI;
class IPhysics;
class ITextRendering;
class IAnimation;
class IApplication;
class ICaptureScreenshot;
class ITerrainManager;
class IWind;
class IClusterRenderer;
class IDSPGraph;
class IParticleSystem;
class IPhysics2D;
class IRaycast;
class IUmbra;
class IXRPreInit;
class IAssetBundle;
class IAudio;
class IEnlighten;
class INetwork;
class IVRDevice;

IIMGUI* GetIIMGUI();
IPhysics* GetIPhysics();
// Tests and a physics module: installs the physics interface (null removes it).
void SetIPhysics(IPhysics* module);
namespace TextRendering { ITextRendering* GetITextRendering(); }
IAnimation* GetIAnimation();
IApplication* GetIApplication();
ICaptureScreenshot* GetICaptureScreenshot();
ITerrainManager* GetITerrainManager();
IWind* GetIWind();
void SetIWind(IWind* module);
IClusterRenderer* GetIClusterRenderer();
IDSPGraph* GetIDSPGraph();
IParticleSystem* GetIParticleSystem();
IPhysics2D* GetIPhysics2D();
IRaycast* GetRaycastInterface();
IUmbra* GetIUmbra();
void SetIXRPreInit(IXRPreInit* module);
IAssetBundle* GetIAssetBundle();
IAudio* GetIAudio();
IEnlighten* GetIEnlighten();
void SetIEnlighten(IEnlighten* module);
void SetINetwork(INetwork* module);
IVRDevice* GetIVRDevice();

bool IsRunningNativeTests();
const char* GetZeltoBuildBranchName();
// The engine version, a blank and the first 12 digits of the source revision
// in parentheses.
const char* GetZeltoBuildFullVersion();
