// ostrel-regsvr [-u] MODULE.so: registers (or with -u unregisters) an in-process COM server by
// calling its DllRegisterServer (DllUnregisterServer).
#include <cstdio>
#include <string>

#include "platform/com/runtime.h"
#include "platform/system/command_line.h"

namespace {

constexpr const char* kUsage = "usage: ostrel-regsvr [-u] MODULE.so | --help | --version\n";
constexpr int kExitUsage = 2;

// Prints one line such as "ostrel-regsvr: loading m.so failed: <hex> (<text>): <detail>", leaving
// out ": <detail>" when detail is empty, and gives the exit status 1.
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
    std::string modulePath;
    const auto line = ostrel::sys::makeCommandLine(
        "ostrel-regsvr", "Register an in-process COM server by calling its DllRegisterServer.");
    ostrel::sys::setUsage(*line, kUsage);
    line->add_flag("-u", unregister, "Unregister instead: call DllUnregisterServer")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    line->add_option("MODULE.so", modulePath, "The module, by any path")->required();
    // A returned value means parsing has already settled the exit status, so the program ends
    // before any COM work.
    if (const auto code = ostrel::sys::parseCommandLine(*line, argc, argv, kExitUsage))
        return *code;
    const char* path = modulePath.c_str();

    CoInitialize();
    HRESULT hr = S_OK;
    std::string detail;
    // The module is loaded by its absolute path; messages name it as the user gave it.
    auto module = Module::load(absoluteModulePath(path), &hr, &detail);
    if (!module)
        return failure(std::string("loading ") + path, hr, detail);

    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    // The entry is called while `module` still keeps the library mapped; both entry points share
    // the DllRegisterServerFn signature.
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
