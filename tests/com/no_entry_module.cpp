// A loadable module without COM entry points, to check how the runtime rejects it.
extern "C" int ostrelComTestMarker() {
    return 42;
}
