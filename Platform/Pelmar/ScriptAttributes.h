// The core library's attributes that the runtime's readers inspect, as
// script code written in C++ sees them: System.AttributeUsageAttribute (on
// an attribute class: where it may be applied, whether more than one may
// be, whether subclasses inherit it), System.ObsoleteAttribute and
// System.Runtime.CompilerServices.FixedBufferAttribute (on a field holding
// a fixed-size buffer: its element type and length).
//
// An assembly attaches them with the AttributeUse values below (see
// Registration::Attribute in the authoring API); a reader finds them with
// pelmar_custom_attrs_get_attr and reads the fields of these layouts.
#pragma once

#include "Platform/Pelmar/Pelmar.h"

#include <cstdint>

namespace pelmar
{
// System.AttributeTargets, the bits of AttributeUsageAttribute.validOn.
enum AttributeTargets : int32_t
{
    kAttributeTargetsAssembly = 1,
    kAttributeTargetsModule = 2,
    kAttributeTargetsClass = 4,
    kAttributeTargetsStruct = 8,
    kAttributeTargetsEnum = 16,
    kAttributeTargetsConstructor = 32,
    kAttributeTargetsMethod = 64,
    kAttributeTargetsProperty = 128,
    kAttributeTargetsField = 256,
    kAttributeTargetsEvent = 512,
    kAttributeTargetsInterface = 1024,
    kAttributeTargetsParameter = 2048,
    kAttributeTargetsDelegate = 4096,
    kAttributeTargetsReturnValue = 8192,
    kAttributeTargetsGenericParameter = 16384,
    kAttributeTargetsAll = 32767
};

// Constructed, it applies everywhere, once, and is inherited.
struct PelmarAttributeUsage
{
    PelmarObject object;
    int32_t validOn; // AttributeTargets
    bool allowMultiple;
    bool inherited;
};

// System.ObsoleteAttribute: the message (may be null) and whether using
// the element is an error rather than a warning.
struct PelmarObsoleteAttribute
{
    PelmarObject object;
    PelmarString* message;
    bool error;
};

struct PelmarFixedBufferAttribute
{
    PelmarObject object;
    PelmarObject* elementType; // System.Type of the elements
    int32_t length;            // elements in the buffer
};
} // namespace pelmar
