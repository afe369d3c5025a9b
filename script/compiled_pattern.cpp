// A regular expression compiled for matching over code points, and the matches it finds.
#include "script/compiled_pattern.h"

// Must stand before the include: it makes the unsuffixed pcre2 names mean the 32-bit library,
// where one unit is one code point, so offsets index a u32string_view directly.
#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

#include <algorithm>

namespace trelvano {

namespace {

struct CodeDeleter {
    void operator()(pcre2_code* code) const noexcept { pcre2_code_free(code); }
};

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const noexcept { pcre2_match_data_free(data); }
};

struct CompileContextDeleter {
    void operator()(pcre2_compile_context* context) const noexcept {
        pcre2_compile_context_free(context);
    }
};

using CodeOwner = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchDataOwner = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;
using CompileContextOwner = std::unique_ptr<pcre2_compile_context, CompileContextDeleter>;

PCRE2_SPTR Units(std::u32string_view text) {
    return reinterpret_cast<PCRE2_SPTR>(text.data());
}

}  // namespace

// Held through a pointer to const, so copies of a pattern can share it; what changes during
// matching lives in match data that FindAll creates per call.
struct CompiledPattern::Code {
    CodeOwner code;
    int captureCount = 0;
};

std::optional<CompiledPattern> CompiledPattern::Compile(std::u32string_view pattern,
                                                        bool ignoreCase, bool multiline) {
    CompileContextOwner context(pcre2_compile_context_create(nullptr));
    if (!context) {
        return std::nullopt;
    }
    // Only a line feed ends a line, as in the script dialect the patterns are written for.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    // PCRE2_DOLLAR_ENDONLY keeps "a$" from matching before the final line feed of "a\n".
    // PCRE2_MATCH_UNSET_BACKREF lets a reference to a group that took no part match the empty text
    // instead of failing.
    uint32_t options = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                       PCRE2_MATCH_UNSET_BACKREF;
    if (ignoreCase) {
        options |= PCRE2_CASELESS;
    }
    if (multiline) {
        options |= PCRE2_MULTILINE;
    }
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    CodeOwner code(pcre2_compile(Units(pattern), pattern.size(), options, &errorCode, &errorOffset,
                                 context.get()));
    // A malformed pattern ends here; the error code and offset are not passed on, so the caller
    // learns only that compiling failed.
    if (!code) {
        return std::nullopt;
    }
    uint32_t captureCount = 0;
    pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &captureCount);
    auto compiled = std::make_shared<Code>();
    compiled->code = std::move(code);
    compiled->captureCount = static_cast<int>(captureCount);
    return CompiledPattern(std::move(compiled));
}

std::optional<std::vector<FoundMatch>> CompiledPattern::FindAll(std::u32string_view subject,
                                                                bool global) const {
    // Sized from the pattern, the match data has room for every group, so a successful match never
    // returns 0 and the checks below need only look for negative results.
    MatchDataOwner data(pcre2_match_data_create_from_pattern(code_->code.get(), nullptr));
    if (!data) {
        return std::nullopt;
    }
    std::vector<FoundMatch> matches;
    std::size_t offset = 0;
    uint32_t checkOption = 0;  // the subject's code points are checked once, on the first call
    // The end itself is a valid start, since an empty match may lie there: "a*" on "baa" gives
    // 0-0, 1-3 and 3-3, then offset 4 ends the loop.
    while (offset <= subject.size()) {
        // The whole subject goes in with an offset, not a cut-off rest, so lookbehinds and "^"
        // still see what precedes it.
        const int status = pcre2_match(code_->code.get(), Units(subject), subject.size(), offset,
                                       checkOption, data.get(), nullptr);
        checkOption = PCRE2_NO_UTF_CHECK;
        if (status == PCRE2_ERROR_NOMATCH) {
            break;
        }
        // Any other error discards the matches collected so far as well.
        if (status < 0) {
            return std::nullopt;
        }
        const PCRE2_SIZE* spans = pcre2_get_ovector_pointer(data.get());
        FoundMatch match(static_cast<std::size_t>(code_->captureCount) + 1);
        for (std::size_t group = 0; group < match.size(); ++group) {
            const PCRE2_SIZE start = spans[2 * group];
            const PCRE2_SIZE end = spans[2 * group + 1];
            // The status is one more than the highest group that matched: "(a)|(b)" on "a" gives
            // 2, so group 2 keeps its unmatched default.
            if (group < static_cast<std::size_t>(status) && start != PCRE2_UNSET && end >= start) {
                match[group] = GroupSpan{start, end, true};
            }
        }
        // Copied before the move below empties the vector, because the next offset depends on it.
        const GroupSpan whole = match[0];
        matches.push_back(std::move(match));
        if (!global) {
            break;
        }
        // An empty match (or one that \K moved behind its start) must not be found again.
        offset = whole.end > whole.start ? whole.end : std::max(offset, whole.start) + 1;
    }
    // No match at all gives an empty list, which differs from nullopt.
    return matches;
}

int CompiledPattern::CaptureCount() const noexcept {
    return code_->captureCount;
}

}  // namespace trelvano
