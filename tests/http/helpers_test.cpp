// The shared request helpers: method names, header names, URL parts, cookies and Base64.
#include <gtest/gtest.h>

#include <optional>

#include "http/http_helpers.h"
#include "text/charset.h"

namespace trelvano {
namespace {

// The indexes sit on both edges: 0 to 7 are valid, while -1 and 8 are the first values outside on
// either side.
TEST(MethodName, OutOfRangeIndexesGiveGet) {
    EXPECT_EQ(MethodName(-1), "GET");
    EXPECT_EQ(MethodName(8), "GET");
    EXPECT_EQ(MethodName(1), "POST");
    EXPECT_EQ(MethodName(7), "CONNECT");
}

TEST(HeaderText, LineNameAndValue) {
    // The line is split at its first colon, so the second one stays in the value, and spaces
    // around both parts are trimmed.
    EXPECT_EQ(HeaderLineValue("  Name :  v: w  "), "v: w");
    EXPECT_EQ(HeaderLineName("  Name :  v: w  "), "Name");
    EXPECT_EQ(HeaderLineValue("no colon"), "");
    EXPECT_EQ(HeaderLineName("no colon"), "");
    // Case and outer spaces are ignored, but the whole name has to match and a colon has to
    // follow: neither a longer name ending in User-Agent nor a line without a colon counts.
    EXPECT_TRUE(HeaderLineIsNamed(" user-agent : x", "User-Agent"));
    EXPECT_FALSE(HeaderLineIsNamed("X-User-Agent: x", "User-Agent"));
    EXPECT_FALSE(HeaderLineIsNamed("User-Agent x", "User-Agent"));
    EXPECT_EQ(CapitaliseFirst("user"), "User");
    EXPECT_EQ(CapitaliseFirst("1x"), "1x");
    EXPECT_EQ(CapitaliseFirst(""), "");
}

TEST(HeaderText, NormaliseCapitalisesNamesAndDropsLinesWithoutColon) {
    // Of the four lines, "bad line" and the blank one have no colon and go. The other two are
    // joined again by one line break, with none at the end.
    EXPECT_EQ(NormaliseHeaderText("content-type: text/plain\r\nbad line\r\n\r\nx-a-b: 1"),
              "Content-Type: text/plain\r\nX-A-B: 1");
    EXPECT_EQ(NormaliseHeaderText("user-agent: x\r\n"), "User-Agent: x");
    // Only the first letter of each part between hyphens is raised; the other letters and the
    // value keep their case.
    EXPECT_EQ(NormaliseHeaderText("aCCEPT: MiXed"), "ACCEPT: MiXed");
    EXPECT_EQ(NormaliseHeaderText("no colon"), "");
    EXPECT_EQ(NormaliseHeaderText(""), "");
}

TEST(HeaderText, HeaderValueTakesTheFirstLineStartingWithTheName) {
    const Text block = "HTTP/1.1 302 Found\r\nLocation: /next\r\nLocation: /later";
    EXPECT_EQ(HeaderValue(block, "Location"), "/next");
    // The name is matched with its exact case here, unlike in HeaderLineIsNamed.
    EXPECT_EQ(HeaderValue(block, "location"), "");
    // A line is picked by its beginning alone. Location-X comes first and ends the search with an
    // empty value, so the second line is not looked at.
    EXPECT_EQ(HeaderValue("Location-X: a\r\nLocation: b", "Location"), "");
    EXPECT_EQ(HeaderValue("", "Location"), "");
}

// The port is a plain int because UrlPort hands back numbers that are no valid port, such as
// 65536.
struct UrlCase {
    const char* name;
    Text url;
    Text host;
    Text hostWithPort;
    int port;
    Text path;
};

// GoogleTest finds this overload by argument type and prints the URL for a failing row instead of
// the raw bytes of the struct.
void PrintTo(const UrlCase& c, std::ostream* out) {
    *out << c.url;
}

class UrlParts : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlParts, HostPortAndPathByMarkers) {
    const UrlCase& c = GetParam();
    EXPECT_EQ(UrlHost(c.url), c.host);
    EXPECT_EQ(UrlHost(c.url, true), c.hostWithPort);
    EXPECT_EQ(UrlPort(c.url), c.port);
    EXPECT_EQ(UrlPath(c.url), c.path);
}

// A port text that is no number reads as 0, not as the scheme's default; the default applies when
// no port is given, and is 80 when there is no scheme either.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlParts,
    testing::Values(UrlCase{"MixedCaseHttps", "HTTPS://MyHost:81/a/B?x=1", "myhost", "myhost:81",
                            81, "/a/B?x=1"},
                    UrlCase{"HttpsDefaultPort", "https://secure.example/p", "secure.example",
                            "secure.example", 443, "/p"},
                    UrlCase{"NoScheme", "h/x", "h", "h", 80, "/x"},
                    UrlCase{"NothingAfterHost", "http://host", "host", "host", 80, "/"},
                    UrlCase{"PortNotANumber", "http://host:abc/", "host", "host:abc", 0, "/"},
                    UrlCase{"PortZero", "http://host:0/", "host", "host:0", 0, "/"},
                    UrlCase{"PortPastRange", "http://host:65536/", "host", "host:65536", 65536,
                            "/"},
                    // Read with the clamped reader: no overflow, whatever the digits.
                    UrlCase{"HugePortClamps", "http://host:99999999999999999999/", "host",
                            "host:99999999999999999999", 2147483647, "/"},
                    // Without a scheme, a later "http://" decides where the host starts.
                    UrlCase{"LaterHttpInQuery", "go?to=http://other.example/y", "other.example",
                            "other.example", 80, "/y"}),
    [](const testing::TestParamInfo<UrlCase>& info) { return info.param.name; });

