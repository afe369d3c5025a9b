// Fuzz target: header normalisation and lookup, cookie collection and the cookie merge, and
// the URL splitters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/http_helpers.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using trelvano::Text;
using trelvano::fuzz::Check;

// One flag byte and five NUL-terminated texts are cut from each input, then the header, cookie and
// URL checks run in that order. The header block serves both the first and the second check;
// beyond that they share nothing and keep no state between inputs. Since the input is arbitrary,
// no expected outputs are listed: results are compared with the input, with each other or with a
// rule of form. A rule that does not hold aborts the process, so a later check runs only when the
// earlier ones held.
bool EndsWith(const Text& text, const Text& suffix) {
    // The size test must come first: with a text of 2 bytes and a suffix of 8, the unsigned
    // subtraction would wrap and compare would throw.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void CheckHeaders(const Text& block, const Text& name) {
    const Text normalised = trelvano::NormaliseHeaderText(block);
    Check(!EndsWith(normalised, "\r\n"), "a normalised block has no final CRLF");
    for (const Text& line : trelvano::SplitText(normalised, "\r\n")) {
        // An empty result passes whatever SplitText makes of it, since it has no header line to
        // judge.
        Check(normalised.empty() || line.find(':') != Text::npos,
              "every normalised line has a colon");
    }
    Check(trelvano::NormaliseHeaderText(normalised) == normalised,
          "normalising twice changes nothing more");

    for (const Text& wanted : {name, Text("Location"), Text("Connection")}) {
        const Text value = trelvano::HeaderValue(block, wanted);
        // The lookup reads the raw block, not the normalised one, so a non-empty value must occur
        // there byte for byte.
        Check(value.empty() || block.find(value) != Text::npos,
              "a header value is taken from the block");
    }
}

// Both cookie texts are copies, because the helpers work on them in place while the caller's are
// const.
void CheckCookies(const Text& block, Text cookies, Text oldCookies, bool markerIgnoringCase) {
    const std::vector<Text> lines = trelvano::SplitText(block, "\r\n");
    // Collection must come before the merge, which takes the server's side from this same text.
    trelvano::CollectResponseCookies(lines, cookies, markerIgnoringCase);

    const Text merged = trelvano::MergeCookieText(oldCookies, cookies);
    Check(oldCookies == merged, "the merge is written back to the sent cookies");
    const std::vector<Text> entries = trelvano::SplitText(merged, "; ");
    for (std::size_t i = 0; i < entries.size() && !merged.empty(); ++i) {
        Check(!EndsWith(entries[i], "=deleted"), "deleted cookies are dropped");
        // Only the entries before i are searched, and the end of that range means not found. With
        // "a=1; b=2; a=1", i = 2 finds index 0 and fails. Whole entries are compared, so "a=1;
        // a=2" passes here.
        Check(std::find(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(i),
                        entries[i]) == entries.begin() + static_cast<std::ptrdiff_t>(i),
              "no cookie entry is repeated");
    }
    // The server's cookies win, so each one it set and did not delete is in the merge.
    for (const Text& entry : trelvano::SplitText(cookies, "; ")) {
        if (!entry.empty() && !EndsWith(entry, "=deleted")) {
            Check(std::find(entries.begin(), entries.end(), entry) != entries.end(),
                  "every cookie the server set is kept");
        }
    }
}

bool SpeakableUrl(const std::string& url) {
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        // Accepts 0x21 to 0x7E, so both the blank and DEL are refused. An empty URL passes.
        if (byte <= 0x20 || byte >= 0x7F) {
            return false;
        }
    }
    return true;
}

void CheckUrl(const Text& url) {
    const std::optional<trelvano::CrackedUrl> cracked = trelvano::CrackUrl(url);
    // A refused URL is a valid outcome and is not checked further here; the marker split below
    // still runs on it.
    if (cracked) {
        Check(trelvano::UsableHost(cracked->host), "a cracked host can be connected to");
        Check(cracked->port >= 1 && cracked->port <= 65535, "a cracked port is in range");
        Check(!trelvano::NamesOtherScheme(url), "only http and https URLs crack");
        const Text objectName = trelvano::ObjectName(*cracked);
        Check(!objectName.empty() && objectName[0] == '/', "an object name starts with /");
        Check(SpeakableUrl(trelvano::TransportUrl(*cracked, objectName)),
              "the transport's URL holds no blank, control or non-ASCII byte");
    }
    const trelvano::CrackedUrl split = trelvano::SplitUrlByMarkers(url);
    Check(split.port >= 1 && split.port <= 65535, "a marker-split port is in range");
    Check(!split.path.empty() && split.path[0] == '/', "a marker-split path starts with /");
    // The marker split returns a result even for text that is no URL. Its port and path must hold
    // regardless, but a transport URL is built only when the host is usable.
    if (trelvano::UsableHost(split.host)) {
        Check(SpeakableUrl(trelvano::TransportUrl(split, trelvano::ObjectName(split))),
              "the transport's URL holds no blank, control or non-ASCII byte");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    trelvano::fuzz::FuzzInput input(data, size);
    // The order of these reads is the input format: a new one in between would shift the meaning
    // of stored inputs. Short inputs need no check, as used-up input yields 0 and empty texts.
    const std::uint8_t flags = input.TakeByte();
    const Text block = input.TakeText();
    const Text name = input.TakeText();
    const Text cookies = input.TakeText();
    const Text oldCookies = input.TakeText();
    const Text url = input.TakeText();
    CheckHeaders(block, name);
    CheckCookies(block, cookies, oldCookies, (flags & 1) != 0);
    CheckUrl(url);
    return 0;
}
