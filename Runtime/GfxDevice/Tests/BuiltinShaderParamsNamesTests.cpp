/*
 * Checks the lookups of built-in shader parameters in both directions, from name to index and from
 * index to name, and the array sizes kept beside them. The lookups are shared by the process: the
 * fixture builds them before each test and frees them afterwards only if they were absent before.
 * Tables of function pointers let one loop run the same checks on the four kinds of parameter. The
 * last test frees the lookups itself and builds them again before it ends, so whoever had them
 * before still finds them.
 */
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"

#include <gtest/gtest.h>
#include <cstring>

// Its own namespace: test files share translation units in unity builds.
namespace BuiltinShaderParamsNamesTestsFile
{

namespace
{
    // Builds the lookups for one test and frees them after, so no test
    // depends on another having initialised them.
    class BuiltinShaderParamsNames : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Has to be read before the next line, after which the answer would be true in either
            // case.
            m_WasBuilt = AreBuiltinShaderParamNamesInitialized();
            InitializeBuiltinShaderParamNames();
        }
        void TearDown() override
        {
            // Lookups that existed before the test are left in place for whoever built them.
            if (!m_WasBuilt)
                CleanupBuiltinShaderParamNames();
        }
        bool m_WasBuilt = false;
    };

    // The common shape of the four lookups: the result says whether the name is known, and the
    // index is written through the pointer, which may be null when just the answer matters.
    typedef bool (*IsParamFunction)(const char*, int*);
    typedef const char* (*NameFunction)(int);

    struct NameCase
    {
        IsParamFunction isParam;
        const char* name;
        // The -1 is a mark for this table alone; a lookup that finds nothing leaves the caller's
        // index untouched.
        int index; // -1: not found
    };

    TEST_F(BuiltinShaderParamsNames, NamesSynonymsAndArraysMapToTheirIndices)
    {
        // An index has meaning only within its kind: zelto_MatrixVP is 5 among the instance
        // matrices and 3 among the matrices. Synonyms share an index, as _Object2World and
        // zelto_ObjectToWorld do with 0. An array's bare name means its first element, so
        // zelto_WorldToShadow is 6 and zelto_World2Shadow2 is 6 + 2 = 8. Case matters: _Time is
        // found, _time is not.
        const NameCase cases[] = {
            {IsShaderInstanceMatrixParam, "zelto_ObjectToWorld", 0},
            {IsShaderInstanceMatrixParam, "_Object2World", 0},
            {IsShaderInstanceMatrixParam, "_World2Object", 1},
            {IsShaderInstanceMatrixParam, "zelto_MatrixVP", 5},
            {IsShaderInstanceMatrixParam, "glstate_matrix_projection", 4},
            {IsShaderInstanceMatrixParam, "zelto_WorldToCamera", -1},
            {IsMatrixBuiltinParam, "zelto_MatrixVP", 3},
            {IsMatrixBuiltinParam, "glstate_matrix_projection", 0},
            {IsMatrixBuiltinParam, "zelto_World2Shadow2", 8},
            {IsMatrixBuiltinParam, "zelto_WorldToShadow", 6},
            {IsMatrixBuiltinParam, "_LightMatrix0", 15},
            {IsMatrixBuiltinParam, "zelto_MatrixPreviousMI", 20},
            {IsMatrixBuiltinParam, "_Object2World", -1},
            {IsVectorBuiltinParam, "glstate_light2_position", 10},
            {IsVectorBuiltinParam, "zelto_LightColor", 0},
            {IsVectorBuiltinParam, "zelto_LightColor0", 0},
            {IsVectorBuiltinParam, "zelto_CameraWorldClipPlanes", 90},
            {IsVectorBuiltinParam, "zelto_HalfStereoSeparation", 120},
            {IsVectorBuiltinParam, "_Time", kShaderVecTime},
            {IsVectorBuiltinParam, "_PiTime", kShaderVecPiTime},
            {IsVectorBuiltinParam, "zelto_DeltaTime", kShaderVecDeltaTime},
            {IsVectorBuiltinParam, "_time", -1},
            {IsVectorBuiltinParam, "ZELTO_LIGHTCOLOR0", -1},
            {IsVectorBuiltinParam, "", -1},
            {IsVectorBuiltinParam, "zzzz", -1},
            {IsTexEnvBuiltinParam, "white", 0},
            {IsTexEnvBuiltinParam, "zelto_ProbeVolumeSH", 25},
            {IsTexEnvBuiltinParam, "_DitherMaskLOD2D", 20},
            {IsTexEnvBuiltinParam, "White", -1},
        };
        for (const NameCase& c : cases)
        {
            // A value that none of the cases expects, so a lookup that writes its output on a miss
            // is caught.
            int index = 12345;
            EXPECT_EQ(c.isParam(c.name, &index), c.index >= 0) << c.name;
            EXPECT_EQ(index, c.index >= 0 ? c.index : 12345) << c.name;
            EXPECT_EQ(c.isParam(c.name, nullptr), c.index >= 0) << c.name;
        }
    }

    // Every table name maps to its own index and back: the lookups and the
    // tables cannot disagree.
    TEST_F(BuiltinShaderParamsNames, EveryIndexRoundTripsThroughItsName)
    {
        struct Kind
        {
            IsParamFunction isParam;
            NameFunction getName;
            int count;
        };
        const Kind kinds[] = {
            {IsShaderInstanceMatrixParam, GetShaderInstanceMatrixParamName, kShaderInstanceMatrixCount},
            {IsVectorBuiltinParam, GetBuiltinVectorParamName, kShaderVecBuiltinCount},
            {IsMatrixBuiltinParam, GetBuiltinMatrixParamName, kShaderMatBuiltinCount},
            {IsTexEnvBuiltinParam, GetBuiltinTexEnvParamName, kShaderTexEnvBuiltinCount},
        };
        for (const Kind& kind : kinds)
        {
            for (int i = 0; i < kind.count; ++i)
            {
                // A parameter with synonyms has one name in the table; that name must lead back to
                // the same index.
                const char* name = kind.getName(i);
                int index = -1;
                ASSERT_TRUE(kind.isParam(name, &index)) << name;
                EXPECT_EQ(index, i) << name;
            }
            // The count is the first index past the end. Out of range, below zero or far above,
            // the result is a readable placeholder and not null, so it can be printed or compared
            // as a string.
            EXPECT_STREQ(kind.getName(kind.count), "<noninit>");
            EXPECT_STREQ(kind.getName(-1), "<noninit>");
            EXPECT_STREQ(kind.getName(1000), "<noninit>");
        }
        EXPECT_STREQ(GetBuiltinVectorParamName(36), "_WorldSpaceCameraPos");
        EXPECT_STREQ(GetBuiltinMatrixParamName(kShaderMatCameraInvProjection), "zelto_CameraInvProjection");
    }

    TEST_F(BuiltinShaderParamsNames, ArraySizesSitAtTheFirstElementOnly)
    {
        // The array at 90 has six elements, 90 to 95. Asking at 91 gives 1, because an index
        // inside an array counts as a single parameter, just like one that is no array, such as
        // 120.
        EXPECT_EQ(GetBuiltinVectorParamArraySize(BuiltinShaderVectorParam(90)), 6);
        EXPECT_EQ(GetBuiltinVectorParamArraySize(BuiltinShaderVectorParam(91)), 1);
        EXPECT_EQ(GetBuiltinVectorParamArraySize(BuiltinShaderVectorParam(116)), 2);
        EXPECT_EQ(GetBuiltinVectorParamArraySize(BuiltinShaderVectorParam(0)), 8);
        EXPECT_EQ(GetBuiltinVectorParamArraySize(BuiltinShaderVectorParam(48)), 4);
        EXPECT_EQ(GetBuiltinVectorParamArraySize(BuiltinShaderVectorParam(120)), 1);
        EXPECT_EQ(GetBuiltinMatrixParamArraySize(BuiltinShaderMatrixParam(6)), 4);
        EXPECT_EQ(GetBuiltinMatrixParamArraySize(BuiltinShaderMatrixParam(7)), 1);
        EXPECT_EQ(GetBuiltinMatrixParamArraySize(BuiltinShaderMatrixParam(0)), 1);
    }

    TEST_F(BuiltinShaderParamsNames, InitializeTwiceChangesNothingAndCleanupRebuilds)
    {
        // SetUp has already initialised the lookups, so this is the second call, and it must
        // neither fail nor shift an index.
        InitializeBuiltinShaderParamNames();
        int index = -1;
        EXPECT_TRUE(IsMatrixBuiltinParam("zelto_WorldToShadow", &index));
        EXPECT_EQ(index, 6);
        CleanupBuiltinShaderParamNames();
        EXPECT_FALSE(AreBuiltinShaderParamNamesInitialized());
        // A second cleanup finds nothing to free and must be accepted.
        CleanupBuiltinShaderParamNames();
        // Names stay readable without the lookups.
        EXPECT_STREQ(GetBuiltinTexEnvParamName(9), "bump");
        // Built again not just for the checks below: if the process had the lookups before this
        // test, TearDown will not restore them.
        InitializeBuiltinShaderParamNames();
        index = -1;
        EXPECT_TRUE(IsMatrixBuiltinParam("zelto_WorldToShadow", &index));
        EXPECT_EQ(index, 6);
        // The array sizes must return with the lookups, not just the names.
        EXPECT_EQ(GetBuiltinMatrixParamArraySize(BuiltinShaderMatrixParam(6)), 4);
    }
}
} // namespace BuiltinShaderParamsNamesTestsFile
