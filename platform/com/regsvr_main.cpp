// ostrel-regsvr [-u] MODULE.so: registers (or with -u unregisters) an in-process COM server by
// calling its DllRegisterServer (DllUnregisterServer).
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/runtime.h"
#include "platform/system/program_info.h"

namespace {

constexpr const char* kUsage = "usage: ostrel-regsvr [-u] MODULE.so | --help | --version\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int failure(const std::string& what, ostrel::com::HRESULT hr, const std::string& detail) {
    std::fprintf(stderr, "ostrel-regsvr: %s failed: %s (%s)%s%s\n", what.c_str(),
                 ostrel::com::hresultHex(hr).c_str(), ostrel::com::hresultText(hr).c_str(),
                 detail.empty() ? "" : ": ", detail.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ostrel::com;
    bool unregister = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (const auto code = ostrel::sys::answerInfoRequest(ostrel::sys::infoRequest(argv[i]),
                                                             "ostrel-regsvr", kUsage))
            return *code;
        if (std::strcmp(argv[i], "-u") == 0 && !unregister)
            unregister = true;
        else if (!path && argv[i][0] != '-')
            path = argv[i];
        else
            return usage();
    }
    if (!path)
        return usage();

    CoInitialize();
    HRESULT hr = S_OK;
    std::string detail;
    // The module is loaded by its absolute path; messages name it as the user gave it.
    auto module = Module::load(absoluteModulePath(path), &hr, &detail);
    if (!module)
        return failure(std::string("loading ") + path, hr, detail);

    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto call = reinterpret_cast<DllRegisterServerFn>(module->symbol(entry));
    if (!call)
        return failure(std::string(entry) + " in " + path, HRESULT_FROM_WIN32(127),
                       "the module does not export it");
    hr = call();
    if (FAILED(hr))
        return failure(std::string(entry) + " in " + path, hr, "");
    std::printf("%s in %s succeeded.\n", entry, path);
    CoUninitialize();
    return 0;
}
