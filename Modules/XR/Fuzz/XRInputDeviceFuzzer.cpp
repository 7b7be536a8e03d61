// Feeds a provider's device description and state through the definition
// interface, the value readers and the descriptor writer: refused texts and
// types, offset tables that point anywhere and states of any size must end
// in a refusal, never a read outside the state.
#include "Modules/XR/Fuzz/XRInputDeviceFuzzFormat.h"
#include "Modules/XR/XRInputDevice.h"
#include "Modules/XR/XRInputToISX.h"
#include "Runtime/Logging/LogAssert.h"

#include <string>

namespace
{
    bool Silence(LogType, const char*, va_list) { return false; }
}

// Bytes that end too early are dropped without touching a device. Otherwise the device is
// described first, then given its state, then queried; the return value is 0 either way.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A function-local static, so the handler is installed once per process and not for each
    // input.
    static const LogEntryHandler s_Previous = SetLogEntryHandler(&Silence);
    (void)s_Previous;
    XRFuzzDevice input;
    if (!DecodeXRFuzzDevice(data, size, input))
        return 0;
    XRInputDevice device;
    // Passed on through c_str(), so a zero byte inside the name ends the text the device sees.
    const std::string name(input.name.begin(), input.name.end());
    IZeltoXRInputDeviceDefinition& provider = device;
    provider.SetName(name.c_str());
    provider.SetManufacturer(name.c_str());
    provider.SetCharacteristics(input.characteristics);
    for (const XRFuzzFeature& f : input.features)
    {
        // Bytes other than 0xFF are cast without a range check, so out-of-range types reach the
        // device too. A usage number of 6 or more, including 0xFF, becomes a null usage.
        const ZeltoXRInputFeatureType type = f.type == 0xFF ? ZeltoXRInputFeatureType(kZeltoXRInputFeatureTypeInvalid) : ZeltoXRInputFeatureType(f.type);
        const char* usage = f.usage < kXRFuzzUsageCount ? kXRFuzzUsages[f.usage] : nullptr;
        if (type == kZeltoXRInputFeatureTypeCustom)
        {
            const uint32_t index = provider.AddCustomFeature(name.c_str(), f.customSize);
            if (usage != nullptr)
                provider.AddUsageAtIndex(index, usage);
        }
        else
        {
            provider.AddFeatureWithUsage(name.c_str(), type, usage);
        }
    }
    // The count comes from the offset table and not from the features the device accepted, so the
    // two can differ when some were refused. The pointers refer to input's vectors, which must
    // stay unchanged while the device is read.
    device.state.featureCount = uint32_t(input.offsets.size());
    device.state.offsets = input.offsets.data();
    device.state.buffer = input.state.empty() ? nullptr : input.state.data();
    device.state.bufferSize = uint32_t(input.state.size());

    for (const char* usage : kXRFuzzUsages)
        device.FindFeatureIndexByUsage(XRInputFeatureUsageId(usage));
    // Runs one index past the last feature on purpose, so the out-of-range answer is exercised
    // even for a device with no features. Each index is read as all three value types, whatever
    // its own type is.
    for (uint32_t i = 0; i <= device.inputFeatures.size(); ++i)
    {
        bool b;
        float f;
        Vector2f v;
        device.TryGetFeatureValue(i, b);
        device.TryGetFeatureValue(i, f);
        device.TryGetFeatureValue(i, v);
        device.GetFeatureType(i);
    }
    XRInputDeviceDescriptorJson(device);
    return 0;
}
