// The write-once transport settings.
#include "http/transport_settings.h"

namespace trelvano {
namespace {

TransportSettings& Settings() {
    // Built on the first call from whichever function asks first, so the header's default limits
    // apply until something is installed.
    static TransportSettings settings;
    return settings;
}

}  // namespace

void InstallTransportSettings(TransportSettings settings) {
    Settings() = std::move(settings);
}

const TransportSettings& CurrentTransportSettings() {
    return Settings();
}

}  // namespace trelvano
