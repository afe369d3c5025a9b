// Media and downloads never step from a public address to a local one, nor from https to http.
// Tests may only use loopback, so the "public" server stands on 127.0.0.2 and the floor is told
// to take that one address as public; every other server here is on 127.0.0.1.
#include "http/address_floor.h"

#include <gtest/gtest.h>

#include <random>

#include "http/curl_transport.h"
#include "http/media_stream.h"
#include "tests/http/loopback_environment.h"

namespace trelvano::testing {
namespace {

// The address rule is tested at two levels: first the classification and the per-request chains on
// literal addresses, then whole transfers between loopback servers. For the transfers, a table of
// redirects names the first server, the target and whether the step is allowed, and each row runs
// once as a played stream and once as a download. The last test sends separate requests instead of
// redirects, to show that the rule outlives a single request. What links requests is the floor: a
// request that begins at a public address raises it, and later requests on the same floor are then
// held to public addresses.
constexpr char kPublicStandIn[] = "127.0.0.2";

TEST(AddressClass, LocalAndPublicAddresses) {
    // Mapped IPv6 forms are judged by the IPv4 address inside them. Text that is no address, the
    // empty one included, counts as local, so unreadable input falls on the restricted side.
    for (const char* local : {"127.0.0.1",
                              "127.255.0.9",
                              "10.1.2.3",
                              "172.16.0.1",
                              "172.31.255.255",
                              "192.168.1.1",
                              "169.254.169.254",
                              "100.64.0.1",
                              "0.0.0.0",
                              "198.18.0.1",
                              "224.0.0.1",
                              "255.255.255.255",
                              "::1",
                              "::",
                              "fe80::1",
                              "fd00::1",
                              "fc12::1",
                              "::ffff:127.0.0.1",
                              "::ffff:192.168.0.1",
                              "ff02::1",
                              "",
                              "not-an-address",
                              "127.0.0.1 "}) {
        EXPECT_TRUE(IsLocalAddress(local)) << local;
    }
    for (const char* outside : {"1.1.1.1", "8.8.8.8", "172.32.0.1", "172.15.255.255", "192.169.0.1",
                                "100.128.0.1", "169.255.0.1", "11.0.0.1", "2001:db8::1",
                                "2606:4700::1111", "::ffff:8.8.8.8", "fec0::1"}) {
        EXPECT_FALSE(IsLocalAddress(outside)) << outside;
    }
}

TEST(AddressClass, ARequestThatBeganPublicNeverReachesALocalAddress) {
    AddressFloor floor({kPublicStandIn});
    AddressChain local(&floor);
    EXPECT_TRUE(local.Admit("127.0.0.1"));
    EXPECT_TRUE(local.Admit("8.8.8.8"));
    EXPECT_TRUE(local.Admit("192.168.1.1")) << "began local: the floor is not raised";
    EXPECT_FALSE(floor.Raised());

    AddressChain outside(&floor);
    EXPECT_TRUE(outside.Admit(kPublicStandIn));
    EXPECT_FALSE(outside.Admit("127.0.0.1"));
    EXPECT_FALSE(outside.Admit("fe80::1"));
    EXPECT_TRUE(outside.Admit("8.8.8.8"));
    EXPECT_TRUE(floor.Raised());
    // The requests after it, mirrors included, stay public.
    AddressChain mirror(&floor);
    // This chain has no earlier address of its own; it is refused at its first step because
    // another chain raised the shared floor.
    EXPECT_FALSE(mirror.Admit("10.0.0.1"));
    EXPECT_TRUE(AddressChain(&floor).Admit("1.1.1.1"));
    EXPECT_TRUE(AddressChain(nullptr).Admit("127.0.0.1")) << "no floor, no rule";
}

std::string Bytes(std::size_t size) {
    // The fixed seed gives the same bytes on every run, so a failed comparison can be repeated.
    std::mt19937 random(11);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xff);
    }
    return bytes;
}

// One redirect to try. The two server numbers index the fixture's array, in the order of its enum.
struct Hop {
    const char* name;
    int from;  // which server the first request goes to
    int to;    // which server its redirect leads to
    bool allowed;
};

// GoogleTest finds this through the namespace of Hop and prints the name; otherwise it would dump
// the raw bytes of the struct.
void PrintTo(const Hop& hop, std::ostream* out) {
    *out << hop.name;
}

class LocalAddresses : public ::testing::TestWithParam<Hop> {
  protected:
    // The Hop table writes these as plain numbers: 0 is public over http, 1 local over https, 2
    // local over http. Reordering them would silently change what each row tests.
    enum { kPublic, kLocalTls, kLocalPlain };

    void SetUp() override {
        TestServerOptions publicOptions;
        publicOptions.address = kPublicStandIn;
        TestServerOptions tlsOptions;
        tlsOptions.certFile = TrustedCertificates().certFile();
        tlsOptions.keyFile = TrustedCertificates().keyFile();
        ASSERT_TRUE(servers[kPublic].Start(publicOptions));
        ASSERT_TRUE(servers[kLocalTls].Start(tlsOptions));
        ASSERT_TRUE(servers[kLocalPlain].Start());
        for (TestServer& server : servers) {
            // Answers paths without a handler of their own, so the redirect's target delivers the
            // media on whichever server it lies.
            server.SetFallback([this](const RecordedRequest& request) {
                return ServeBytes(request, media, "video/mp4");
            });
        }
        const std::string target = servers[GetParam().to].Url("/target.mp4");
        // The target is captured by value because the handler runs after SetUp has returned. When
        // both numbers are equal, the server redirects to itself.
        servers[GetParam().from].Handle("/moved.mp4", [target](const RecordedRequest&) {
            TestResponse response;
            response.status = 302;
            response.reason = "Found";
            response.headerLines = {"Location: " + target};
            return response;
        });
    }

