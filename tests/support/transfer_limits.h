// Short transfer limits in the transport settings for the life of a test, so that slow servers
// are judged in a second rather than in minutes; the settings before come back afterwards.
#pragma once

#include "http/transport_settings.h"

namespace trelvano::testing {

class ShortTransferLimits {
  public:
    ShortTransferLimits(long documentDeadlineMs, long lowSpeedBytesPerSecond, long lowSpeedWindowMs)
        : saved_(CurrentTransportSettings()) {
        TransportSettings settings = saved_;
        settings.documentDeadlineMs = documentDeadlineMs;
        settings.lowSpeedBytesPerSecond = lowSpeedBytesPerSecond;
        settings.lowSpeedWindowMs = lowSpeedWindowMs;
        InstallTransportSettings(std::move(settings));
    }
    ~ShortTransferLimits() { InstallTransportSettings(saved_); }
    ShortTransferLimits(const ShortTransferLimits&) = delete;
    ShortTransferLimits& operator=(const ShortTransferLimits&) = delete;

  private:
    TransportSettings saved_;
};

}  // namespace trelvano::testing
