/*
 * Plain structs with ready-made values describe stored objects through a templated Transfer.
 * WrittenForm passes one form through serialization twice, once for the bytes and once for the
 * type tree, so that the two describe the same fields in the same order. Changing the order, the
 * names or the Align calls in a Transfer therefore changes the stored layout itself. Set a form's
 * values before handing it to WrittenForm, because the result doesn't follow later edits.
 */
#pragma once
// Stored forms of a camera and of the graphics settings, written by our own
// writer with their own type trees: the current camera form, an older one
// whose orthographic flag has its former name, and the graphics settings as
// versions 10, 12 and 13 stored them. Tests and fuzz seeds use them.
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/ValueTypes/BitField.h"
#include "Runtime/ValueTypes/Rect.h"
#include "Runtime/ValueTypes/Vector2.h"

namespace camerafileforms
{
    // A camera's fields after the behaviour's, as version 2 stores them;
    // `kOrthographicName` is the name the orthographic flag is stored under.
    template<const char* const& kOrthographicName>
    struct CameraForm
    {
        uint8_t enabled = 1;
        uint32_t clearFlags = 1;
        // The four channels differ, so a reader that mixes up their order yields a different
        // colour.
        ColorRGBAf backGroundColor = ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f);
        int32_t projectionMatrixMode = 1;
        int32_t gateFitMode = 2;
        Vector2f sensorSize = Vector2f(36.0f, 24.0f);
        Vector2f lensShift = Vector2f(0.0f, 0.0f);
        float focalLength = 50.0f;
        Rectf viewport = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
        float nearClip = 0.3f;
        float farClip = 1000.0f;
        float fieldOfView = 60.0f;
        bool orthographic = false;
        float orthographicSize = 5.0f;
        float depth = 0.0f;
        BitField cullingMask = BitField(0xFFFFFFFFu);
        int32_t renderingPath = -1;
        PPtr<RenderTexture> targetTexture;
        int32_t targetDisplay = 0;
        int32_t targetEye = 3;
        bool hdr = true;
        bool allowMSAA = true;
        bool allowDynamicResolution = false;
        bool forceIntoRT = false;
        bool occlusionCulling = true;
        float stereoConvergence = 10.0f;
        float stereoSeparation = 0.022f;

