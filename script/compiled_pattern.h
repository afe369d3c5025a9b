// A regular expression compiled for matching over code points, and the matches it finds.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace trelvano {

// Where one capture group (or, at index 0, the whole match) landed, in code points.
struct GroupSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    bool matched = false;  // a group that took no part in the match has no span
};

// Index 0 is the whole match, 1.. the capture groups in pattern order.
using FoundMatch = std::vector<GroupSpan>;

// ECMAScript-like dialect: "." stops at a line feed, \d and \w are ASCII, $ without multiline
// matches only at the very end, \uhhhh escapes and [^] are understood. Copies share the code.
class CompiledPattern {
  public:
    static std::optional<CompiledPattern> Compile(std::u32string_view pattern, bool ignoreCase,
                                                  bool multiline);

    // Every match from left to right (only the first unless `global`); after an empty match
    // the search goes on one character further. Nullopt when matching broke off (for example
    // on the backtracking limit).
    std::optional<std::vector<FoundMatch>> FindAll(std::u32string_view subject, bool global) const;

    int CaptureCount() const noexcept;

    struct Code;

  private:
    explicit CompiledPattern(std::shared_ptr<const Code> code) noexcept : code_(std::move(code)) {}

    std::shared_ptr<const Code> code_;
};

}  // namespace trelvano
