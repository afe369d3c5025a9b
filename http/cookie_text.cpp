// Cookie collection from response header lines and the sent/received cookie merge.
#include "http/cookie_text.h"

#include <algorithm>

#include "text/text_slices.h"

namespace trelvano {
namespace {

// Cookie texts never yield empty entries, so a merge cannot leave stray "; ; " behind.
std::vector<Text> CookieEntries(const Text& text) {
    std::vector<Text> entries = SplitText(text, "; ");
    std::erase_if(entries, [](const Text& entry) { return entry.empty(); });
    return entries;
}

Text RemoveIgnoringCase(Text text, const Text& part) {
    for (std::size_t at = FindIgnoringCase(text, part); at != Text::npos;
         at = FindIgnoringCase(text, part, at)) {
        text.erase(at, part.size());
    }
    return text;
}

Text RemoveExact(Text text, const Text& part) {
    for (std::size_t at = text.find(part); at != Text::npos; at = text.find(part, at)) {
        text.erase(at, part.size());
    }
    return text;
}

}  // namespace

// While entries are added, the text keeps a trailing "; ", which is cut off once at the end.
void CollectResponseCookies(const std::vector<Text>& headerLines, Text& cookies,
                            bool markerIgnoringCase) {
    // A caller's own cookie text gets a separator first, so its last entry and the first new
    // one do not run together.
    bool separated = cookies.empty() || EndsWith(cookies, "; ");
    for (const Text& line : headerLines) {
        if (TextBefore(line, ": ") != "Set-Cookie") {
            continue;
        }
        Text entry;
        if (line.find(';') != Text::npos) {
            // Attributes are left out: "Set-Cookie: a=1; Path=/" yields " a=1", which is trimmed
            // when appended.
            entry = TextBetween(line, "Set-Cookie:", ";");
        } else {
            entry = markerIgnoringCase ? RemoveIgnoringCase(line, "Set-Cookie:")
                                       : RemoveExact(line, "Set-Cookie:");
        }
        if (!separated) {
            // A text ending in ";" lacks only the space. This happens at most once, because each
            // appended entry brings its own separator, and not at all when no cookie line is
            // found.
            cookies += EndsWith(cookies, ";") ? " " : "; ";
            separated = true;
        }
        cookies += Trim(entry) + "; ";
    }
    if (EndsWith(cookies, "; ")) {
        cookies.resize(cookies.size() - 2);
    }
}

// An entry without "=" is its own name.
Text CookieName(const Text& entry) {
    const std::size_t equals = entry.find('=');
    return Trim(equals == Text::npos ? entry : entry.substr(0, equals));
}

// The server's entries come first, and a sent entry follows only if its name is not there yet. Old
// "a=1; b=2" with new "a=3" gives "a=3; b=2".
Text MergeCookieText(Text& oldCookies, Text& newCookies) {
    for (Text* text : {&oldCookies, &newCookies}) {
        *text = Trim(*text);
        // Trimming turns "a=1; " into "a=1;". Putting the space back lets the split on "; " take
        // the semicolon off the last entry.
        if (EndsWith(*text, ";")) {
            *text += " ";
        }
    }
    std::vector<Text> newList = CookieEntries(newCookies);
    for (const Text& entry : CookieEntries(oldCookies)) {
        const Text name = CookieName(entry);
        // The list grows during this loop, so of two sent entries with the same name only the
        // first is kept.
        const bool known = std::any_of(newList.begin(), newList.end(),
                                       [&](const Text& e) { return CookieName(e) == name; });
        if (!known) {
            newList.push_back(entry);
        }
    }
    std::vector<Text> kept;
    for (const Text& entry : newList) {
        // Deletions are dropped only after the merge. Until then "a=deleted" has to stay in the
        // list, so that it keeps the sent "a=1" from being added back.
        if (EndsWith(entry, "=deleted")) {
            continue;
        }
        // Whole entries are compared, so "a=1" and "a=2" both stay if the server sent both.
        if (std::find(kept.begin(), kept.end(), entry) == kept.end()) {
            kept.push_back(entry);
        }
    }
    oldCookies = JoinText(kept, "; ");
    return oldCookies;
}

}  // namespace trelvano