struct MarkerTargetCase {
    const char* name;
    Text url;
    bool https;
    int port;
    bool otherScheme;
    bool usableHost;
};

void PrintTo(const MarkerTargetCase& c, std::ostream* out) {
    *out << c.url;
}

class SplitByMarkers : public testing::TestWithParam<MarkerTargetCase> {};

TEST_P(SplitByMarkers, TargetAndWhetherItMayBeSpoken) {
    const MarkerTargetCase& c = GetParam();
    // The split returns a target even for input that must not be requested, so callers need both
    // NamesOtherScheme and UsableHost before they use it.
    const CrackedUrl target = SplitUrlByMarkers(c.url);
    EXPECT_EQ(target.https, c.https);
    EXPECT_EQ(target.port, c.port);
    EXPECT_EQ(NamesOtherScheme(c.url), c.otherScheme);
    EXPECT_EQ(UsableHost(target.host), c.usableHost);
}

// A colon alone does not make a scheme: "localhost:8080/x" is a host with a port, whereas
// "FILE:/etc/passwd" names another scheme with just one slash and in upper case.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitByMarkers,
    testing::Values(
        MarkerTargetCase{"Https", "https://h/x", true, 443, false, true},
        MarkerTargetCase{"HostAndPortWithoutScheme", "localhost:8080/x", false, 8080, false, true},
        MarkerTargetCase{"AddressAndPortWithoutScheme", "127.0.0.1:81/x", false, 81, false, true},
        // Port 0 and ports past the range take the scheme's default, as the platform does.
        MarkerTargetCase{"PortZeroTakesDefault", "http://h:0/", false, 80, false, true},
        MarkerTargetCase{"PortPastRangeTakesDefault", "https://h:65536/", true, 443, false, true},
        MarkerTargetCase{"FileScheme", "file:///etc/passwd", false, 80, true, true},
        MarkerTargetCase{"FileSchemeOneSlash", "FILE:/etc/passwd", false, 80, true, true},
        MarkerTargetCase{"FtpScheme", "ftp://h/x", false, 80, true, true},
        MarkerTargetCase{"UserInfoIsNoHost", "http://user@h/x", false, 80, false, false},
        MarkerTargetCase{"QueryRightAfterHost", "http://h?x=1", false, 80, false, false},
        MarkerTargetCase{"NoHost", "http:///x", false, 80, false, false}),
    [](const testing::TestParamInfo<MarkerTargetCase>& info) { return info.param.name; });

