// Re-encoding between UTF-8, UTF-16LE and the program's own code page 936 (GBK).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/text_types.h"

namespace trelvano {

// Decodes `data` in `fromCharset` and re-encodes it in `toCharset` ("" means UTF-8 and GBK).
// Between the two the text is narrowed to GBK, so characters GBK lacks become "?" and the output
// ends at the first NUL character. `position` skips that many bytes of the output. An unknown
// charset name gives an empty buffer.
ByteBuffer ConvertCharset(const ByteBuffer& data, const Text& fromCharset = "",
                          const Text& toCharset = "", std::optional<int> position = std::nullopt);

// True for the names code page 936 goes by, in any letter case: "GBK", "GB2312", "CP936",
// "x-gbk", "MS936", "windows-936". Conversions use code page 936 for all of them.
bool NamesCodePage936(std::string_view charset);

// GBK text to UTF-16LE with a two-byte terminator; "" gives an empty buffer.
ByteBuffer ToUtf16(const Text& text);

// UTF-16LE up to the first zero character, as GBK text.
Text FromUtf16(const ByteBuffer& bytes);

// The bytes of `text` read as UTF-8 and written as GBK (up to the first zero byte).
Text Utf8TextToGbk(const Text& text);

// The same conversions on views, for the script engine and the toolkit boundaries. Both accept
// CESU-8 surrogate pairs, and replace malformed input and characters without a form by "?".
Text Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);

// GBK text as code points and back, for matching on characters; "?" as above.
std::u32string GbkToCodePoints(std::string_view gbk);
Text CodePointsToGbk(std::u32string_view codePoints);

// GbkToUtf8(Utf8TextToGbk(text)): UTF-8 that holds only what GBK can, for handing text that
// arrived in UTF-8 to a UTF-8 consumer under the program's GBK rules. Stretches of characters
// that GBK keeps unchanged (Chinese text) are copied rather than converted twice.
std::string Utf8TextThroughGbk(const Text& text);
// Whether that trip leaves `text` exactly as it is (no NUL, only what GBK keeps unchanged).
bool Utf8TextPassesThroughGbkUnchanged(std::string_view text);

}  // namespace trelvano
