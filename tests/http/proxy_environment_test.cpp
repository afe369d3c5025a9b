// Without a proxy of their own, all three engines take the route the standard proxy variables
// give, as libcurl reads them; a call's own proxy still wins. Proven through real proxy
// programs on loopback (tinyproxy with Basic auth, microsocks with SOCKS5 credentials).
#include <gtest/gtest.h>

#include "tests/http/engine_choice.h"
#include "tests/http/loopback_environment.h"
#include "tests/support/proxy_program.h"
#include "tests/support/proxy_variables.h"
#include "tests/support/test_proxy.h"

namespace trelvano::testing {
namespace {

class ProxyEnvironment : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        plain = StartServer(false);
        plain->SetFallback(Answer("plain"));
        secure = StartServer(true);
        secure->SetFallback(Answer("secure"));
        TestServer closed;
        ASSERT_TRUE(closed.Start());
        deadProxy = "http://127.0.0.1:" + std::to_string(closed.port());
        closed.Stop();
    }

    ByteBuffer Get(const TestServer& server, const HttpRequestOptions& options = {}) const {
        return RunEngine(GetParam(), server.Url("/x"), options);
    }

    std::unique_ptr<TestServer> plain;
    std::unique_ptr<TestServer> secure;
    std::string deadProxy;  // a proxy address nobody listens on
};

TEST_P(ProxyEnvironment, HttpProxyVariablesLeadThroughTinyproxy) {
    ProxyProgram tinyproxy;
    ASSERT_TRUE(tinyproxy.Start(ProxyProgram::Kind::Tinyproxy, "pu", "pp"))
        << "tinyproxy must be installed (scripts/packages.txt)";
    const ProxyVariables variables(
        {{"http_proxy", tinyproxy.Url()}, {"https_proxy", tinyproxy.Url()}});
    EXPECT_EQ(Get(*plain), ToBytes("plain"));
    EXPECT_EQ(Get(*secure), ToBytes("secure"));
    // The forwarded request carries the proxy's mark; the TLS one went through its tunnel.
    ASSERT_EQ(plain->Requests().size(), 1u);
    EXPECT_NE(plain->Requests()[0].Header("Via").find("tinyproxy"), std::string::npos);
    EXPECT_NE(tinyproxy.Log().find("CONNECT 127.0.0.1:" + std::to_string(secure->port())),
              std::string::npos)
        << tinyproxy.Log();
}

TEST_P(ProxyEnvironment, AllProxyLeadsThroughMicrosocks) {
    ProxyProgram microsocks;
    ASSERT_TRUE(microsocks.Start(ProxyProgram::Kind::Microsocks, "su", "sp"))
        << "microsocks must be installed (scripts/packages.txt)";
    const ProxyVariables variables({{"all_proxy", microsocks.Url()}});
    EXPECT_EQ(Get(*plain), ToBytes("plain"));
    EXPECT_EQ(Get(*secure), ToBytes("secure"));
    EXPECT_FALSE(plain->Requests().at(0).HasHeader("Via"));
    // With the proxy gone the same requests find no way: they went nowhere else.
    microsocks.Stop();
    EXPECT_TRUE(Get(*plain).empty());
    EXPECT_TRUE(Get(*secure).empty());
    EXPECT_EQ(plain->Requests().size(), 1u);
    EXPECT_EQ(secure->Requests().size(), 1u);
}

TEST_P(ProxyEnvironment, NoProxyAndTheCallsOwnProxyWin) {
    const ProxyVariables variables({{"http_proxy", deadProxy}, {"https_proxy", deadProxy}});
    EXPECT_TRUE(Get(*plain).empty());
    EXPECT_TRUE(plain->Requests().empty());

    TestProxy own;
    ASSERT_TRUE(own.Start());
    HttpRequestOptions options;
    options.proxy = own.Address();
    EXPECT_EQ(Get(*plain, options), ToBytes("plain"));
    EXPECT_EQ(own.Records().size(), 1u);

    const ProxyVariables bypass(
        {{"http_proxy", deadProxy}, {"https_proxy", deadProxy}, {"no_proxy", "127.0.0.1"}});
    EXPECT_EQ(Get(*plain), ToBytes("plain"));
    EXPECT_EQ(Get(*secure), ToBytes("secure"));
}

INSTANTIATE_TEST_SUITE_P(Engines, ProxyEnvironment, ::testing::ValuesIn(kAllEngines),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                             return EngineName(info.param);
                         });

// Upper-case names count as libcurl counts them: HTTPS_PROXY does, HTTP_PROXY does not (a
// request header of that name must never choose a proxy for a program run from a web server).
TEST(ProxyVariableCase, UpperCaseAsLibcurlReadsIt) {
    auto plain = StartServer(false);
    plain->SetFallback(Answer("plain"));
    auto secure = StartServer(true);
    secure->SetFallback(Answer("secure"));
    TestServer closed;
    ASSERT_TRUE(closed.Start());
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(closed.port());
    closed.Stop();

    const ProxyVariables variables({{"HTTP_PROXY", deadProxy}, {"HTTPS_PROXY", deadProxy}});
    EXPECT_EQ(WinInetRequest(plain->Url("/x")), ToBytes("plain"));
    EXPECT_TRUE(WinInetRequest(secure->Url("/x")).empty());
    EXPECT_TRUE(secure->Requests().empty());
}

}  // namespace
}  // namespace trelvano::testing
