// A library in the plug-in's place that exports neither entry point.
extern "C" __attribute__((visibility("default"))) int VestrelTestNothingHere() { return 0; }
