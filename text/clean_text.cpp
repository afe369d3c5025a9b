// Cleaning outside text for labels.
#include "text/clean_text.h"

#include "text/unicode_codec.h"

namespace trelvano {
namespace {

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Marks and embeddings that reorder what follows them: a title could make a file's label read
// other than it is.
bool IsBidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string CleanLabelText(std::string_view utf8, std::size_t maxCharacters) {
    std::u32string kept;
    for (const char32_t c : unicode::DecodeUtf8(utf8)) {
        if (kept.size() >= maxCharacters) {
            break;
        }
        if (c == U'\n' || c == U'\r' || c == U'\t') {
            kept.push_back(U' ');
        } else if (!IsControl(c) && !IsBidiControl(c) && !(c >= 0xD800 && c <= 0xDFFF)) {
            kept.push_back(c);
        }
    }
    return unicode::EncodeUtf8(kept);
}

}  // namespace trelvano
