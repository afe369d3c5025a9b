// Driving the exchange's transfer: slices of the multi handle's wait, the caller's wait hook,
// and the stop checks (cancel, stall, low speed, deadline) between them.
#include "http/curl_transport_p.h"
#include "http/transport_settings.h"

namespace trelvano::curl_transport_p {
namespace {

constexpr int kWaitSliceMs = 20;

// Connecting has its own limit in libcurl; once connected, a stretch without progress longer
// than the limit ends the exchange. The stall clock starts when the connection stands.
bool Stalled(CURL* easy, Progress& progress, bool& connected) {
    if (!connected) {
        curl_off_t connectTime = 0;
        curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime);
        if (connectTime == 0) {
            return false;
        }
        connected = true;
        progress.lastActivity = Clock::now();
        progress.windowStart = progress.lastActivity;
        progress.movedAtWindowStart =
            progress.received + static_cast<std::uint64_t>(progress.lastUploaded);
    }
    const auto limit = std::chrono::milliseconds(progress.request->stallTimeoutMs);
    return Clock::now() - progress.lastActivity > limit;
}

// Each byte resets the stall clock, so a server that sends one now and then would never stall:
// the bytes moved over a whole window must reach the low-speed limit.
bool TooSlow(Progress& progress) {
    const TransportSettings& settings = CurrentTransportSettings();
    if (settings.lowSpeedBytesPerSecond <= 0 || settings.lowSpeedWindowMs <= 0) {
        return false;
    }
    const long windowMs = settings.lowSpeedWindowMs;
    const Clock::time_point now = Clock::now();
    if (now - progress.windowStart < std::chrono::milliseconds(windowMs)) {
        return false;
    }
    const std::uint64_t movedNow =
        progress.received + static_cast<std::uint64_t>(progress.lastUploaded);
    const std::uint64_t moved = movedNow - progress.movedAtWindowStart;
    progress.windowStart = now;
    progress.movedAtWindowStart = movedNow;
    return moved * 1000 < static_cast<std::uint64_t>(settings.lowSpeedBytesPerSecond) *
                              static_cast<std::uint64_t>(windowMs);
}

bool PastDeadline(const Progress& progress) {
    const long deadlineMs = progress.request->deadlineMs;
    return deadlineMs > 0 &&
           Clock::now() - progress.started > std::chrono::milliseconds(deadlineMs);
}

// The hooks run on the caller's thread between slices; what they throw ends the exchange.
bool ServeWaitAndCheckStop(CURL* easy, Progress& progress, bool& connected) {
    try {
        if (StopRequested(*progress.request) || PastDeadline(progress) ||
            Stalled(easy, progress, connected) || (connected && TooSlow(progress))) {
            progress.abort = Abort::Stopped;
            return true;
        }
        return false;
    } catch (...) {
        progress.abort = Abort::Failed;
        return true;
    }
}

void ServeWait(const TransportRequest& request, Progress& progress) {
    try {
        if (request.whileWaiting) {
            request.whileWaiting();
        }
    } catch (...) {
        progress.abort = Abort::Failed;
    }
}

CURLcode FinishedResult(CURLM* multi) {
    int queued = 0;
    CURLMsg* message = curl_multi_info_read(multi, &queued);
    return message != nullptr && message->msg == CURLMSG_DONE ? message->data.result
                                                              : CURLE_RECV_ERROR;
}
}  // namespace

bool StopRequested(const TransportRequest& request) {
    const auto& settingsCancel = CurrentTransportSettings().cancelRequested;
    return (settingsCancel && settingsCancel()) || (request.cancelled && request.cancelled());
}
// Runs the transfer in slices of at most 20 ms, serving the wait hook and the stop checks.
CURLcode Drive(CURLM* multi, CURL* easy, Progress& progress) {
    bool connected = false;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            progress.abort = Abort::Stopped;
            return CURLE_OPERATION_TIMEDOUT;
        }
        if (running == 0) {
            return FinishedResult(multi);
        }
        if (ServeWaitAndCheckStop(easy, progress, connected)) {
            return CURLE_OPERATION_TIMEDOUT;
        }
        curl_multi_poll(multi, nullptr, 0, kWaitSliceMs, nullptr);
        ServeWait(*progress.request, progress);
        if (progress.abort != Abort::None) {
            return CURLE_ABORTED_BY_CALLBACK;
        }
    }
}

}  // namespace trelvano::curl_transport_p
