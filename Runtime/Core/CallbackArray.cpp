/*
 * Builds the log entries for the two refusals Register can make: the full-array one carries kFatal
 * as well as kError, the null one is a plain error string.
 */
#include "Runtime/Core/CallbackArray.h"
#include "Runtime/Logging/LogAssert.h"

void callback_array_detail::ReportCallbackArrayFull()
{
    DebugStringToFileData data;
    data.message = "Callback registration failed. Increase kMaxCallback.";
    data.file = "";
    data.line = 191;
    data.column = -1;
    data.flags = kError | kFatal;
    data.instanceID = 0;
    DebugStringToFile(data);
}

void callback_array_detail::ReportNullCallback()
{
    ErrorString("Callback registration failed: no callback function given.");
}
