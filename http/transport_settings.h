// Settings of the transport that the program installs once, before its first request.
#pragma once

#include <functional>
#include <string>

namespace trelvano {

struct TransportSettings {
    // A PEM file of certificates trusted in addition to the system's store (tests use their own
    // CA here). Certificates are always checked.
    std::string extraCaFile;
    // Called while a WinHTTP-engine transfer waits and at the points the engine names, so a
    // window that makes the request stays responsive. May be empty.
    std::function<void()> processPendingEvents;
    // Answers true once the program is closing: running transfers stop, new ones are not sent.
    std::function<bool()> cancelRequested;
};

// Installs the settings. Call before the first request and before any other thread starts.
void InstallTransportSettings(TransportSettings settings);
const TransportSettings& CurrentTransportSettings();

}  // namespace trelvano
