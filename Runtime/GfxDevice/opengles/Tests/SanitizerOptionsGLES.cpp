// Sanitizer defaults for the test executable that runs the OpenGL ES tests.
//
// The GL driver (Mesa, loaded through EGL) keeps per-thread state in
// dynamic TLS. After enough contexts have come and gone in one process,
// the address sanitizer's tracking of dynamic TLS blocks holds a range that
// is no longer mapped, and the leak checker's tracer crashes reading it at
// exit (after every test passed), which fails the run. Not intercepting
// __tls_get_addr stops that tracking; heap leaks are still checked. A
// setting in ASAN_OPTIONS still wins over this default.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
