// One regular expression run over one subject text: matches, capture groups, replacement.
#pragma once

#include <memory>

#include "text/text_types.h"

namespace trelvano {

// Matching works on the characters of the GBK subject; match and group numbers are 1-based.
// Copies share the compiled expression and the matches of the last Create. Nothing throws:
// reads outside the matches answer "" and 0.
class RegexMatcher {
  public:
    RegexMatcher();
    RegexMatcher(const RegexMatcher& other);
    RegexMatcher& operator=(const RegexMatcher& other);
    ~RegexMatcher();

    RegexMatcher Copy() const;

    // Compiles `pattern` and runs it over `subject`; true when matching ran, also when it found
    // nothing. Letter case is ignored unless `matchCase`; `quoteMarker` turns every "#引号" in
    // the pattern into a double quote.
    bool Create(const Text& pattern, const Text& subject, bool matchCase = false,
                bool multiline = true, bool global = true, bool quoteMarker = false);

    Text GetPattern() const;  // as compiled, after the quote marker; "" before any Create
    Text Replace(const Text& replacement) const;  // $&, $`, $', $n, $nn and $$ are understood
    int GetMatchCount() const;
    // `position` receives the 0-based byte offset in the subject, or -2 when there is none.
    Text GetMatch(int index, int* position = nullptr) const;
    Text GetSubMatch(int matchIndex, int groupIndex, int* position = nullptr) const;
    int GetSubMatchCount() const;  // capture groups of the first match; 0 without a match

    struct State;

  private:
    std::shared_ptr<const State> state_;
};

}  // namespace trelvano