        // Both instantiations give the same type name, so the form with the former flag name still
        // presents itself as a camera.
        static const char* GetTypeString() { return "Camera"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(2);
            transfer.Transfer(enabled, "m_Enabled");
            transfer.Align();
            transfer.Transfer(clearFlags, "m_ClearFlags");
            transfer.Transfer(backGroundColor, "m_BackGroundColor");
            transfer.Transfer(projectionMatrixMode, "m_projectionMatrixMode");
            transfer.Transfer(gateFitMode, "m_GateFitMode");
            transfer.Align();
            transfer.Transfer(sensorSize, "m_SensorSize");
            transfer.Transfer(lensShift, "m_LensShift");
            transfer.Transfer(focalLength, "m_FocalLength");
            transfer.Transfer(viewport, "m_NormalizedViewPortRect");
            transfer.Transfer(nearClip, "near clip plane");
            transfer.Transfer(farClip, "far clip plane");
            transfer.Transfer(fieldOfView, "field of view");
            // The name comes from the template argument. Position, type and default value are the
            // same in either instantiation, so this name is all that tells the two layouts apart.
            transfer.Transfer(orthographic, kOrthographicName);
            transfer.Align();
            transfer.Transfer(orthographicSize, "orthographic size");
            transfer.Transfer(depth, "m_Depth");
            transfer.Transfer(cullingMask, "m_CullingMask");
            transfer.Transfer(renderingPath, "m_RenderingPath");
            transfer.Transfer(targetTexture, "m_TargetTexture");
            transfer.Transfer(targetDisplay, "m_TargetDisplay");
            transfer.Transfer(targetEye, "m_TargetEye");
            // Five one-byte flags follow each other with no alignment between them, and one Align
            // after the fifth precedes the next float. A flag added to this run has to stay ahead
            // of that Align.
            transfer.Transfer(hdr, "m_HDR");
            transfer.Transfer(allowMSAA, "m_AllowMSAA");
            transfer.Transfer(allowDynamicResolution, "m_AllowDynamicResolution");
            transfer.Transfer(forceIntoRT, "m_ForceIntoRT");
            transfer.Transfer(occlusionCulling, "m_OcclusionCulling");
            transfer.Align();
            transfer.Transfer(stereoConvergence, "m_StereoConvergence");
            transfer.Transfer(stereoSeparation, "m_StereoSeparation");
        }
    };

    // The template takes a reference to a pointer object, since a string literal can't itself be a
    // template argument. Being inline, each constant is one object across translation units, so
    // CameraForm names the same type wherever the header is included.
    inline constexpr const char* kCurrentOrthographicName = "orthographic";
    inline constexpr const char* kFormerOrthographicName = "is ortho graphic";
    typedef CameraForm<kCurrentOrthographicName> CameraFormV2;
    typedef CameraForm<kFormerOrthographicName> CameraFormFormerName;

    // The graphics settings as a given version stored them: version 10 and
    // 12 files may lack the global-illumination flag (`withEnlighten`).
    struct GraphicsSettingsForm
    {
        // Only passed to SetVersion: lowering it to 10 leaves the set of written fields as it is,
        // so a caller who wants the optional flag left out also clears withEnlighten.
        int version = 13;
        bool withEnlighten = true;
        BuiltinShaderSettings builtin[8];
        dynamic_array<PPtr<Shader> > alwaysIncluded;
        dynamic_array<ShaderVariantCollectionReference> preloaded;
        PPtr<Material> spritesMaterial;
        PPtr<RediZizudezor> pipeline;
        int32_t sortMode = 0;
        Vector3f sortAxis = Vector3f(0.0f, 0.0f, 1.0f);
        TierGraphicsSettings tiers[3];
        dynamic_array<PlatformShaderDefines> defines;
        bool lightsLinear = false;
        bool lightsTemperature = false;
        bool logCompiled = false;
        bool enlighten = false;

        static const char* GetTypeString() { return "GraphicsSettings"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            // Entry i names builtin[i], so builtin[2] is stored as m_ScreenSpaceShadows.
            // Reordering the names alone would store the settings under the wrong fields.
            static const char* const kNames[8] = {"m_Deferred", "m_DeferredReflections", "m_ScreenSpaceShadows", "m_LegacyDeferred",
                                                  "m_DepthNormals", "m_MotionVectors", "m_LightHalo", "m_LensFlare"};
            transfer.SetVersion(version);
            for (int i = 0; i < 8; ++i)
                transfer.Transfer(builtin[i], kNames[i]);
            transfer.Transfer(alwaysIncluded, "m_AlwaysIncludedShaders");
            transfer.Align();
            transfer.Transfer(preloaded, "m_PreloadedShaders");
            transfer.Align();
            transfer.Transfer(spritesMaterial, "m_SpritesDefaultMaterial");
            transfer.Transfer(pipeline, "m_CustomRenderPipeline");
            transfer.Transfer(sortMode, "m_TransparencySortMode");
            transfer.Transfer(sortAxis, "m_TransparencySortAxis");
            transfer.Transfer(tiers[0], "m_TierSettings_Tier1");
            transfer.Transfer(tiers[1], "m_TierSettings_Tier2");
            transfer.Transfer(tiers[2], "m_TierSettings_Tier3");
            transfer.Transfer(defines, "m_ShaderDefinesPerShaderCompiler");
            transfer.Align();
            transfer.Transfer(lightsLinear, "m_LightsUseLinearIntensity");
            transfer.Transfer(lightsTemperature, "m_LightsUseColorTemperature");
            transfer.Transfer(logCompiled, "m_LogWhenShaderIsCompiled");
            // The optional flag comes last, so leaving it out moves no other field: the closing
            // run has four flags with it and three without.
            if (withEnlighten)
                transfer.Transfer(enlighten, "m_AllowEnlightenSupportForUpgradedProject");
        }
    };

    // The type tree and the bytes of a form.
    template<class Form>
    struct WrittenForm
    {
        TypeTree tree;
        dynamic_array<uint8_t> bytes;
        // The bytes are written in the initializer list and the tree is filled in the body, both
        // from the same form, so they share its version and optional flag. The reference is
        // non-const because the form's Transfer is not a const member.
        explicit WrittenForm(Form& form) : bytes(WriteForm(form))
        {
            GenerateTypeTreeTransfer generator(tree);
            generator.TransferRoot(form);
        }
    };
}
