// Settings of the transport that the program installs once, before its first request.
#pragma once

#include <functional>
#include <string>

namespace trelvano {

// A document request (the request engines') ends after this long however its server paces the
// bytes: the largest answer is about 150 KB, and a server that sends a byte now and then must
// not hold the window's load for ever.
inline constexpr long kDocumentDeadlineMs = 120000;
// Any transfer, media downloads included, that moves fewer bytes than this a second over a whole
// window (counted from the connection) counts as broken: a document request fails, a download
// resumes or moves on to its next mirror.
inline constexpr long kLowSpeedBytesPerSecond = 1024;
inline constexpr long kLowSpeedWindowMs = 30000;

struct TransportSettings {
    // A PEM file of certificates trusted in addition to the system's store (tests use their own
    // CA here). Certificates are always checked.
    std::string extraCaFile;
    // Called while a WinHTTP-engine transfer waits and at the points the engine names, so a
    // window that makes the request stays responsive. May be empty.
    std::function<void()> processPendingEvents;
    // Answers true once the program is closing: running transfers stop, new ones are not sent.
    std::function<bool()> cancelRequested;
    // The limits above; tests make them short.
    long documentDeadlineMs = kDocumentDeadlineMs;
    long lowSpeedBytesPerSecond = kLowSpeedBytesPerSecond;
    long lowSpeedWindowMs = kLowSpeedWindowMs;
};

// Installs the settings. Call before the first request and before any other thread starts.
void InstallTransportSettings(TransportSettings settings);
const TransportSettings& CurrentTransportSettings();

}  // namespace trelvano
