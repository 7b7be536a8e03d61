#pragma once
// The texts the template files use and the makeup components compare them
// with: feature types, the areas a feature applies to, blend types, filter
// names, filter parameter types, segment origins and the built-in mask
// names. Every text is compared exactly and case-sensitively, so each one is
// written once, here, and the template files are checked against this list
// (MakeupScripts/Makeup/Tests/TemplateVocabularyTests.cpp).
//
// Adding a feature type, area or filter means adding its text here first.
// Plain constants: no runtime, no state, any thread.
#include <array>
#include <string_view>

namespace tavrin::vocabulary
{
// Feature types ("type" of a feature template and of an effect): two lip
// types, three whole-face types, the three eye types and three eyebrow types.
inline constexpr std::string_view kLipstick = "lipstick";
inline constexpr std::string_view kLipGloss = "lipgloss";
inline constexpr std::string_view kFoundation = "foundation";
inline constexpr std::string_view kBlush = "blush";
inline constexpr std::string_view kContour = "contour";
inline constexpr std::string_view kEyeShadow = "eyeshadow";
inline constexpr std::string_view kEyeliner = "eyeliner";
inline constexpr std::string_view kMascara = "mascara";
inline constexpr std::string_view kEyebrows = "eyebrows";
inline constexpr std::string_view kEyebrowsBold = "eyebrows_bold";
inline constexpr std::string_view kEyebrowsFine = "eyebrows_fine";
inline constexpr std::array kFeatureTypes = {kLipstick,  kLipGloss, kFoundation, kBlush,        kContour,     kEyeShadow,
                                             kEyeliner,  kMascara,  kEyebrows,   kEyebrowsBold, kEyebrowsFine};

// Areas ("area" of an element): the part of the face an element paints; an
// area also names its mask texture (area folder / feature type / area).
inline constexpr std::array<std::string_view, 9> kAreas = {"lips",   "upper_lip", "lower_lip", "face",  "cheeks",
                                                           "eyelids", "eyeline",  "lashes",    "brows"};

// Blend types ("blend" of a pipe segment); "normal" is the default blend
// type, used when a pipe has no segment.
inline constexpr std::string_view kDefaultBlend = "normal";
inline constexpr std::array<std::string_view, 5> kBlendTypes = {kDefaultBlend, "multiply", "overlay", "softlight",
                                                                "screen"};

// Filter names ("name" of a filter template); "copy" is the copy filter a
// finish pipe starts from.
inline constexpr std::string_view kCopyFilter = "copy";
inline constexpr std::array<std::string_view, 5> kFilterNames = {kCopyFilter, "blur", "gloss", "shimmer", "sharpen"};

// Filter parameter types ("type" of a filter parameter); the compositing
// reads "value" as a float, an integer or a mask name.
inline constexpr std::array<std::string_view, 3> kParameterTypes = {"float", "int", "mask"};

// Segment origins ("origin"): the camera video (the default, and what a new
// segment gets) or the previous pipe's output.
inline constexpr std::string_view kDefaultOrigin = "video";
inline constexpr std::string_view kChainedOrigin = "previous";
inline constexpr std::array kOrigins = {kDefaultOrigin, kChainedOrigin};

// The built-in masks ("name" of a mask template), which also name render
// queues.
inline constexpr std::array<std::string_view, 3> kMaskNames = {"area", "skin", "occlusion"};

// The texture text that means "no texture: the camera video" for elements.
inline constexpr std::string_view kVideoTexture = "video";

template<size_t N>
constexpr bool Contains(const std::array<std::string_view, N>& texts, std::string_view text)
{
    for (std::string_view candidate : texts)
        if (candidate == text)
            return true;
    return false;
}
} // namespace tavrin::vocabulary
