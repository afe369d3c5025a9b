// The shared request helpers: method names, header names, URL parts, cookies and Base64.
#include <gtest/gtest.h>

#include "http/http_helpers.h"
#include "text/charset.h"

namespace trelvano {
namespace {

TEST(MethodName, OutOfRangeIndexesGiveGet) {
    EXPECT_EQ(MethodName(-1), "GET");
    EXPECT_EQ(MethodName(8), "GET");
    EXPECT_EQ(MethodName(1), "POST");
    EXPECT_EQ(MethodName(7), "CONNECT");
}

TEST(HeaderText, LineNameAndValue) {
    EXPECT_EQ(HeaderLineValue("  Name :  v: w  "), "v: w");
    EXPECT_EQ(HeaderLineName("  Name :  v: w  "), "Name");
    EXPECT_EQ(HeaderLineValue("no colon"), "");
    EXPECT_EQ(HeaderLineName("no colon"), "");
    EXPECT_EQ(CapitaliseFirst("user"), "User");
    EXPECT_EQ(CapitaliseFirst("1x"), "1x");
    EXPECT_EQ(CapitaliseFirst(""), "");
}

TEST(HeaderText, NormaliseCapitalisesNamesAndDropsLinesWithoutColon) {
    EXPECT_EQ(NormaliseHeaderText("content-type: text/plain\r\nbad line\r\n\r\nx-a-b: 1"),
              "Content-Type: text/plain\r\nX-A-B: 1");
    EXPECT_EQ(NormaliseHeaderText("user-agent: x\r\n"), "User-Agent: x");
    EXPECT_EQ(NormaliseHeaderText("aCCEPT: MiXed"), "ACCEPT: MiXed");
    EXPECT_EQ(NormaliseHeaderText("no colon"), "");
    EXPECT_EQ(NormaliseHeaderText(""), "");
}

TEST(HeaderText, HeaderValueTakesTheFirstLineStartingWithTheName) {
    const Text block = "HTTP/1.1 302 Found\r\nLocation: /next\r\nLocation: /later";
    EXPECT_EQ(HeaderValue(block, "Location"), "/next");
    EXPECT_EQ(HeaderValue(block, "location"), "");
    EXPECT_EQ(HeaderValue("Location-X: a\r\nLocation: b", "Location"), "");
    EXPECT_EQ(HeaderValue("", "Location"), "");
}

struct UrlCase {
    Text url;
    Text host;
    Text hostWithPort;
    int port;
    Text path;
};

TEST(UrlParts, HostPortAndPath) {
    const UrlCase cases[] = {
        {"HTTPS://MyHost:81/a/B?x=1", "myhost", "myhost:81", 81, "/a/B?x=1"},
        {"https://secure.example/p", "secure.example", "secure.example", 443, "/p"},
        {"h/x", "h", "h", 80, "/x"},
        {"http://host", "host", "host", 80, "/"},
        {"http://host:abc/", "host", "host:abc", 0, "/"},
        // Without a scheme, a later "http://" decides where the host starts.
        {"go?to=http://other.example/y", "other.example", "other.example", 80, "/y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlHost(c.url), c.host) << c.url;
        EXPECT_EQ(UrlHost(c.url, true), c.hostWithPort) << c.url;
        EXPECT_EQ(UrlPort(c.url), c.port) << c.url;
        EXPECT_EQ(UrlPath(c.url), c.path) << c.url;
    }
}

TEST(Cookies, CollectTakesNameAndValueOfExactSetCookieLines) {
    Text cookies;
    CollectResponseCookies({"HTTP/1.1 200 OK", "Set-Cookie: a=1; path=/", "Set-Cookie: b=2",
                            "set-cookie: c=3", "X-Set-Cookie: d=4"},
                           cookies);
    EXPECT_EQ(cookies, "a=1; b=2");

    Text none;
    CollectResponseCookies({"HTTP/1.1 200 OK", "Content-Type: x"}, none);
    EXPECT_EQ(none, "");
}

TEST(Cookies, CollectKeepsACallersCookiesApartFromTheNewOnes) {
    Text cookies = "x=1";
    CollectResponseCookies({"Set-Cookie: a=1"}, cookies);
    EXPECT_EQ(cookies, "x=1; a=1");
    Text separated = "x=1; ";
    CollectResponseCookies({"Set-Cookie: a=1"}, separated);
    EXPECT_EQ(separated, "x=1; a=1");
}

struct MergeCase {
    Text oldCookies;
    Text newCookies;
    Text merged;
    Text newAfter;
};

TEST(Cookies, MergeLetsTheServerWinAndDropsDeletedAndRepeats) {
    const MergeCase cases[] = {
        {"a=1; b=2", "b=3; c=deleted", "b=3; a=1", "b=3; c=deleted"},
        {"a=1; a=1", "b=2", "b=2; a=1", "b=2"},
        {"a=1", "a=deleted", "", "a=deleted"},
        {"  a=1;  ", "", "a=1", ""},
        {"", "b=2;", "b=2", "b=2; "},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        Text oldCookies = c.oldCookies;
        Text newCookies = c.newCookies;
        EXPECT_EQ(MergeCookieText(oldCookies, newCookies), c.merged) << c.oldCookies;
        EXPECT_EQ(oldCookies, c.merged) << c.oldCookies;
        EXPECT_EQ(newCookies, c.newAfter) << c.oldCookies;
    }
    EXPECT_EQ(CookieName(" name = v"), "name");
    EXPECT_EQ(CookieName(" flag "), "flag");
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<Text, Text> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe", "//4="},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(Base64Encode(ToBytes(plain)), encoded) << plain;
    }
}

}  // namespace
}  // namespace trelvano
