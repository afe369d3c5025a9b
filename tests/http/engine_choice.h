// Running one request through any of the three engines, for tests that hold them all to the
// same rule.
#pragma once

#include <string>

#include "http/request_engines.h"

namespace trelvano::testing {

enum class Engine { WinHttp, WinInet, Com };

inline constexpr Engine kAllEngines[] = {Engine::WinHttp, Engine::WinInet, Engine::Com};

const char* EngineName(Engine engine);

// The response body the engine returns (the WinHTTP engine's text as bytes).
ByteBuffer RunEngine(Engine engine, const std::string& url, const HttpRequestOptions& options = {});

}  // namespace trelvano::testing
