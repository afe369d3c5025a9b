// Real libmpv reading real MP4s (index at the end) through the program's media streams from a
// loopback TLS server: items play, share one connection and carry the program's agent; other
// schemes and a redirect to a file are refused; a switch away from a silent server is at once;
// a stream's cookie outlives its close, since mpv may still cancel it.
#include "app/player/mpv_media_network.h"

#include <gtest/gtest.h>
#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <chrono>
#include <clocale>
#include <memory>
#include <thread>

#include "http/media_stream.h"
#include "http/transport_settings.h"
#include "tests/support/proxy_program.h"
#include "tests/support/proxy_variables.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_server.h"

namespace trelvano::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct MpvDeleter {
    void operator()(mpv_handle* mpv) const noexcept { mpv_terminate_destroy(mpv); }
};

class MpvMediaNetwork : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ClearProxyVariables();
        certificates = TestCertificates::Generate();
        ASSERT_TRUE(certificates.has_value());
        TransportSettings settings;
        settings.extraCaFile = certificates->caFile();
        InstallTransportSettings(std::move(settings));
        TempFolder folder;
        clip = GenerateTestMedia(folder.path(), 2).mp4;
    }

    void SetUp() override {
        ASSERT_FALSE(clip.empty()) << "ffmpeg with libx264 must be installed";
        TestServerOptions options;
        options.certFile = certificates->certFile();
        options.keyFile = certificates->keyFile();
        options.keepAlive = true;
        ASSERT_TRUE(server.Start(options));
        server.SetFallback(
            [](const RecordedRequest& request) { return ServeBytes(request, clip, "video/mp4"); });
        std::setlocale(LC_NUMERIC, "C");
        mpv.reset(mpv_create());
        ASSERT_NE(mpv, nullptr);
        ASSERT_TRUE(ApplyMediaNetworkOptions(mpv.get()));
        ASSERT_TRUE(RegisterMediaStreams(mpv.get(), pool));
        for (const char* option : {"vo=null", "ao=null", "idle=yes"}) {
            const std::string text(option);
            const auto equals = text.find('=');
            mpv_set_option_string(mpv.get(), text.substr(0, equals).c_str(),
                                  text.substr(equals + 1).c_str());
        }
        ASSERT_EQ(mpv_initialize(mpv.get()), 0);
    }

    void Load(const std::string& address) {
        const char* command[] = {"loadfile", address.c_str(), "replace", nullptr};
        ASSERT_EQ(mpv_command_async(mpv.get(), 0, command), 0);
    }

    // The item's fate: true at its first frame, false when it ended in an error first.
    std::optional<bool> Outcome(milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            const mpv_event* event = mpv_wait_event(mpv.get(), 0.1);
            if (event->event_id == MPV_EVENT_PLAYBACK_RESTART) {
                return true;
            }
            if (event->event_id == MPV_EVENT_END_FILE &&
                static_cast<mpv_event_end_file*>(event->data)->reason ==
                    MPV_END_FILE_REASON_ERROR) {
                return false;
            }
        }
        return std::nullopt;
    }

    std::string Property(const char* name) {
        char* value = mpv_get_property_string(mpv.get(), name);
        std::string text = value != nullptr ? value : "";
        mpv_free(value);
        return text;
    }

    static inline std::optional<TestCertificates> certificates;
    static inline std::string clip;
    TestServer server;
    // Declared before the handle: the pool must outlive the mpv core.
    MediaConnectionPool pool{MediaStreamSettings{}};
    std::unique_ptr<mpv_handle, MpvDeleter> mpv;
};

TEST_F(MpvMediaNetwork, ItemsPlayOverOneConnectionWithTheMediaAgent) {
    EXPECT_EQ(Property("tls-verify"), "yes");
    EXPECT_EQ(Property("user-agent"), kMediaUserAgent);
    for (const char* path : {"/first.mp4", "/second.mp4", "/third.mp4"}) {
        Load(MediaStreamAddress(server.Url(path)));
        EXPECT_EQ(Outcome(std::chrono::seconds(10)), true) << path;
    }
    const auto requests = server.Requests();
    ASSERT_GE(requests.size(), 3u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.Header("User-Agent"), kMediaUserAgent);
        EXPECT_EQ(request.Header("Range").rfind("bytes=", 0), 0u);
    }
    EXPECT_EQ(server.Connections(), 1u);
}

TEST_F(MpvMediaNetwork, NothingButHttpReachesThePlayer) {
    for (const char* url : {"file:///etc/passwd", "smb://host/share/v.mp4", "rtsp://127.0.0.1/v",
                            "/etc/passwd", "trelvanomedia://file:///etc/passwd"}) {
        EXPECT_EQ(MediaStreamAddress(url), "") << url;
    }
    // Handed over anyway, a wrapped local path is refused by the stream itself.
    Load("trelvanomedia://file:///etc/passwd");
    EXPECT_EQ(Outcome(std::chrono::seconds(5)), false);

    server.Handle("/moved.mp4", RedirectTo("file:///etc/passwd"));
    server.Handle("/list.m3u", [](const RecordedRequest&) {
        TestResponse response;
        response.headerLines = {"Content-Type: audio/x-mpegurl"};
        response.body = "#EXTM3U\n#EXTINF:1,\nfile:///etc/passwd\n";
        return response;
    });
    for (const char* path : {"/moved.mp4", "/list.m3u"}) {
        Load(MediaStreamAddress(server.Url(path)));
        EXPECT_EQ(Outcome(std::chrono::seconds(5)), false) << path;
    }
    EXPECT_EQ(Property("playlist-count"), "1");
    Load(MediaStreamAddress(server.Url("/after.mp4")));
    EXPECT_EQ(Outcome(std::chrono::seconds(10)), true);
}

