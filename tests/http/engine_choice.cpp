// One request through the engine a test names.
#include "tests/http/engine_choice.h"

namespace trelvano::testing {

// The switch has a case per engine and no default, which lets compilers warn about a missing one.
// Parameterised tests build their names from this text, so it must stay unique.
const char* EngineName(Engine engine) {
    switch (engine) {
        case Engine::WinHttp:
            return "WinHttp";
        case Engine::WinInet:
            return "WinInet";
        case Engine::Com:
            return "Com";
    }
    return "";
}

ByteBuffer RunEngine(Engine engine, const std::string& url, const HttpRequestOptions& options) {
    switch (engine) {
        case Engine::WinHttp:
            return ToBytes(WinHttpApiRequest(url, options));
        case Engine::WinInet:
            return WinInetRequest(url, options);
        case Engine::Com:
            return ComHttpRequest(url, options);
    }
    // Reached only for a value outside the enum; no request is sent.
    return {};
}

}  // namespace trelvano::testing
