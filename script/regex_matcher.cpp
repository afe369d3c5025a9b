// One regular expression run over one subject text: matches, capture groups, replacement.
#include "script/regex_matcher.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/compiled_pattern.h"
#include "text/charset.h"
#include "text/text_slices.h"

namespace trelvano {

// Runs a pattern over a subject once, in Create, and answers later questions from the stored
// result. Create widens the GBK texts to code points, so spans count characters; Replace, GetMatch
// and GetSubMatch cut their pieces from the widened subject and encode them back to GBK. The
// stored State is reached through a pointer to const, so copies share it, and a new Create on one
// matcher swaps in another State without disturbing the rest.
struct RegexMatcher::State {
    Text pattern;
    // The bytes as given, so that a Replace without matches returns them without a trip through
    // code points.
    Text subjectText;
    std::u32string subject;
    std::optional<CompiledPattern> compiled;
    // Tells a run that found nothing (true, no matches) from a pattern that did not compile or a
    // search that gave no result (false).
    bool executed = false;
    std::vector<FoundMatch> matches;
};

namespace {

constexpr int kNoPosition = -2;

// "#引号" in GBK.
constexpr std::string_view kQuoteMarker = "#\xD2\xFD\xBA\xC5";

std::u32string Widen(std::string_view gbk) {
    return GbkToCodePoints(gbk);
}

Text Narrow(std::u32string_view codePoints) {
    return CodePointsToGbk(codePoints);
}

std::u32string_view SpanOf(const std::u32string& subject, const GroupSpan& span) {
    return std::u32string_view(subject).substr(span.start, span.end - span.start);
}

// The same characters re-encoded give the GBK byte count in front of a code point.
int ByteOffset(const std::u32string& subject, std::size_t codePointOffset) {
    // In "中a" the "a" is at code point 1 and byte 2. The whole prefix is encoded on each call, so
    // the cost grows with the offset.
    return static_cast<int>(Narrow(std::u32string_view(subject).substr(0, codePointOffset)).size());
}

const GroupSpan* FindGroup(const RegexMatcher::State* state, int matchIndex, int groupIndex) {
    // The signs are tested before the casts: a match index of 0, less 1, would wrap round to a
    // huge one. Group 0 is the whole match.
    if (state == nullptr || matchIndex < 1 || groupIndex < 0 ||
        static_cast<std::size_t>(matchIndex) > state->matches.size()) {
        return nullptr;
    }
    const FoundMatch& match = state->matches[static_cast<std::size_t>(matchIndex) - 1];
    if (static_cast<std::size_t>(groupIndex) >= match.size()) {
        return nullptr;
    }
    return &match[static_cast<std::size_t>(groupIndex)];
}

Text ReadGroup(const RegexMatcher::State* state, int matchIndex, int groupIndex, int* position) {
    const GroupSpan* span = FindGroup(state, matchIndex, groupIndex);
    // A group can exist and still take no part: (a)|(b) on "b" leaves group 1 unmatched, which
    // reads as "" at -2, while a group that matched an empty stretch gives "" with a real offset.
    const bool placed = span != nullptr && span->matched;
    if (position != nullptr) {
        *position = placed ? ByteOffset(state->subject, span->start) : kNoPosition;
    }
    return placed ? Narrow(SpanOf(state->subject, *span)) : Text();
}

bool IsDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// The script dialect's replacement patterns: $$, $&, $`, $', $n and $nn (n within the groups).
void AppendExpansion(std::u32string& out, std::u32string_view replacement,
                     const std::u32string& subject, const FoundMatch& match) {
    const std::size_t groupCount = match.size() - 1;
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const char32_t c = replacement[i];
        if (c != U'$' || i + 1 == replacement.size()) {
            out += c;
            continue;
        }
        const char32_t next = replacement[i + 1];
        if (next == U'$') {
            out += U'$';
            ++i;
        } else if (next == U'&') {
            out += SpanOf(subject, match[0]);
            ++i;
        } else if (next == U'`') {
            out += std::u32string_view(subject).substr(0, match[0].start);
            ++i;
        } else if (next == U'\'') {
            out += std::u32string_view(subject).substr(match[0].end);
            ++i;
        } else if (IsDigit(next)) {
            std::size_t group = next - U'0';
            std::size_t used = 1;
            // Two digits win when they name a group. With 3 groups "$12" is group 1 followed by a
            // plain "2"; with 12 groups it is group 12; "$01" is group 1, and "$00" stays as
            // written.
            if (i + 2 < replacement.size() && IsDigit(replacement[i + 2])) {
                const std::size_t twoDigits = group * 10 + (replacement[i + 2] - U'0');
                if (twoDigits >= 1 && twoDigits <= groupCount) {
                    group = twoDigits;
                    used = 2;
                }
            }
            if (group >= 1 && group <= groupCount) {
                if (match[group].matched) {
                    out += SpanOf(subject, match[group]);
                }
                i += used;
            } else {
                out += U'$';
            }
        } else {
            out += U'$';
        }
    }
}

}  // namespace