// An empty expected value means that CrackUrl must refuse the URL; objectName is not checked for
// such rows.
struct CrackCase {
    const char* name;
    Text url;
    std::optional<CrackedUrl> expected;
    Text objectName;
};

void PrintTo(const CrackCase& c, std::ostream* out) {
    *out << c.url;
}

CrackedUrl Cracked(bool https, Text host, int port, Text path, Text extraInfo) {
    return CrackedUrl{https, std::move(host), port, std::move(path), std::move(extraInfo)};
}

class CrackUrlTest : public testing::TestWithParam<CrackCase> {};

TEST_P(CrackUrlTest, SplitsOrRefuses) {
    const CrackCase& c = GetParam();
    const std::optional<CrackedUrl> cracked = CrackUrl(c.url);
    // Has to be fatal: once both sides agree, a cracked result guarantees that c.expected can be
    // dereferenced below.
    ASSERT_EQ(cracked.has_value(), c.expected.has_value());
    if (!cracked) {
        return;
    }
    EXPECT_EQ(cracked->https, c.expected->https);
    EXPECT_EQ(cracked->host, c.expected->host);
    EXPECT_EQ(cracked->port, c.expected->port);
    EXPECT_EQ(cracked->path, c.expected->path);
    EXPECT_EQ(cracked->extraInfo, c.expected->extraInfo);
    // The object name is the path followed by the extra info, "/p" and "?q=1#f" giving "/p?q=1#f".
    EXPECT_EQ(ObjectName(*cracked), c.objectName);
}

// CrackUrl is stricter than the marker split: ports 0 and 65536 are refused instead of replaced by
// the default, and signs or letters in a port are refused as well. The host keeps its case, and an
// IPv6 host loses its brackets.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrackUrlTest,
    testing::Values(
        CrackCase{"Http", "http://h/p", Cracked(false, "h", 80, "/p", ""), "/p"},
        CrackCase{"HttpsUpperCaseScheme", "HTTPS://H.example/p?q=1#f",
                  Cracked(true, "H.example", 443, "/p", "?q=1#f"), "/p?q=1#f"},
        CrackCase{"PortOne", "http://h:1/", Cracked(false, "h", 1, "/", ""), "/"},
        CrackCase{"PortMax", "http://h:65535/", Cracked(false, "h", 65535, "/", ""), "/"},
        CrackCase{"PortZero", "http://h:0/", std::nullopt, ""},
        CrackCase{"Port65536", "http://h:65536/", std::nullopt, ""},
        CrackCase{"PortHuge", "http://h:99999999999999999999/", std::nullopt, ""},
        CrackCase{"PortWithLetters", "http://h:8o/", std::nullopt, ""},
        CrackCase{"PortSigned", "http://h:+80/", std::nullopt, ""},
        CrackCase{"EmptyPortTakesDefault", "https://h:/", Cracked(true, "h", 443, "/", ""), "/"},
        CrackCase{"MissingHost", "http:///x", std::nullopt, ""},
        CrackCase{"MissingHostWithPort", "http://:80/x", std::nullopt, ""},
        CrackCase{"UserInfoDropped", "http://u:p@h:81/x", Cracked(false, "h", 81, "/x", ""), "/x"},
        CrackCase{"UserInfoAlone", "http://u@/x", std::nullopt, ""},
        CrackCase{"Ipv6", "http://[::1]:8080/x", Cracked(false, "::1", 8080, "/x", ""), "/x"},
        CrackCase{"Ipv6Unclosed", "http://[::1/x", std::nullopt, ""},
        // Nothing after the host but a query: the object name is "/" without it.
        CrackCase{"QueryWithoutPath", "http://h?q=1", Cracked(false, "h", 80, "", "?q=1"), "/"},
        CrackCase{"SpaceInHost", "http://a b/", std::nullopt, ""},
        CrackCase{"NoScheme", "h/x", std::nullopt, ""},
        CrackCase{"FileScheme", "file:///etc/passwd", std::nullopt, ""},
        CrackCase{"FtpScheme", "ftp://h/x", std::nullopt, ""}),
    [](const testing::TestParamInfo<CrackCase>& info) { return info.param.name; });

