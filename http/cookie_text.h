// Cookie texts ("a=1; b=2"): collecting Set-Cookie lines and merging what was sent with what came.
#pragma once

#include <vector>

#include "text/text_types.h"

namespace trelvano {

// Appends the name=value part of every "Set-Cookie" line (exact case) to `cookies`, entries
// joined by "; " and no separator at the end. `markerIgnoringCase` removes "Set-Cookie:" in
// any case from a line without attributes.
void CollectResponseCookies(const std::vector<Text>& headerLines, Text& cookies,
                            bool markerIgnoringCase = false);

// The entry's name: the trimmed part before the first "=".
Text CookieName(const Text& entry);

// The server's cookies (`newCookies`) win over those that were sent (`oldCookies`); entries
// ending in "=deleted" and exact repeats are dropped. Both arguments are rewritten: each is
// trimmed, and `oldCookies` receives the merged text that is also returned.
Text MergeCookieText(Text& oldCookies, Text& newCookies);

}  // namespace trelvano
