#pragma once
// The application's data, streaming-assets and persistent-data paths that
// the script API answers with.
#include "Runtime/Containers/CoreString.h"

// The application folder joined with "Data".
core::string GetAppDataPath();
// The data path joined with "Raw".
core::string GetStreamingAssetsPath();
// The host's persistent data folder, created with its missing parents when
// it does not exist; empty when the host gives none or it cannot be made.
core::string GetPersistentDataPathApplicationSpecific();
