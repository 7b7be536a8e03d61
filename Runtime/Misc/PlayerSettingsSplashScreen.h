#pragma once
// The splash part of the player settings: the background, the logos and the
// engine logo switches the splash sequence reads. Its fields are stored
// inline in the player settings record, with no node of their own, so it has
// no type name; PlayerSettings transfers it through TransferInline.
//
// Threads: main thread (loaded with the player settings, read by the splash
// sequence).
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/ValueTypes/Rect.h"

class PlayerSettings;
class Sprite;
class Texture2D;

struct SplashScreenLogo
{
    PPtr<Sprite> logo;
    float duration = 0.0f;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(logo, "logo");
        transfer.Transfer(duration, "duration");
        transfer.Align();
    }
    static const char* GetTypeString() { return "SplashScreenLogo"; }
};

class PlayerSettingsSplashScreen
{
public:
    // The background colour of a fresh record, and the one old records
    // stored by default (replaced by the fresh one when read).
    static constexpr ColorRGBAf kDefaultBackgroundColor{ 35.0f / 255.0f, 31.0f / 255.0f, 32.0f / 255.0f, 1.0f };
    static constexpr ColorRGBAf kEbonyClayBackgroundColor{ 34.0f / 255.0f, 44.0f / 255.0f, 54.0f / 255.0f, 1.0f };
    // Records of this player-settings version or older stored the old
    // default background colour.
    static constexpr int kLastVersionWithEbonyClay = 12;

    explicit PlayerSettingsSplashScreen(PlayerSettings& owner);

    void Reset();
    PlayerSettings& GetOwner() const { return *m_Owner; }

    bool GetShowZeltoSplashScreen() const { return m_ShowZeltoSplashScreen; }
    void SetShowZeltoSplashScreen(bool show) { m_ShowZeltoSplashScreen = show; }
    bool GetShowZeltoSplashLogo() const { return m_ShowZeltoSplashLogo; }
    void SetShowZeltoSplashLogo(bool show) { m_ShowZeltoSplashLogo = show; }
    const ColorRGBAf& GetSplashScreenBackgroundColor() const { return m_SplashScreenBackgroundColor; }
    float GetSplashScreenBackgroundLandscapeAspect() const { return m_SplashScreenBackgroundLandscapeAspect; }
    float GetSplashScreenBackgroundPortraitAspect() const { return m_SplashScreenBackgroundPortraitAspect; }
    const Rectf& GetSplashScreenBackgroundLandscapeUvs() const { return m_SplashScreenBackgroundLandscapeUvs; }
    const Rectf& GetSplashScreenBackgroundPortraitUvs() const { return m_SplashScreenBackgroundPortraitUvs; }
    PPtr<Texture2D> GetSplashScreenBackgroundLandscape() const { return m_SplashScreenBackgroundLandscape; }
    PPtr<Texture2D> GetSplashScreenBackgroundPortrait() const { return m_SplashScreenBackgroundPortrait; }
    const dynamic_array<SplashScreenLogo>& GetSplashScreenLogos() const { return m_SplashScreenLogos; }
    int32_t GetSplashScreenAnimation() const { return m_SplashScreenAnimation; }
    int32_t GetSplashScreenLogoStyle() const { return m_SplashScreenLogoStyle; }
    float GetSplashScreenOverlayOpacity() const { return m_SplashScreenOverlayOpacity; }
    float GetSplashScreenBackgroundAnimationZoom() const { return m_SplashScreenBackgroundAnimationZoom; }
    float GetSplashScreenLogoAnimationZoom() const { return m_SplashScreenLogoAnimationZoom; }

    // Visits the fields in stored order inside the owner's record.
    template<class TransferFunction>
    void TransferInline(TransferFunction& transfer);

private:
    PlayerSettings* m_Owner;
    ColorRGBAf m_SplashScreenBackgroundColor;
    bool m_ShowZeltoSplashScreen;
    bool m_ShowZeltoSplashLogo;
    float m_SplashScreenOverlayOpacity;
    int32_t m_SplashScreenAnimation;
    int32_t m_SplashScreenLogoStyle;
    int32_t m_SplashScreenDrawMode;
    float m_SplashScreenBackgroundAnimationZoom;
    float m_SplashScreenLogoAnimationZoom;
    float m_SplashScreenBackgroundLandscapeAspect;
    float m_SplashScreenBackgroundPortraitAspect;
    Rectf m_SplashScreenBackgroundLandscapeUvs;
    Rectf m_SplashScreenBackgroundPortraitUvs;
    dynamic_array<SplashScreenLogo> m_SplashScreenLogos;
    PPtr<Texture2D> m_SplashScreenBackgroundLandscape;
    PPtr<Texture2D> m_SplashScreenBackgroundPortrait;
    PPtr<Texture2D> m_VirtualRealitySplashScreen;
};

template<class TransferFunction>
void PlayerSettingsSplashScreen::TransferInline(TransferFunction& transfer)
{
    transfer.Transfer(m_SplashScreenBackgroundColor, "m_SplashScreenBackgroundColor");
    if constexpr (requires { transfer.IsVersionSmallerOrEqual(0); })
    {
        // Only the reader that follows a stored layout knows the stored
        // version; the others always see the current one.
        if (TransferFunction::IsReading() && transfer.IsVersionSmallerOrEqual(kLastVersionWithEbonyClay) &&
            m_SplashScreenBackgroundColor == kEbonyClayBackgroundColor)
            m_SplashScreenBackgroundColor = kDefaultBackgroundColor;
    }
    transfer.Transfer(m_ShowZeltoSplashScreen, "m_ShowZeltoSplashScreen");
    transfer.Transfer(m_ShowZeltoSplashLogo, "m_ShowZeltoSplashLogo");
    transfer.Align();
    transfer.Transfer(m_SplashScreenOverlayOpacity, "m_SplashScreenOverlayOpacity");
    transfer.Transfer(m_SplashScreenAnimation, "m_SplashScreenAnimation");
    transfer.Transfer(m_SplashScreenLogoStyle, "m_SplashScreenLogoStyle");
    transfer.Transfer(m_SplashScreenDrawMode, "m_SplashScreenDrawMode");
    transfer.Align();
    transfer.Transfer(m_SplashScreenBackgroundAnimationZoom, "m_SplashScreenBackgroundAnimationZoom");
    transfer.Transfer(m_SplashScreenLogoAnimationZoom, "m_SplashScreenLogoAnimationZoom");
    transfer.Transfer(m_SplashScreenBackgroundLandscapeAspect, "m_SplashScreenBackgroundLandscapeAspect");
    transfer.Transfer(m_SplashScreenBackgroundPortraitAspect, "m_SplashScreenBackgroundPortraitAspect");
    transfer.Transfer(m_SplashScreenBackgroundLandscapeUvs, "m_SplashScreenBackgroundLandscapeUvs");
    transfer.Transfer(m_SplashScreenBackgroundPortraitUvs, "m_SplashScreenBackgroundPortraitUvs");
    transfer.Transfer(m_SplashScreenLogos, "m_SplashScreenLogos");
    transfer.Align();
    transfer.Transfer(m_SplashScreenBackgroundLandscape, "m_SplashScreenBackgroundLandscape");
    transfer.Transfer(m_SplashScreenBackgroundPortrait, "m_SplashScreenBackgroundPortrait");
    transfer.Transfer(m_VirtualRealitySplashScreen, "m_VirtualRealitySplashScreen");
}
