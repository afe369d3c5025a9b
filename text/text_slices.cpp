// Marker searches and splitting over GBK texts; exact byte comparisons unless a name says not.
#include "text/text_slices.h"

#include <algorithm>

namespace trelvano {
namespace {

// "#引号" in GBK.
constexpr char kQuoteMarker[] = "#\xD2\xFD\xBA\xC5";

// Cuts, searches, splits and joins texts by byte offsets, returning new strings and leaving the
// arguments as they were. The case-insensitive tests for equality, prefix and containment all rest
// on FindIgnoringCase, which folds only A-Z. SplitLines builds on SplitText, and TextBetween
// passes its two markers through ReplaceAll first so that they can name a double quote indirectly.
Text ReplaceQuoteMarker(const Text& marker) {
    return ReplaceAll(marker, kQuoteMarker, "\"");
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

Text TextBetween(const Text& text, const Text& left, const Text& right) {
    const Text l = ReplaceQuoteMarker(left);
    const Text r = ReplaceQuoteMarker(right);
    const std::size_t start = text.find(l);
    if (start == Text::npos) {
        return "";
    }
    const std::size_t from = start + l.size();
    // The search starts behind the left marker, so both markers may be the same: "|x|" with "|"
    // twice gives "x". An empty result can mean a missing marker or nothing between the two.
    const std::size_t end = text.find(r, from);
    if (end == Text::npos) {
        return "";
    }
    return text.substr(from, end - from);
}

Text TextBefore(const Text& text, const Text& separator) {
    const std::size_t at = text.find(separator);
    return at == Text::npos ? Text() : text.substr(0, at);
}

Text TextAfter(const Text& text, const Text& separator) {
    // Searches from the end, unlike TextBefore: for "a.b.c" and ".", this gives "c" and TextBefore
    // gives "a".
    const std::size_t at = text.rfind(separator);
    return at == Text::npos ? Text() : text.substr(at + separator.size());
}

Text Trim(const Text& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == Text::npos) {
        return "";
    }
    // A non-space byte exists here, so the backward search succeeds; "  ab " has first 2 and last
    // 3, hence length 2.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

Text ToLowerAscii(Text text) {
    std::transform(text.begin(), text.end(), text.begin(), LowerAscii);
    return text;
}

std::size_t FindIgnoringCase(const Text& text, const Text& part, std::size_t from) {
    if (part.size() > text.size()) {
        return Text::npos;
    }
    const auto found = std::search(
        text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
        part.begin(), part.end(), [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
    // The end iterator normally means absent, but an empty part also matches there. Testing for
    // that yields offset 0 for two empty texts, which EqualsIgnoringCase needs to call them equal.
    return found == text.end() && !part.empty() ? Text::npos
                                                : static_cast<std::size_t>(found - text.begin());
}

bool ContainsIgnoringCase(const Text& text, const Text& part) {
    return FindIgnoringCase(text, part) != Text::npos;
}

bool EqualsIgnoringCase(const Text& a, const Text& b) {
    // With equal sizes, offset 0 is the only place a non-empty match can be, so a hit covers the
    // whole of both texts.
    return a.size() == b.size() && FindIgnoringCase(a, b) == 0;
}

bool StartsWithIgnoringCase(const Text& text, const Text& prefix) {
    return text.size() >= prefix.size() &&
           EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWith(const Text& text, const Text& suffix) {
    // The size test comes first because the unsigned subtraction after it would wrap for a longer
    // suffix.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<Text> SplitText(const Text& text, const Text& separator) {
    std::vector<Text> parts;
    // An empty separator is found at every position without moving start, so the loop below would
    // never end.
    if (separator.empty()) {
        parts.push_back(text);
        return parts;
    }
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != Text::npos;
         at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    // What follows the last separator is a part even when empty: "a,b," gives "a", "b" and "".
    parts.push_back(text.substr(start));
    return parts;
}

std::vector<Text> SplitLines(const Text& text) {
    std::vector<Text> lines = SplitText(text, "\r\n");
    // Only one trailing empty part is dropped, so "a\r\n\r\n" keeps its blank second line; the
    // size test preserves the single empty line of "".
    if (lines.size() > 1 && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

Text ReplaceAll(const Text& text, std::string_view what, std::string_view with) {
    if (what.empty()) {
        return text;
    }
    Text result;
    std::size_t copied = 0;
    // The search goes on in the source behind the last match, so inserted text is never matched
    // again: "aaa" with "aa" replaced by "b" gives "ba".
    for (std::size_t at = text.find(what); at != Text::npos; at = text.find(what, copied)) {
        result.append(text, copied, at - copied);
        result.append(with);
        copied = at + what.size();
    }
    result.append(text, copied);
    return result;
}

Text JoinText(const std::vector<Text>& parts, const Text& separator) {
    Text joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            joined += separator;
        }
        joined += parts[i];
    }
    return joined;
}

}  // namespace trelvano
