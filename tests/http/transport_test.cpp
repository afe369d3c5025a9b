// The transport's choice of proxy from the engines' proxy texts.
#include <gtest/gtest.h>

#include "http/curl_transport.h"

namespace trelvano {
namespace {

struct ProxyCase {
    std::string text;
    bool https;
    ProxyKind kind;
    std::string proxy;
};

TEST(ChooseProxy, NamedFormsServeTheirSchemesOnly) {
    const ProxyCase cases[] = {
        {"", false, ProxyKind::None, ""},
        {"h:1", false, ProxyKind::Http, "h:1"},
        {"h:1", true, ProxyKind::Http, "h:1"},
        {"http=h:1", false, ProxyKind::Http, "h:1"},
        {"http=h:1", true, ProxyKind::None, ""},
        {"https=h:2", true, ProxyKind::Http, "h:2"},
        {"http=h:1;https=h:2", true, ProxyKind::Http, "h:2"},
        {"SOCKS=s:9", false, ProxyKind::Socks, "s:9"},
        {"SOCKS=s:9", true, ProxyKind::Socks, "s:9"},
    };
    for (const auto& c : cases) {
        TransportRequest request;
        ChooseProxy(c.text, c.https, request);
        EXPECT_EQ(request.proxyKind, c.kind) << c.text << " " << c.https;
        EXPECT_EQ(request.proxy, c.proxy) << c.text << " " << c.https;
    }
}

}  // namespace
}  // namespace trelvano
