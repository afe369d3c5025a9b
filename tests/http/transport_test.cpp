// The transport: its choice of proxy from the engines' proxy texts, its trust store, and the
// streaming hooks (headers, body sink, cancel) a downloader drives from a worker thread.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

#include "http/curl_transport.h"
#include "http/request_engines.h"
#include "http/trust_store.h"
#include "tests/http/loopback_environment.h"

namespace trelvano {
namespace {

// One row of the table below: text and https go into ChooseProxy, kind and proxy are what it has
// to leave in the request.
struct ProxyCase {
    std::string text;
    bool https;
    ProxyKind kind;
    std::string proxy;
};

// A bare address such as h:1 serves both schemes. A named entry serves its own: "http=h:1" asked
// for https gives Direct with an empty proxy, while "http=h:1;https=h:2" gives h:2. A SOCKS= entry
// is the exception and serves http and https alike.
TEST(ChooseProxy, NamedFormsServeTheirSchemesOnly) {
    const ProxyCase cases[] = {
        {"", false, ProxyKind::Direct, ""},
        {"h:1", false, ProxyKind::Http, "h:1"},
        {"h:1", true, ProxyKind::Http, "h:1"},
        {"http=h:1", false, ProxyKind::Http, "h:1"},
        {"http=h:1", true, ProxyKind::Direct, ""},
        {"https=h:2", true, ProxyKind::Http, "h:2"},
        {"http=h:1;https=h:2", true, ProxyKind::Http, "h:2"},
        {"SOCKS=s:9", false, ProxyKind::Socks, "s:9"},
        {"SOCKS=s:9", true, ProxyKind::Socks, "s:9"},
    };
    for (const auto& c : cases) {
        // A fresh request for each row, so a kind or address set by the row before cannot satisfy
        // this one.
        TransportRequest request;
        ChooseProxy(c.text, c.https, request);
        EXPECT_EQ(request.proxyKind, c.kind) << c.text << " " << c.https;
        EXPECT_EQ(request.proxy, c.proxy) << c.text << " " << c.https;
    }
}

}  // namespace
}  // namespace trelvano

namespace trelvano::testing {
namespace {

// Both the system's certificates and the test CA must be in the one store every TLS context
// uses; a CA blob or file option would quietly have replaced the system's.
TEST(SharedTrustStore, HoldsTheSystemStoreAndTheExtraCa) {
    auto server = StartServer(true);
    server->SetFallback(Answer("ok"));
    // The fetch over TLS comes first: its body shows that the engine accepts the test server's
    // certificate before the store itself is looked into.
    ASSERT_EQ(WinInetRequest(server->Url("/")), ToBytes("ok"));

    // A new context starts with an empty certificate store of its own, so whatever is counted
    // below came in through UseSharedTrustStore.
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                              &SSL_CTX_free);
    ASSERT_TRUE(UseSharedTrustStore(context.get(), "/etc/ssl/certs/ca-certificates.crt"));
    // Both the store and its object list are borrowed from the context. They must not be freed
    // here and are valid only while the context lives.
    X509_STORE* store = SSL_CTX_get_cert_store(context.get());
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    bool hasTestCa = false;
    int certificates = 0;
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        // A store can hold revocation lists beside certificates; for those entries the getter
        // returns null.
        if (certificate == nullptr) {
            continue;
        }
        ++certificates;
        char name[256];
        // The one-line form puts a slash before each part of the name and is cut to fit the
        // buffer. Equality with "/CN=..." therefore means that the subject consists of that single
        // part.
        X509_NAME_oneline(X509_get_subject_name(certificate), name, sizeof name);
        hasTestCa = hasTestCa || std::string(name) == "/CN=Trelvano Test CA";
    }
    EXPECT_TRUE(hasTestCa);
    // Debian's bundle holds well over a hundred authorities.
    EXPECT_GT(certificates, 100);
}

}  // namespace
}  // namespace trelvano::testing

namespace trelvano::testing {
namespace {

// The streaming hooks as a downloader uses them: from a worker thread, no wait hook.
class TransportHooks : public ::testing::Test {
  protected:
    // Four routes: /media serves the bytes and honours ranges, /moved leads there by a 302, and
    // the two stalling routes hold the exchange before its headers or in the middle of its body,
    // so a cancel can be aimed at either stage.
    void SetUp() override {
        server = StartServer(false);
        server->Handle("/media", [this](const RecordedRequest& request) {
            return ServeBytes(request, media, "video/mp4");
        });
        server->Handle("/moved", [](const RecordedRequest&) {
            TestResponse response;
            response.status = 302;
            response.reason = "Found";
            response.headerLines = {"Location: /media"};
            response.body = "moved";
            return response;
        });
        server->Handle("/stall-headers", [](const RecordedRequest&) {
            TestResponse response;
            response.stall = TestResponse::Stall::BeforeHeaders;
            return response;
        });
        server->Handle("/stall-body", [](const RecordedRequest&) {
            TestResponse response;
            // The header promises 100 bytes but five are sent, and the server adds no length of
            // its own. The client has its headers and goes on waiting for the other 95.
            response.headerLines = {"Content-Length: 100"};
            response.addFramingHeaders = false;
            response.body = "first";
            response.stall = TestResponse::Stall::AfterBody;
            return response;
        });
    }

