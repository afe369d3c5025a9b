// A loopback HTTPS stand-in for the whole service: billboards, item and music info, user
// posts, short links and media files. It records every request.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "features/service/service_hosts.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_server.h"

namespace trelvano::testing {

// Users the double knows, by sec_uid.
inline constexpr const char* kUser47 = "MS4wLjABAAAA_user47";    // 21 + 21 + 5 works
inline constexpr const char* kUserStuck = "MS4wLjABAAAA_stuck";  // has_more forever, same cursor
inline constexpr const char* kUserEmpty = "MS4wLjABAAAA_empty";  // no works, has_more true
inline constexpr const char* kUser47Nickname = "小鱼的日常";

// Short-link paths the double answers.
inline constexpr const char* kShortLinkThreeUrls = "/AbCd123/";   // 302 to kItemThreeUrls
inline constexpr const char* kShortLinkChinese = "/XyZ7890/";     // 302 to kItemChinese
inline constexpr const char* kShortLinkNoRedirect = "/Plain00/";  // 200, no Location

// Faults of the media files, for downloads that must survive them; ClearOverrides ends them.
struct MediaFaults {
    // The next `drops` media answers end the connection after this many body bytes.
    std::optional<std::size_t> dropAfterBytes = std::nullopt;
    int drops = 0;
    // Range requests are answered with the whole file (200), as some servers do.
    bool ignoreRange = false;
    // The body is sent chunked, with no length announced.
    bool withoutLength = false;
    // The header block is sent, then nothing until the double stops.
    bool stallAfterHeaders = false;
};

struct ServiceDoubleOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;
    // Host names put on the certificate besides localhost and the loopback addresses.
    std::vector<std::string> extraDnsNames;
    // When set, every host of Hosts() is this name (with the port unless it is 443).
    std::optional<std::string> hostName;
    // Every answer waits this long first.
    std::chrono::milliseconds delay{0};
    int billboardEntries = 50;
    // Users besides the built-in ones.
    struct User {
        std::string secUid;
        std::string nickname;
        int works = 0;
    };
    std::vector<User> extraUsers;
    // Media files are served by a second, plain HTTP server on the same address, and play URLs
    // point there: the media player's HTTP source trusts only the system's certificates.
    bool plainHttpMedia = false;
    // Media files are served over TLS by a second server that keeps its connections open, as a
    // CDN does, and play URLs point there.
    bool keepAliveMedia = false;
    // When set, play URLs point here ("https://host:port") instead of at the media server: at a
    // relay in front of it, say.
    std::string mediaBase;
    // Durations (ms) given in turn to the items without a shape of their own (3000 when empty).
    std::vector<int> itemDurationsMs;
    // The play URL of such an item ends in "&n=" and the answer's number, as the service's signed
    // URLs differ from one answer to the next.
    bool numberPlayUrls = false;
};

class ServiceDouble {
  public:
    ServiceDouble() = default;
    ServiceDouble(const ServiceDouble&) = delete;
    ServiceDouble& operator=(const ServiceDouble&) = delete;
    ~ServiceDouble();

    // Makes the certificates and starts serving; false when either failed.
    bool Start(const ServiceDoubleOptions& options = {});
    void Stop();

    // The service's hosts, all pointing at this double.
    ServiceHosts Hosts() const;
    // "https://host:port" ("http://address:port" with plain HTTP media): what play URLs in the
    // documents start with.
    std::string MediaBase() const;
    std::string CaFile() const { return certificates_ ? certificates_->caFile() : ""; }
    TestServer& server() { return server_; }
    // Serves the media files when they go over plain HTTP; idle otherwise.
    TestServer& mediaServer() { return mediaServer_; }

    // Every request, those to the plain HTTP media server included, in the order received.
    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> RequestsTo(const std::string& path) const;
    void ClearRequests() {
        server_.ClearRequests();
        mediaServer_.ClearRequests();
    }

    // Replaces the document a billboard type answers (UTF-8 bytes as sent).
    void SetBillboard(int billboardType, std::string body);
    // Replaces the item-info answer for one item id.
    void SetItemInfo(const std::string& itemId, std::string body);
    // Adds a user with `works` works served 21 a page.
    void AddUser(const std::string& secUid, const std::string& nickname, int works);
    // Answers the request for exactly this target (path and query) with `response` instead,
    // until ClearOverrides: faults such as resets, stalls and redirect loops.
    void Override(const std::string& target, TestResponse response);
    void ClearOverrides();
    // Every answer from now on waits this long first.
    void SetDelay(std::chrono::milliseconds delay);
    // Media bytes served at /media/video.mp4 and /media/song.mp3 (empty until set).
    void SetMedia(std::string mp4, std::string mp3);
    void SetMediaFaults(MediaFaults faults);

  private:
    TestResponse Billboard(const RecordedRequest& request);
    TestResponse ItemInfo(const RecordedRequest& request);
    TestResponse MusicInfo(const RecordedRequest& request);
    TestResponse UserPosts(const RecordedRequest& request);
    TestResponse ShortLink(const RecordedRequest& request);
    TestResponse Media(const RecordedRequest& request);
    TestResponse Json(std::string body) const;
    std::chrono::milliseconds Delay() const;
    std::optional<TestResponse> OverrideFor(const std::string& target) const;

    struct User {
        std::string nickname;
        int works = 0;
    };

    ServiceDoubleOptions options_;
    std::optional<TestCertificates> certificates_;
    TestServer server_;
    TestServer mediaServer_;
    mutable std::mutex mutex_;
    std::map<int, std::string> billboards_;
    std::map<std::string, std::string> itemInfos_;
    std::map<std::string, User> users_;
    std::map<std::string, TestResponse> overrides_;
    std::string mp4_;
    std::string mp3_;
    MediaFaults mediaFaults_;
    std::atomic<long long> delayMilliseconds_{0};
    std::size_t itemInfoAnswers_ = 0;
};

// The value of `key` in the query of a request target ("" when absent).
std::string QueryValue(const std::string& target, const std::string& key);

// Generates a short MP4 (H.264) and MP3 with the ffmpeg program into `directory`; empty texts when
// the encoders are missing.
struct GeneratedMedia {
    std::string mp4;
    std::string mp3;
};
GeneratedMedia GenerateTestMedia(const std::string& directory, int seconds = 2);

}  // namespace trelvano::testing