    std::string Start() const { return servers[GetParam().from].Url("/moved.mp4"); }

    // Shows whether the redirect was really followed. A missing body alone would not prove that a
    // refused server was left alone. The path is compared because the same server may also have
    // recorded the first request.
    bool TargetWasAsked() const {
        for (const auto& request : servers[GetParam().to].Requests()) {
            if (request.path() == "/target.mp4") {
                return true;
            }
        }
        return false;
    }

    // Declared before the servers, so it is destroyed after them: their fallback reads it through
    // the fixture.
    const std::string media = Bytes(std::size_t{100} * 1000);
    TestServer servers[3];
};

TEST_P(LocalAddresses, APlayedStreamFollowsTheRule) {
    MediaStreamSettings settings;
    settings.addressesTakenAsPublic = {kPublicStandIn};
    MediaConnectionPool pool(settings);
    auto stream = pool.Open(Start());
    // One byte more than the media, so that after 100000 bytes there is still room and the loop
    // must read once more to see how the stream ends.
    std::string got(media.size() + 1, '\0');
    std::size_t total = 0;
    for (int reads = 0; reads < 1000 && total < got.size(); ++reads) {
        const auto n = stream->Read(got.data() + total, got.size() - total);
        if (n <= 0) {
            // An allowed stream ends with 0. A refused one must report -1, so that it cannot pass
            // for an empty file.
            EXPECT_EQ(n, GetParam().allowed ? 0 : -1);
            break;
        }
        total += static_cast<std::size_t>(n);
    }
    got.resize(total);
    EXPECT_EQ(got == media, GetParam().allowed);
    EXPECT_EQ(TargetWasAsked(), GetParam().allowed);
}

TEST_P(LocalAddresses, ADownloadFollowsTheRule) {
    AddressFloor floor({kPublicStandIn});
    TransportRequest request;
    request.url = Start();
    request.addressFloor = &floor;
    const TransportResponse response = PerformExchange(request);
    // Comparing with the flag tests both directions: a refused hop must not complete, and an
    // allowed one must.
    EXPECT_EQ(response.stage == TransportStage::Completed, GetParam().allowed);
    EXPECT_EQ(response.body == ByteBuffer(media.begin(), media.end()), GetParam().allowed);
    EXPECT_EQ(TargetWasAsked(), GetParam().allowed);
}

// In PublicToLocalTls the scheme improves, so only the address can cause the refusal; in
// HttpsToHttp both ends are local, so only the scheme can.
INSTANTIATE_TEST_SUITE_P(
    Hops, LocalAddresses,
    ::testing::Values(Hop{"StaysLocal", 1, 1, true}, Hop{"LocalHttpToHttps", 2, 1, true},
                      Hop{"LocalToPublic", 2, 0, true}, Hop{"StaysPublic", 0, 0, true},
                      Hop{"PublicToLocalTls", 0, 1, false}, Hop{"PublicToLocalPlain", 0, 2, false},
                      Hop{"HttpsToHttp", 1, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A mirror is held to the floor too: after a public item, a local one is refused, whether
// played or saved; the local server gets no request at all.
TEST(LocalAddressesAcrossItems, AMirrorAfterAPublicItemIsHeldToTheFloor) {
    TestServer publicServer;
    TestServer localServer;
    TestServerOptions publicOptions;
    publicOptions.address = kPublicStandIn;
    publicOptions.keepAlive = true;
    ASSERT_TRUE(publicServer.Start(publicOptions));
    TestServerOptions localOptions;
    localOptions.keepAlive = true;
    ASSERT_TRUE(localServer.Start(localOptions));
    const std::string media = Bytes(1000);
    for (TestServer* server : {&publicServer, &localServer}) {
        server->SetFallback([media](const RecordedRequest& request) {
            return ServeBytes(request, media, "video/mp4");
        });
    }

    MediaStreamSettings settings;
    settings.addressesTakenAsPublic = {kPublicStandIn};
    MediaConnectionPool pool(settings);
    // Larger than the 1000 bytes of media, so a result of 1000 is the whole item and not a full
    // buffer.
    char buffer[2000];
    // Local first is fine, and its connection is kept: the refusal must hold over it too.
    EXPECT_EQ(pool.Open(localServer.Url("/first.mp4"))->Read(buffer, sizeof buffer), 1000);
    EXPECT_EQ(pool.Open(publicServer.Url("/public.mp4"))->Read(buffer, sizeof buffer), 1000);
    // No redirect is involved: the same server that answered the first item is refused now,
    // because the public item came in between.
    EXPECT_EQ(pool.Open(localServer.Url("/mirror.mp4"))->Read(buffer, sizeof buffer), -1);

    // One floor for all three exchanges, separate from the pool's. Made anew inside the loop, it
    // would forget the public item and let the mirror through. The order of the URLs matters for
    // the same reason.
    AddressFloor floor({kPublicStandIn});
    for (const auto& [url, completes] : {std::pair{localServer.Url("/first.mp4"), true},
                                         std::pair{publicServer.Url("/public.mp4"), true},
                                         std::pair{localServer.Url("/mirror.mp4"), false}}) {
        TransportRequest request;
        request.url = url;
        request.addressFloor = &floor;
        EXPECT_EQ(PerformExchange(request).stage == TransportStage::Completed, completes) << url;
    }
    // Covers both halves of the test, as the server has recorded the pool's requests and the
    // downloads alike.
    for (const auto& request : localServer.Requests()) {
        EXPECT_NE(request.path(), "/mirror.mp4");
    }
}

}  // namespace
}  // namespace trelvano::testing
