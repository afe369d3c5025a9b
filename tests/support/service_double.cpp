// Routes of the service double.
#include "tests/support/service_double.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/service_fixtures.h"

namespace trelvano::testing {

namespace {

constexpr int kPageSize = 21;
constexpr long long kFirstCursor = 1700000000000;
constexpr long long kCursorStep = 86400000;

std::string CursorAfterPage(int page) {
    return std::to_string(kFirstCursor - page * kCursorStep);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string QueryValue(const std::string& target, const std::string& key) {
    const std::size_t question = target.find('?');
    if (question == std::string::npos) {
        return "";
    }
    std::stringstream query(target.substr(question + 1));
    std::string pair;
    while (std::getline(query, pair, '&')) {
        const std::size_t equals = pair.find('=');
        if (pair.substr(0, equals) == key) {
            return equals == std::string::npos ? "" : pair.substr(equals + 1);
        }
    }
    return "";
}

ServiceDouble::~ServiceDouble() {
    Stop();
}

bool ServiceDouble::Start(const ServiceDoubleOptions& options) {
    options_ = options;
    delayMilliseconds_ = options.delay.count();
    CertificateRequest request;
    request.dnsNames.insert(request.dnsNames.end(), options.extraDnsNames.begin(),
                            options.extraDnsNames.end());
    certificates_ = TestCertificates::Generate(request);
    if (!certificates_) {
        return false;
    }
    for (int type : {1, 9, 4, 5}) {
        billboards_[type] = BillboardJson(type, options.billboardEntries);
    }
    users_[kUser47] = {kUser47Nickname, 47};
    users_[kUserStuck] = {"卡住的用户", 21};
    users_[kUserEmpty] = {"空空如也", 0};
    for (const auto& user : options.extraUsers) {
        users_[user.secUid] = {user.nickname, user.works};
    }

    using Route = TestResponse (ServiceDouble::*)(const RecordedRequest&);
    auto route = [this](Route answer) {
        return [this, answer](const RecordedRequest& request) {
            if (auto overridden = OverrideFor(request.target)) {
                return *overridden;
            }
            return (this->*answer)(request);
        };
    };
    server_.Handle("/aweme/v1/creator/data/billboard/", route(&ServiceDouble::Billboard));
    server_.Handle("/web/api/v2/aweme/iteminfo/", route(&ServiceDouble::ItemInfo));
    server_.Handle("/web/api/v2/music/info/", route(&ServiceDouble::MusicInfo));
    server_.Handle("/web/api/v2/aweme/post/", route(&ServiceDouble::UserPosts));
    const bool separateMedia = options.plainHttpMedia || options.keepAliveMedia;
    TestServer& media = separateMedia ? mediaServer_ : server_;
    media.Handle("/media/video.mp4", route(&ServiceDouble::Media));
    media.Handle("/media/song.mp3", route(&ServiceDouble::Media));
    server_.SetFallback(route(&ServiceDouble::ShortLink));
    if (separateMedia) {
        TestServerOptions mediaOptions;
        mediaOptions.address = options.address;
        if (!options.plainHttpMedia) {
            mediaOptions.certFile = certificates_->certFile();
            mediaOptions.keyFile = certificates_->keyFile();
            mediaOptions.keepAlive = true;
        }
        if (!mediaServer_.Start(mediaOptions)) {
            return false;
        }
    }
    return server_.Start({.address = options.address,
                          .port = options.port,
                          .certFile = certificates_->certFile(),
                          .keyFile = certificates_->keyFile()});
}

void ServiceDouble::Stop() {
    server_.Stop();
    mediaServer_.Stop();
}

ServiceHosts ServiceDouble::Hosts() const {
    std::string host = options_.hostName.value_or(options_.address);
    if (server_.port() != 443) {
        host += ":" + std::to_string(server_.port());
    }
    return {host, host, host, host, host};
}

std::string ServiceDouble::MediaBase() const {
    if (!options_.mediaBase.empty()) {
        return options_.mediaBase;
    }
    if (options_.plainHttpMedia || options_.keepAliveMedia) {
        return mediaServer_.BaseUrl();
    }
    return "https://" + Hosts().webApiHost;
}

std::vector<RecordedRequest> ServiceDouble::Requests() const {
    std::vector<RecordedRequest> requests = server_.Requests();
    if (options_.plainHttpMedia || options_.keepAliveMedia) {
        std::vector<RecordedRequest> media = mediaServer_.Requests();
        requests.insert(requests.end(), std::make_move_iterator(media.begin()),
                        std::make_move_iterator(media.end()));
        std::stable_sort(requests.begin(), requests.end(),
                         [](const RecordedRequest& a, const RecordedRequest& b) {
                             return a.receivedAt < b.receivedAt;
                         });
    }
    return requests;
}

std::vector<RecordedRequest> ServiceDouble::RequestsTo(const std::string& path) const {
    std::vector<RecordedRequest> matching;
    for (RecordedRequest& request : Requests()) {
        if (request.path() == path) {
            matching.push_back(std::move(request));
        }
    }
    return matching;
}

void ServiceDouble::SetBillboard(int billboardType, std::string body) {
    std::lock_guard lock(mutex_);
    billboards_[billboardType] = std::move(body);
}

void ServiceDouble::SetItemInfo(const std::string& itemId, std::string body) {
    std::lock_guard lock(mutex_);
    itemInfos_[itemId] = std::move(body);
}

void ServiceDouble::AddUser(const std::string& secUid, const std::string& nickname, int works) {
    std::lock_guard lock(mutex_);
    users_[secUid] = {nickname, works};
}

void ServiceDouble::Override(const std::string& target, TestResponse response) {
    std::lock_guard lock(mutex_);
    overrides_[target] = std::move(response);
}

void ServiceDouble::ClearOverrides() {
    std::lock_guard lock(mutex_);
    overrides_.clear();
    mediaFaults_ = {};
}

std::optional<TestResponse> ServiceDouble::OverrideFor(const std::string& target) const {
    std::lock_guard lock(mutex_);
    const auto it = overrides_.find(target);
    return it == overrides_.end() ? std::nullopt : std::optional<TestResponse>(it->second);
}

void ServiceDouble::SetDelay(std::chrono::milliseconds delay) {
    delayMilliseconds_ = delay.count();
}

std::chrono::milliseconds ServiceDouble::Delay() const {
    return std::chrono::milliseconds(delayMilliseconds_.load());
}

void ServiceDouble::SetMedia(std::string mp4, std::string mp3) {
    std::lock_guard lock(mutex_);
    mp4_ = std::move(mp4);
    mp3_ = std::move(mp3);
}

TestResponse ServiceDouble::Json(std::string body) const {
    TestResponse response;
    response.headerLines = {"Content-Type: application/json; charset=utf-8",
                            "Set-Cookie: ttwid=1%7Ctest; Path=/; HttpOnly"};
    response.body = std::move(body);
    response.delay = Delay();
    return response;
}

TestResponse ServiceDouble::Billboard(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    const auto it =
        billboards_.find(std::atoi(QueryValue(request.target, "billboard_type").c_str()));
    return Json(it == billboards_.end() ? "{\"status_code\":8}" : it->second);
}

TestResponse ServiceDouble::ItemInfo(const RecordedRequest& request) {
    const std::string id = QueryValue(request.target, "item_ids");
    std::lock_guard lock(mutex_);
    const auto it = itemInfos_.find(id);
    if (it != itemInfos_.end()) {
        return Json(it->second);
    }
    const std::size_t answer = itemInfoAnswers_++;
    const std::vector<int>& durations = options_.itemDurationsMs;
    const int duration = durations.empty() ? 3000 : durations[answer % durations.size()];
    const std::string tail = options_.numberPlayUrls ? "&n=" + std::to_string(answer) : "";
    return Json(ItemInfoJson(id, MediaBase(), duration, tail));
}

TestResponse ServiceDouble::MusicInfo(const RecordedRequest& request) {
    return Json(MusicInfoJson(QueryValue(request.target, "music_id"), MediaBase()));
}

TestResponse ServiceDouble::UserPosts(const RecordedRequest& request) {
    const std::string secUid = QueryValue(request.target, "sec_uid");
    const std::string cursor = QueryValue(request.target, "max_cursor");
    std::lock_guard lock(mutex_);
    const auto it = users_.find(secUid);
    if (it == users_.end()) {
        return Json("{\"status_code\":2,\"status_msg\":\"invalid sec_uid\"}");
    }
    const User& user = it->second;
    if (secUid == kUserStuck) {
        return Json(UserPostsJson(user.nickname, 0, kPageSize, std::to_string(kFirstCursor), true));
    }
    if (user.works == 0) {
        return Json(UserPostsJson(user.nickname, 0, 0, "0", true));
    }
    int page = 0;
    if (!cursor.empty()) {
        page = static_cast<int>((kFirstCursor - std::atoll(cursor.c_str())) / kCursorStep) + 1;
    }
    const int first = page * kPageSize;
    const int count = std::max(0, std::min(kPageSize, user.works - first));
    const bool hasMore = first + count < user.works;
    return Json(UserPostsJson(user.nickname, first, count, CursorAfterPage(page), hasMore));
}

TestResponse ServiceDouble::ShortLink(const RecordedRequest& request) {
    TestResponse response;
    response.delay = Delay();
    const std::string path = request.path();
    std::string itemId;
    if (path == kShortLinkThreeUrls) {
        itemId = kItemThreeUrls;
    } else if (path == kShortLinkChinese) {
        itemId = kItemChinese;
    } else if (path == kShortLinkNoRedirect) {
        response.headerLines = {"Content-Type: text/html; charset=utf-8"};
        response.body = "<html><body>no redirect here</body></html>";
        return response;
    } else {
        response.status = 404;
        response.reason = "Not Found";
        return response;
    }
    response.status = 302;
    response.reason = "Found";
    response.headerLines = {
        "Content-Type: text/html; charset=utf-8",
        "Location: https://www.iesdouyin.com/share/video/" + itemId +
            "/?region=CN&mid=6900000000000000001&u_code=0&did=1&with_sec_did=1"};
    response.body = "<a href=\"https://www.iesdouyin.com/share/video/" + itemId + "/\">Found</a>.";
    return response;
}

void ServiceDouble::SetMediaFaults(MediaFaults faults) {
    std::lock_guard lock(mutex_);
    mediaFaults_ = faults;
}

TestResponse ServiceDouble::Media(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    const bool video = request.path() == "/media/video.mp4";
    const std::string& bytes = video ? mp4_ : mp3_;
    const std::string type = video ? "video/mp4" : "audio/mpeg";
    TestResponse response;
    if (mediaFaults_.ignoreRange) {
        response.headerLines = {"Content-Type: " + type};
        response.body = bytes;
    } else {
        response = ServeBytes(request, bytes, type);
    }
    if (mediaFaults_.dropAfterBytes && mediaFaults_.drops > 0) {
        --mediaFaults_.drops;
        response.closeAfterBodyBytes = mediaFaults_.dropAfterBytes;
    }
    response.chunked = mediaFaults_.withoutLength;
    if (mediaFaults_.stallAfterHeaders) {
        response.stall = TestResponse::Stall::AfterHeaders;
    }
    return response;
}

GeneratedMedia GenerateTestMedia(const std::string& directory, int seconds) {
    const std::string mp4 = directory + "/video.mp4";
    const std::string mp3 = directory + "/song.mp3";
    const std::string length = std::to_string(seconds);
    // The MP4 keeps its index at the end, as the service's files do.
    const std::string ffmpeg = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i ";
    const std::string videoCommand = ffmpeg + "testsrc=size=320x240:rate=25:d=" + length +
                                     " -c:v libx264 -pix_fmt yuv420p '" + mp4 + "' >/dev/null 2>&1";
    const std::string audioCommand =
        ffmpeg + "sine=d=" + length + " -c:a libmp3lame '" + mp3 + "' >/dev/null 2>&1";
    GeneratedMedia media;
    if (std::system(videoCommand.c_str()) == 0) {
        media.mp4 = ReadFile(mp4);
    }
    if (std::system(audioCommand.c_str()) == 0) {
        media.mp3 = ReadFile(mp3);
    }
    return media;
}

}  // namespace trelvano::testing