RegexMatcher::RegexMatcher() = default;

RegexMatcher::RegexMatcher(const RegexMatcher& other) = default;

RegexMatcher& RegexMatcher::operator=(const RegexMatcher& other) = default;

RegexMatcher::~RegexMatcher() = default;

RegexMatcher RegexMatcher::Copy() const {
    return *this;
}

bool RegexMatcher::Create(const Text& pattern, const Text& subject, bool matchCase, bool multiline,
                          bool global, bool quoteMarker) {
    auto state = std::make_shared<State>();
    state->pattern = quoteMarker ? ReplaceAll(pattern, kQuoteMarker, "\"") : pattern;
    state->subjectText = subject;
    state->compiled = CompiledPattern::Compile(Widen(state->pattern), !matchCase, multiline);
    // On failure the new state still replaces the old one, so matches of an earlier Create do not
    // survive, and GetPattern gives the pattern that failed.
    if (state->compiled) {
        state->subject = Widen(subject);
        if (auto found = state->compiled->FindAll(state->subject, global)) {
            state->executed = true;
            state->matches = std::move(*found);
        }
    }
    state_ = std::move(state);
    return state_->executed;
}

Text RegexMatcher::GetPattern() const {
    return state_ ? state_->pattern : Text();
}

Text RegexMatcher::Replace(const Text& replacement) const {
    if (!state_ || !state_->executed) {
        return Text();
    }
    if (state_->matches.empty()) {
        return state_->subjectText;
    }
    const std::u32string wideReplacement = Widen(replacement);
    const std::u32string& subject = state_->subject;
    std::u32string result;
    std::size_t copied = 0;
    // `copied` is the end of the last match, so matches must come in order and not overlap, or the
    // subtraction wraps. Replacing each digit in "a1b2" by "<$&>" appends "a", "<1>", "b", "<2>"
    // and an empty tail.
    for (const FoundMatch& match : state_->matches) {
        result.append(subject, copied, match[0].start - copied);
        AppendExpansion(result, wideReplacement, subject, match);
        copied = match[0].end;
    }
    result.append(subject, copied);
    return Narrow(result);
}

int RegexMatcher::GetMatchCount() const {
    return state_ ? static_cast<int>(state_->matches.size()) : 0;
}

Text RegexMatcher::GetMatch(int index, int* position) const {
    return ReadGroup(state_.get(), index, 0, position);
}

Text RegexMatcher::GetSubMatch(int matchIndex, int groupIndex, int* position) const {
    if (groupIndex < 1) {
        if (position != nullptr) {
            *position = kNoPosition;
        }
        return Text();
    }
    return ReadGroup(state_.get(), matchIndex, groupIndex, position);
}

int RegexMatcher::GetSubMatchCount() const {
    // Counted from the expression, so groups that took no part are included. Matches are stored
    // only after a successful compile, so `compiled` holds a value here.
    return state_ && !state_->matches.empty() ? state_->compiled->CaptureCount() : 0;
}

}  // namespace trelvano
