// A library in the plug-in's place with "Initialize" but no "Create".
extern "C" __attribute__((visibility("default"))) void Initialize() {}
