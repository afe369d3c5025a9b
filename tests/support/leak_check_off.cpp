// Leak checking off for the Qt tests: fontconfig, D-Bus, PulseAudio and GStreamer keep
// allocations until the process ends, which the checker would report as the test's own. Every
// other sanitizer check stays on, and ASAN_OPTIONS still overrides this.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