TEST(TransportUrl, ExplicitPortBracketsAndEscapes) {
    // The port is written even where it is the default. The space and the bytes 01 and C8 become
    // percent escapes, which keeps control characters out of the URL.
    EXPECT_EQ(TransportUrl(Cracked(false, "h", 80, "", ""), "/a b\x01\xC8"),
              "http://h:80/a%20b%01%C8");
    // The brackets that CrackUrl strips from an IPv6 host are put back, as the port could not be
    // told from the address otherwise.
    EXPECT_EQ(TransportUrl(Cracked(true, "::1", 8443, "", ""), "/"), "https://[::1]:8443/");
}

TEST(Cookies, CollectTakesNameAndValueOfExactSetCookieLines) {
    Text cookies;
    // Only the exact spelling "Set-Cookie" at the start of a line counts, so c=3 and d=4 are left
    // out. The text after the first semicolon, here the path, is cut off.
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
    // New cookies are appended. The separator is added only when the text does not already end
    // with one, so both starting texts give the same result.
    CollectResponseCookies({"Set-Cookie: a=1"}, cookies);
    EXPECT_EQ(cookies, "x=1; a=1");
    Text separated = "x=1; ";
    CollectResponseCookies({"Set-Cookie: a=1"}, separated);
    EXPECT_EQ(separated, "x=1; a=1");
}

// Both arguments of MergeCookieText are changed: the old text ends up as the merged result, the
// new one as newAfter.
struct MergeCase {
    Text oldCookies;
    Text newCookies;
    Text merged;
    Text newAfter;
};

TEST(Cookies, MergeLetsTheServerWinAndDropsDeletedAndRepeats) {
    // In the first row b=3 replaces b=2, c=deleted is dropped, and the remaining a=1 follows the
    // new cookies. A deleted marker also removes the old cookie of that name, which leaves the
    // third row empty. The marker itself stays in the new text.
    const MergeCase cases[] = {
        {"a=1; b=2", "b=3; c=deleted", "b=3; a=1", "b=3; c=deleted"},
        {"a=1; a=1", "b=2", "b=2; a=1", "b=2"},
        {"a=1", "a=deleted", "", "a=deleted"},
        {"  a=1;  ", "", "a=1", ""},
        {"", "b=2;", "b=2", "b=2; "},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        // The rows are const and the function writes to both texts, so each row is run on copies.
        Text oldCookies = c.oldCookies;
        Text newCookies = c.newCookies;
        EXPECT_EQ(MergeCookieText(oldCookies, newCookies), c.merged) << c.oldCookies;
        EXPECT_EQ(oldCookies, c.merged) << c.oldCookies;
        EXPECT_EQ(newCookies, c.newAfter) << c.oldCookies;
    }
    EXPECT_EQ(CookieName(" name = v"), "name");
    // A cookie without an equals sign is all name, trimmed like the others.
    EXPECT_EQ(CookieName(" flag "), "flag");
}

TEST(Base64, Rfc4648Vectors) {
    // Lengths 0 to 6 go through each padding case: one leftover byte gives two equals signs, two
    // give one, and full groups of three give none. The last row uses bytes above 7F, which go
    // wrong if they are treated as signed.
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
