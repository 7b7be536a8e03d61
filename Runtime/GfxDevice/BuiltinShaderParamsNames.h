#pragma once
// Names of the built-in shader parameters: the per-draw instance matrices
// and the vectors, matrices and texture environments the engine fills
// itself. Each kind numbers its parameters from 0; property names key the
// device's built-in value block (BuiltinShaderParams.h) on these indices,
// and program parameter sets give the instance matrices fixed slots.
//
// An array name ("zelto_LightColor") shares the index of its first element
// and the array size stored at that index says how many consecutive slots
// it covers. Synonyms map older names onto the same indices. Name matching
// is case-sensitive.
//
// Lifecycle: InitializeBuiltinShaderParamNames builds the four sorted name
// lookups (main thread, at start-up, before any property name is resolved);
// CleanupBuiltinShaderParamNames frees them at shutdown. Both are idempotent.
// While built the lookups never change, so the Is*Param queries may run on
// any thread without locks; they require the lookups to be built (they
// answer false, with an error logged once per call, when not). The
// Get*ParamName queries read constant tables and work at any time.
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include <cstdint>

enum
{
    kShaderInstanceMatrixCount = 6,
};

// Returned for an index outside its table.
extern const char* const kInvalidIndexStringName; // "<noninit>"

void InitializeBuiltinShaderParamNames();
void CleanupBuiltinShaderParamNames();
// The built lookups (null when not built); only this interface's own code
// reads what it points to.
extern void* g_BuiltinShaderParamNameLookups;
// Whether the lookups exist (between Initialize and Cleanup). Every draw
// asks: inline.
inline bool AreBuiltinShaderParamNamesInitialized() { return g_BuiltinShaderParamNameLookups != nullptr; }

// True when the name, a synonym or an array name belongs to that kind; the
// index goes to *outIndex when given. False leaves *outIndex unchanged.
bool IsShaderInstanceMatrixParam(const char* name, int* outIndex = nullptr);
bool IsVectorBuiltinParam(const char* name, int* outIndex = nullptr);
bool IsMatrixBuiltinParam(const char* name, int* outIndex = nullptr);
bool IsTexEnvBuiltinParam(const char* name, int* outIndex = nullptr);

// The table name of an index; "<noninit>" when the index, read unsigned, is
// not below 6, 121, 21 or 26.
const char* GetShaderInstanceMatrixParamName(int index);
const char* GetBuiltinVectorParamName(int index);
const char* GetBuiltinMatrixParamName(int index);
const char* GetBuiltinTexEnvParamName(int index);

// Slots a name starting at that index covers: the array size at the first
// element of an array, 1 elsewhere. The index must be valid (0..120, 0..20)
// and the lookups built.
uint16_t GetBuiltinVectorParamArraySize(BuiltinShaderVectorParam param);
uint16_t GetBuiltinMatrixParamArraySize(BuiltinShaderMatrixParam param);