    TransportRequest Request(const std::string& path) const {
        TransportRequest request;
        request.url = server->Url(path);
        request.proxyKind = ProxyKind::Direct;
        return request;
    }

    // Joining before the return makes the captures by reference valid and publishes the worker's
    // writes, so tests may read the response and whatever their hooks recorded without a lock.
    static TransportResponse OnWorker(const TransportRequest& request) {
        TransportResponse response;
        std::thread worker([&] { response = PerformExchange(request); });
        worker.join();
        return response;
    }

    // 300 KB, so the body arrives in many pieces.
    const std::string media = [] {
        // Running numbers ("0,1,2,") rather than one repeated character: a piece that is lost,
        // doubled or out of order changes the text and fails the comparison. The loop ends with
        // the first number that reaches 300 KB, so the size may lie a few bytes above it.
        std::string bytes;
        for (int i = 0; bytes.size() < 300 * 1024; ++i) {
            bytes += std::to_string(i) + ",";
        }
        return bytes;
    }();
    // Declared after media and so destroyed before it: the /media handler reads media through the
    // fixture.
    std::unique_ptr<TestServer> server;
};

// Records the order of hook calls and what they were handed.
struct HookLog {
    std::vector<std::string> headerBlocks;
    std::string body;
    // Once true it stays true, so a single early piece is remembered to the end.
    bool bodyBeforeHeaders = false;

