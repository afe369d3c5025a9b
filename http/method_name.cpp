// The method table of the request options.
#include <array>

#include "http/http_options.h"

namespace trelvano {

Text MethodName(int index) {
    static constexpr std::array<const char*, 8> kMethods = {
        "GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
    return kMethods[(index < 0 || index > 7) ? 0 : static_cast<std::size_t>(index)];
}

}  // namespace trelvano
