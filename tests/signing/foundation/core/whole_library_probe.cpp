// A loadable module holding the whole foundation library: the tests check that it can be unloaded,
// which a process-unique symbol (for instance from std::latch or std::atomic::wait) would prevent.
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT int WholeProbeAlive() { return 1; }
