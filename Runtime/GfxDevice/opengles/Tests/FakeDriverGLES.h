#pragma once
// A fake OpenGL ES driver for tests: a resolver that hands the entry-point
// loader functions answering with a chosen profile (version, vendor,
// renderer, extensions, limits, pending errors), so vendor and version
// profiles can be tested without their hardware.
//
// Like the real dispatch library, the resolver answers every name: the
// query functions below are real functions; any other name gets a token
// address, distinct per name, that must never be called (it points at data,
// so a call faults at once). Tests compare table slots with TokenFor(name)
// to see which name the loader chose. Names in `unresolvable` get null, as
// a driver without the function would give through dlsym.
//
// One fake is active at a time (the functions are plain C entry points);
// construction makes it the active one, destruction clears that. Main
// thread only.
#include "Runtime/GfxDevice/opengles/ApiGLES.h"

#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class FakeDriverGLES
{
public:
    FakeDriverGLES();
    ~FakeDriverGLES();
    FakeDriverGLES(const FakeDriverGLES&) = delete;
    FakeDriverGLES& operator=(const FakeDriverGLES&) = delete;

    // Sets version (GL_VERSION, GL_MAJOR_VERSION, GL_MINOR_VERSION; an ES
    // 2.0 profile answers neither integer, as a real one would), vendor and
    // renderer, and the minimum limits of that OpenGL ES version.
    void SetProfile(int major, int minor, const char* vendor, const char* renderer);

    static void* GetProcAddress(const char* name);
    void* TokenFor(const char* name) const;

    std::string vendor;
    std::string renderer;
    std::string version;
    std::string shadingLanguageVersion;
    std::vector<std::string> extensions;
    std::map<unsigned, int> integers;                        // glGetIntegerv answers
    std::map<std::pair<unsigned, unsigned>, int> indexedIntegers; // glGetIntegeri_v answers
    std::deque<unsigned> errors;                             // glGetError pops these
    std::set<std::string> unresolvable;
    std::vector<int> sampleCounts;                           // glGetInternalformativ(GL_SAMPLES), descending
    int highpFloatRange = 127;                               // glGetShaderPrecisionFormat(GL_HIGH_FLOAT)
    bool knowsVersionIntegers = true;                        // false: GL_MAJOR_VERSION raises GL_INVALID_ENUM

    int getErrorCalls = 0;
    int getStringiCalls = 0;
    std::vector<std::string> resolvedNames; // every name asked for, in order

private:
    friend struct FakeDriverGLESAccess;
    std::string m_JoinedExtensions;
};
