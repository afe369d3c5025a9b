// Fuzz target: the regex matcher over arbitrary subjects, with the program's patterns or any.
#include <cstddef>
#include <cstdint>

#include "script/regex_matcher.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using trelvano::RegexMatcher;
using trelvano::Text;
using trelvano::fuzz::Check;

// The 19-digit item identifier, and the charset named in a page's meta tag.
constexpr const char* kProgramPatterns[] = {
    "(\\d{19})",
    "<meta.+?charset=[^\\w]?([-\\w]+)",
};

// Backtracking patterns of the fuzzer's own making may take PCRE2 to its match limit on every
// match; short subjects keep one run quick enough to explore the pattern syntax.
constexpr std::size_t kSubjectLimitForFreePatterns = 512;

bool IsAscii(const Text& text) {
    for (const unsigned char c : text) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

// On ASCII subjects every character is one byte, so each match and group must be the subject's
// bytes at the position it reports.
void CheckSpans(const RegexMatcher& matcher, const Text& subject) {
    const bool ascii = IsAscii(subject);
    const int groups = matcher.GetSubMatchCount();
    Check(groups >= 0, "the group count is never negative");
    for (int match = 1; match <= matcher.GetMatchCount(); ++match) {
        int position = 0;
        const Text whole = matcher.GetMatch(match, &position);
        Check(position >= 0 && static_cast<std::size_t>(position) <= subject.size(),
              "a match lies within the subject");
        if (ascii) {
            Check(subject.compare(static_cast<std::size_t>(position), whole.size(), whole) == 0,
                  "a match is the subject's text at its position");
        }
        for (int group = 1; group <= groups + 1; ++group) {
            const Text part = matcher.GetSubMatch(match, group, &position);
            if (position == -2) {
                Check(part.empty(), "a group without a position is empty");
                continue;
            }
            Check(position >= 0 && static_cast<std::size_t>(position) <= subject.size(),
                  "a group lies within the subject");
            if (ascii) {
                Check(subject.compare(static_cast<std::size_t>(position), part.size(), part) == 0,
                      "a group is the subject's text at its position");
            }
        }
    }
    Check(matcher.GetMatch(0).empty() && matcher.GetMatch(matcher.GetMatchCount() + 1).empty(),
          "reads outside the matches are empty");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    trelvano::fuzz::FuzzInput input(data, size);
    const std::uint8_t flags = input.TakeByte();
    const bool matchCase = (flags & 0x01) != 0;
    const bool multiline = (flags & 0x02) != 0;
    const bool global = (flags & 0x04) != 0;
    const bool quoteMarker = (flags & 0x08) != 0;
    const bool freePattern = (flags & 0x10) != 0;

    const Text pattern = freePattern ? input.TakeText() : kProgramPatterns[(flags >> 5) & 1];
    Text subject = input.TakeText();
    if (freePattern && subject.size() > kSubjectLimitForFreePatterns) {
        subject.resize(kSubjectLimitForFreePatterns);
    }
    const Text replacement = input.TakeText();

    RegexMatcher matcher;
    const bool ran = matcher.Create(pattern, subject, matchCase, multiline, global, quoteMarker);
    if (!freePattern) {
        Check(ran, "the program's own patterns always compile and run");
    }
    if (!ran) {
        Check(matcher.GetMatchCount() == 0 && matcher.Replace(replacement).empty(),
              "a matcher that did not run has no matches and replaces nothing");
        return 0;
    }
    Check(global || matcher.GetMatchCount() <= 1, "without global there is one match at most");
    CheckSpans(matcher, subject);
    if (IsAscii(subject)) {
        Check(matcher.Replace("$&") == subject, "replacing each match by itself changes nothing");
        std::size_t matched = 0;
        for (int match = 1; match <= matcher.GetMatchCount(); ++match) {
            matched += matcher.GetMatch(match).size();
        }
        Check(matcher.Replace("").size() + matched == subject.size(),
              "replacing the matches by nothing removes exactly their text");
    }
    const RegexMatcher copy = matcher.Copy();
    Check(copy.Replace(replacement) == matcher.Replace(replacement), "a copy replaces the same");
    return 0;
}