    // The hooks keep a pointer to this log, so it must stay in place until the exchange is over.
    // Both return true, which lets the exchange go on.
    void Attach(TransportRequest& request) {
        request.onHeaders = [this](const std::string& block) {
            headerBlocks.push_back(block);
            return true;
        };
        request.bodySink = [this](const std::uint8_t* data, std::size_t size) {
            bodyBeforeHeaders = bodyBeforeHeaders || headerBlocks.empty();
            body.append(reinterpret_cast<const char*>(data), size);
            return true;
        };
    }
};

TEST_F(TransportHooks, FinalHeadersComeOnceBeforeTheBodyWhichGoesToTheSink) {
    HookLog log;
    // Two answers pass here, the 302 and the 200 it leads to. One recorded block and a body equal
    // to media show that neither the 302's headers nor its text "moved" reached the hooks.
    TransportRequest request = Request("/moved");
    log.Attach(request);
    const TransportResponse response = OnWorker(request);
    EXPECT_EQ(response.stage, TransportStage::Completed);
    ASSERT_EQ(log.headerBlocks.size(), 1u);
    // A find anchored at position 0 is a test for the beginning of the block.
    EXPECT_EQ(log.headerBlocks[0].rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_TRUE(log.headerBlocks[0].ends_with("\r\n\r\n"));
    EXPECT_EQ(log.headerBlocks[0], response.headerBlock);
    EXPECT_FALSE(log.bodyBeforeHeaders);
    EXPECT_EQ(log.body, media);
    // What goes to a sink is not kept in the response as well.
    EXPECT_TRUE(response.body.empty());
}

TEST_F(TransportHooks, RangeLineResumesFromAnOffset) {
    HookLog log;
    TransportRequest request = Request("/media");
    request.headerLines = {"Range: bytes=1000-"};
    log.Attach(request);
    EXPECT_EQ(OnWorker(request).stage, TransportStage::Completed);
    ASSERT_EQ(log.headerBlocks.size(), 1u);
    EXPECT_EQ(log.headerBlocks[0].rfind("HTTP/1.1 206 Partial Content\r\n", 0), 0u);
    // "bytes=1000-" means from offset 1000 to the end, so the sink gets media without its first
    // 1000 bytes.
    EXPECT_EQ(log.body, media.substr(1000));
    EXPECT_EQ(server->Requests().at(0).Header("Range"), "bytes=1000-");
}

TEST_F(TransportHooks, RefusalsEndTheExchangeAtTheirStage) {
    TransportRequest refuseHeaders = Request("/media");
    int sinkCalls = 0;
    // A false from the header hook ends the exchange at Receive, before the sink is called at all.
    refuseHeaders.onHeaders = [](const std::string&) { return false; };
    refuseHeaders.bodySink = [&sinkCalls](const std::uint8_t*, std::size_t) {
        ++sinkCalls;
        return true;
    };
    EXPECT_EQ(OnWorker(refuseHeaders).stage, TransportStage::Receive);
    EXPECT_EQ(sinkCalls, 0);

    TransportRequest refuseBody = Request("/media");
    std::size_t taken = 0;
    refuseBody.bodySink = [&taken](const std::uint8_t*, std::size_t size) {
        // The piece is counted before it is refused, so taken is above zero; it stays below the
        // full size because nothing more is delivered after the refusal.
        taken += size;
        return false;
    };
    const TransportResponse response = OnWorker(refuseBody);
    EXPECT_EQ(response.stage, TransportStage::ReadBody);
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, media.size());
}

TEST_F(TransportHooks, CancelStopsWhereTheExchangeStands) {
    struct Case {
        const char* path;
        TransportStage stage;
    };
    for (const Case& c : {Case{"/stall-headers", TransportStage::Receive},
                          Case{"/stall-body", TransportStage::ReadBody}}) {
        // Without this the wait below would be met by the request of the round before, and the
        // cancel could come before this exchange has reached its stall.
        server->ClearRequests();
        // Atomic because the test thread sets it while the worker's exchange reads it.
        std::atomic<bool> cancel{false};
        TransportRequest request = Request(c.path);
        request.cancelled = [&cancel] { return cancel.load(); };
        TransportResponse response;
        std::thread worker([&] { response = PerformExchange(request); });
        ASSERT_TRUE(server->WaitForRequests(1, std::chrono::seconds(10))) << c.path;
        // Well inside the 30 s stall limit, so only the cancel can end it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
        worker.join();
        EXPECT_EQ(response.stage, c.stage) << c.path;
    }
    server->ClearRequests();
    TransportRequest before = Request("/media");
    // Cancelled from the start: the exchange ends at Send without opening a connection. The count
    // can be zero only because ClearRequests resets it too; both rounds above did connect.
    before.cancelled = [] { return true; };
    EXPECT_EQ(OnWorker(before).stage, TransportStage::Send);
    EXPECT_EQ(server->Connections(), 0u);
}

TEST_F(TransportHooks, WithoutHooksTheBodyIsCollected) {
    TransportRequest request = Request("/moved");
    int headerCalls = 0;
    request.onHeaders = [&headerCalls](const std::string&) {
        ++headerCalls;
        return true;
    };
    const TransportResponse withHeaderHook = OnWorker(request);
    EXPECT_EQ(withHeaderHook.stage, TransportStage::Completed);
    EXPECT_EQ(headerCalls, 1);
    // Without a sink the body is collected in the response, and again the 302's own text is not
    // part of it.
    EXPECT_EQ(withHeaderHook.body, ToBytes(media));

    const TransportResponse plain = OnWorker(Request("/media"));
    EXPECT_EQ(plain.stage, TransportStage::Completed);
    EXPECT_EQ(plain.body, ToBytes(media));
}

// A sink takes what no collected body may hold; the limit applies to collected bodies only.
TEST_F(TransportHooks, SinkIsNotBoundByTheBodyLimit) {
    // One MiB above the limit for collected bodies.
    const std::size_t total = kResponseBodyLimitBytes + (std::size_t{1} << 20);
    server->Handle("/large", [total](const RecordedRequest&) {
        TestResponse response;
        response.generatedBodyBytes = total;
        return response;
    });
    TransportRequest sunk = Request("/large");
    std::size_t received = 0;
    sunk.bodySink = [&received](const std::uint8_t*, std::size_t size) {
        received += size;
        return true;
    };
    EXPECT_EQ(OnWorker(sunk).stage, TransportStage::Completed);
    EXPECT_EQ(received, total);

    const TransportResponse collected = OnWorker(Request("/large"));
    // Going over the limit ends at Receive, not ReadBody, and what had been collected is dropped
    // rather than handed back cut short.
    EXPECT_EQ(collected.stage, TransportStage::Receive);
    EXPECT_TRUE(collected.body.empty());
}

// Whatever a hook throws stays on this side of libcurl: the exchange fails as a value.
TEST_F(TransportHooks, ThrowingHooksFailTheExchange) {
    TransportRequest throwingSink = Request("/media");
    // A throw is told apart from a refusal: a sink that returns false ends at ReadBody, one that
    // throws ends at Receive.
    throwingSink.bodySink = [](const std::uint8_t*, std::size_t) -> bool {
        throw std::bad_alloc();
    };
    EXPECT_EQ(OnWorker(throwingSink).stage, TransportStage::Receive);

    TransportRequest throwingHeaders = Request("/media");
    throwingHeaders.onHeaders = [](const std::string&) -> bool { throw std::runtime_error("no"); };
    EXPECT_EQ(OnWorker(throwingHeaders).stage, TransportStage::Receive);

    TransportRequest throwingCancel = Request("/stall-headers");
    throwingCancel.cancelled = []() -> bool { throw std::runtime_error("no"); };
    // This route would hold a running exchange at Receive. The cancel hook is asked before
    // anything is sent, so its throw already ends the exchange at Send.
    EXPECT_EQ(OnWorker(throwingCancel).stage, TransportStage::Send);
}

}  // namespace
}  // namespace trelvano::testing