TEST_F(MpvMediaNetwork, ASwitchAwayFromASilentServerIsAtOnce) {
    server.Handle("/silent.mp4", [](const RecordedRequest&) {
        TestResponse response;
        response.stall = TestResponse::Stall::BeforeHeaders;
        return response;
    });
    Load(MediaStreamAddress(server.Url("/silent.mp4")));
    ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(5)));
    EXPECT_EQ(Outcome(milliseconds(300)), std::nullopt);
    const auto switched = Clock::now();
    Load(MediaStreamAddress(server.Url("/next.mp4")));
    EXPECT_EQ(Outcome(std::chrono::seconds(10)), true);
    EXPECT_LT(Clock::now() - switched, std::chrono::seconds(3));
}

// mpv 0.35 may call a stream's cancel after its close, from another thread; the cookie must
// still be there. Called here as mpv calls them: a read blocked on a silent server, a cancel,
// the close, and the cancel again.
TEST_F(MpvMediaNetwork, ACancelAfterTheCloseFindsTheStreamStillThere) {
    server.Handle("/silent.mp4", [](const RecordedRequest&) {
        TestResponse response;
        response.stall = TestResponse::Stall::BeforeHeaders;
        return response;
    });
    std::string address = MediaStreamAddress(server.Url("/silent.mp4"));
    for (int round = 0; round < 20; ++round) {
        mpv_stream_cb_info info{};
        ASSERT_EQ(OpenMediaStream(&pool, address.data(), &info), 0);
        std::int64_t readResult = 0;
        std::thread reader([&] {
            char buffer[64];
            readResult = info.read_fn(info.cookie, buffer, sizeof buffer);
        });
        ASSERT_TRUE(
            server.WaitForRequests(static_cast<std::size_t>(round) + 1, std::chrono::seconds(5)));
        info.cancel_fn(info.cookie);
        reader.join();
        EXPECT_EQ(readResult, -1);
        info.close_fn(info.cookie);
        info.cancel_fn(info.cookie);
    }
}

// The same through mpv itself: stalled items stopped, or replaced as at a mirror failover,
// again and again, which is where mpv cancels streams it is closing.
TEST_F(MpvMediaNetwork, StoppingStalledItemsOverAndOver) {
    server.Handle("/silent.mp4", [](const RecordedRequest&) {
        TestResponse response;
        response.stall = TestResponse::Stall::BeforeHeaders;
        return response;
    });
    server.Handle("/headers-only.mp4", [](const RecordedRequest& request) {
        TestResponse response = ServeBytes(request, clip, "video/mp4");
        response.stall = TestResponse::Stall::AfterHeaders;
        return response;
    });
    const char* stop[] = {"stop", nullptr};
    for (std::size_t round = 1; round <= 40; ++round) {
        Load(MediaStreamAddress(server.Url(round % 3 == 0 ? "/headers-only.mp4" : "/silent.mp4")));
        ASSERT_TRUE(server.WaitForRequests(round, std::chrono::seconds(5))) << "round " << round;
        if (round % 2 == 0) {
            ASSERT_EQ(mpv_command(mpv.get(), stop), 0);
        }
    }
    Load(MediaStreamAddress(server.Url("/after.mp4")));
    EXPECT_EQ(Outcome(std::chrono::seconds(10)), true);
}

TEST_F(MpvMediaNetwork, MediaGoesWhereTheProxyVariablesSay) {
    ProxyProgram tinyproxy;
    ASSERT_TRUE(tinyproxy.Start(ProxyProgram::Kind::Tinyproxy, "pu", "pp"));
    {
        const ProxyVariables variables({{"https_proxy", tinyproxy.Url()}});
        Load(MediaStreamAddress(server.Url("/through-http-proxy.mp4")));
        EXPECT_EQ(Outcome(std::chrono::seconds(10)), true);
    }
    EXPECT_NE(tinyproxy.Log().find("CONNECT 127.0.0.1:" + std::to_string(server.port())),
              std::string::npos);

    ProxyProgram microsocks;
    ASSERT_TRUE(microsocks.Start(ProxyProgram::Kind::Microsocks, "su", "sp"));
    const ProxyVariables variables({{"all_proxy", microsocks.Url()}});
    Load(MediaStreamAddress(server.Url("/through-socks.mp4")));
    EXPECT_EQ(Outcome(std::chrono::seconds(10)), true);
    // Without its SOCKS proxy the media finds no way: it never goes around it.
    microsocks.Stop();
    const std::size_t served = server.Requests().size();
    Load(MediaStreamAddress(server.Url("/no-way.mp4")));
    EXPECT_EQ(Outcome(std::chrono::seconds(10)), false);
    EXPECT_EQ(server.Requests().size(), served);
}

}  // namespace
}  // namespace trelvano::testing
