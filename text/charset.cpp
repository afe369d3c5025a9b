// Charset conversion on glibc iconv, with the program's "?"-replacement rules.
#include "text/charset.h"

#include <algorithm>
#include <bit>
#include <cctype>

#include "text/ascii_stretches.h"
#include "text/common_gbk_characters.h"
#include "text/iconv_converter.h"
#include "text/unicode_codec.h"

namespace trelvano {

namespace {

// Converts text between charsets with code points as the middle form. UTF-8 and UTF-16 go through
// the unicode codec, other charsets through iconv. ConvertCharset and the UTF-16 functions open a
// converter for each iconv step, while the GBK and UTF-8 functions walk the text by stretches,
// copy the ASCII and reuse two converters kept per thread. GBK is the narrow point: a character it
// lacks comes out as "?" even when the target is UTF-8.
static_assert(std::endian::native == std::endian::little,
              "code points are handed over as UTF-32LE");

constexpr const char* kGbk = "CP936";
constexpr const char* kUtf32 = "UTF-32LE";

std::string Lower(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool IsUtf8Name(std::string_view name) {
    const std::string lower = Lower(name);
    return lower == "utf-8" || lower == "utf8";
}

// The view borrows the code points' memory and counts bytes, four for each code point, so it must
// not outlive them.
std::string_view AsChars(std::u32string_view codePoints) {
    return {reinterpret_cast<const char*>(codePoints.data()), codePoints.size() * sizeof(char32_t)};
}

// Copies into fresh storage, so `bytes` needs no alignment. An incomplete code point at the end is
// dropped: 10 bytes give 2 code points.
std::u32string FromChars(std::string_view bytes) {
    std::u32string result(bytes.size() / sizeof(char32_t), U'\0');
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(result.size() * 4),
              reinterpret_cast<char*>(result.data()));
    return result;
}

// Decodes `bytes` in `charset`; nullopt when the name is unknown.
std::optional<std::u32string> Decode(std::string_view bytes, const std::string& charset) {
    if (IsUtf8Name(charset)) {
        std::u32string decoded = unicode::DecodeUtf8(bytes);
        if (!decoded.empty() && decoded.front() == U'\uFEFF') {
            decoded.erase(0, 1);  // a byte-order mark is not part of the text
        }
        return decoded;
    }
    auto converter = IconvConverter::Open(kUtf32, NamesCodePage936(charset) ? kGbk : charset);
    if (!converter) {
        return std::nullopt;
    }
    // The replacement is written in the output's encoding, here four bytes of UTF-32LE. A one-byte
    // "?" would shift every code point after it.
    static constexpr char32_t kQuestion = unicode::kReplacement;
    return FromChars(converter->Convert(bytes, 1, AsChars({&kQuestion, 1})));
}

// Encodes code points in `charset`, "?" for those it lacks; nullopt when the name is unknown.
std::optional<std::string> Encode(std::u32string_view codePoints, const std::string& charset) {
    if (IsUtf8Name(charset)) {
        return unicode::EncodeUtf8(codePoints);
    }
    auto converter = IconvConverter::Open(NamesCodePage936(charset) ? kGbk : charset, kUtf32);
    if (!converter) {
        return std::nullopt;
    }
    // The unit is a whole code point, so one that the charset lacks gives a single "?" rather than
    // one for each of its four bytes.
    return converter->Convert(AsChars(codePoints), sizeof(char32_t), "?");
}

// A converter that cannot be opened gives empty text here and in EncodeGbk, so callers cannot tell
// that failure from empty input.
std::u32string DecodeGbk(std::string_view gbk) {
    return Decode(gbk, kGbk).value_or(U"");
}
Text EncodeGbk(std::u32string_view codePoints) {
    return Encode(codePoints, kGbk).value_or("");
}

// Without a NUL, find gives npos and the whole text is kept. The result is a view into `text`, not
// a copy.
std::string_view UpToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

// Opening a converter costs about as much as converting a short text with it, and a
// document's reads convert hundreds of short texts, so each thread keeps the two converters of
// GBK open once it has used them. Every conversion starts from the initial state.
IconvConverter* ThreadConverter(bool toGbk) {
    thread_local std::optional<IconvConverter> narrowing;
    thread_local std::optional<IconvConverter> widening;
    std::optional<IconvConverter>& converter = toGbk ? narrowing : widening;
    // A failed open leaves the optional empty, so the next call tries again. The pointer returned
    // below refers to this thread's own converter and must not be handed to another thread.
    if (!converter) {
        converter = toGbk ? IconvConverter::Open(kGbk, kUtf32) : IconvConverter::Open(kUtf32, kGbk);
    }
    return converter ? &*converter : nullptr;
}

// Without a converter the text keeps its length in characters, as one "?" for each code point.
Text NarrowToGbk(std::u32string_view codePoints) {
    IconvConverter* gbk = ThreadConverter(true);
    return gbk != nullptr ? gbk->Convert(AsChars(codePoints), sizeof(char32_t), "?")
                          : Text(codePoints.size(), '?');
}

// Without a converter each byte gives a "?", so a two-byte character becomes two of them.
std::u32string WidenFromGbk(std::string_view gbk) {
    static constexpr char32_t kQuestion = unicode::kReplacement;
    IconvConverter* utf32 = ThreadConverter(false);
    return utf32 != nullptr ? FromChars(utf32->Convert(gbk, 1, AsChars({&kQuestion, 1})))
                            : std::u32string(gbk.size(), kQuestion);
}

// The usual answer: ASCII and Chinese text only, which passes through GBK unchanged.
bool EveryStretchSurvivesGbk(std::string_view utf8) {
    std::size_t at = 0;
    while (at < utf8.size()) {
        at = AsciiRunEnd(utf8, at);
        if (at == utf8.size()) {
            break;
        }
        const std::size_t end = Utf8StretchEnd(utf8, at);
        // The check knows only the common ranges, so false does not prove a loss: U+03B1 has a GBK
        // code but lies outside them. Callers then take the slower conversion.
        if (!SurvivesGbkUnchanged(utf8.substr(at, end - at))) {
            return false;
        }
        at = end;
    }
    return true;
}

}  // namespace

bool NamesCodePage936(std::string_view charset) {
    // Pages that say GB2312 are written in the larger code page in practice (們 and 镕 are
    // not in GB2312 proper), and the platform decodes them so.
    static constexpr std::string_view kNames[] = {"gbk",   "gb2312", "cp936",
                                                  "x-gbk", "ms936",  "windows-936"};
    // Only the argument is lowered, so the names in the table must stay in lower case.
    const std::string lower = Lower(charset);
    return std::find(std::begin(kNames), std::end(kNames), lower) != std::end(kNames);
}

// Both names are resolved before `position` is looked at, and an unknown one ends the call with an
// empty buffer, as a negative position does.
ByteBuffer ConvertCharset(const ByteBuffer& data, const Text& fromCharset, const Text& toCharset,
                          std::optional<int> position) {
    const std::string from = fromCharset.empty() ? "UTF-8" : fromCharset;
    const std::string to = toCharset.empty() ? "GBK" : toCharset;
    const std::string_view input(reinterpret_cast<const char*>(data.data()), data.size());

    const auto decoded = Decode(input, from);
    if (!decoded) {
        return {};
    }
    // The text passes through GBK on its way: what GBK cannot hold does not survive.
    const Text narrowed(UpToNul(EncodeGbk(*decoded)));
    // `narrowed` already holds the bytes for a GBK target. Other targets are encoded from what GBK
    // kept, so U+1F600 reaches even a UTF-8 target as "?".
    std::optional<std::string> encoded = NamesCodePage936(to) ? std::optional<std::string>(narrowed)
                                                              : Encode(DecodeGbk(narrowed), to);
    if (!encoded) {
        return {};
    }
    std::size_t skip = 0;
    if (position) {
        if (*position < 0) {
            return {};
        }
        // A position past the end is held to the size: with 4 bytes of output and position 10, 4
        // are skipped and the result is empty. The skip counts bytes and can land inside a
        // character.
        skip = std::min(static_cast<std::size_t>(*position), encoded->size());
    }
    return ByteBuffer(encoded->begin() + static_cast<std::ptrdiff_t>(skip), encoded->end());
}

ByteBuffer ToUtf16(const Text& text) {
    const std::string_view content = UpToNul(text);
    if (content.empty()) {
        return {};
    }
    std::string utf16 = unicode::EncodeUtf16Le(DecodeGbk(content));
    // The terminator is two bytes because a UTF-16 unit is: "ab" becomes 61 00 62 00 00 00.
    utf16.append(2, '\0');
    return ToBytes(utf16);
}

Text FromUtf16(const ByteBuffer& bytes) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return EncodeGbk(unicode::DecodeUtf16Le(view));
}

Text Utf8TextToGbk(const Text& text) {
    return Utf8ToGbk(UpToNul(text));
}

// The table is tried first. When it meets a character it does not know, it restores `out` to its
// earlier length, so the fallback can append the whole stretch without doubling its beginning. One
// rare character therefore slows only its own stretch.
Text Utf8ToGbk(std::string_view utf8) {
    return ConvertByStretches<Text>(utf8, Utf8StretchEnd, [](std::string_view stretch, Text& out) {
        if (!AppendCommonCharactersAsGbk(stretch, out)) {
            out += NarrowToGbk(unicode::DecodeUtf8(stretch));
        }
    });
}

// A stretch ends after whole lead and trail pairs, so the converter is not given half a character.
// In 81 5C 41 the first two bytes are converted together, though 5C looks like a backslash, and 41
// is copied.
std::string GbkToUtf8(std::string_view gbk) {
    return ConvertByStretches<std::string>(gbk, GbkStretchEnd,
                                           [](std::string_view stretch, std::string& out) {
                                               out += unicode::EncodeUtf8(WidenFromGbk(stretch));
                                           });
}

std::u32string GbkToCodePoints(std::string_view gbk) {
    return ConvertByStretches<std::u32string>(
        gbk, GbkStretchEnd,
        [](std::string_view stretch, std::u32string& out) { out += WidenFromGbk(stretch); });
}

Text CodePointsToGbk(std::u32string_view codePoints) {
    return ConvertByStretches<Text>(
        codePoints, CodePointStretchEnd,
        [](std::u32string_view stretch, Text& out) { out += NarrowToGbk(stretch); });
}

bool Utf8TextPassesThroughGbkUnchanged(std::string_view text) {
    // The stretch check walks over a NUL as plain ASCII, but the conversion cuts the text there,
    // so a NUL has to be ruled out separately.
    return text.find('\0') == std::string_view::npos && EveryStretchSurvivesGbk(text);
}

std::string Utf8TextThroughGbk(const Text& text) {
    const std::string_view utf8 = UpToNul(text);
    // Text that passes whole is copied once, without a walk that builds the output piece by piece.
    if (EveryStretchSurvivesGbk(utf8)) {
        return std::string(utf8);
    }
    return ConvertByStretches<std::string>(utf8, Utf8StretchEnd,
                                           [](std::string_view stretch, std::string& out) {
                                               if (SurvivesGbkUnchanged(stretch)) {
                                                   out.append(stretch);
                                               } else {
                                                   // Only this stretch makes the trip to GBK and back,
                                                   // which turns what GBK lacks into "?" and leaves its
                                                   // neighbours as they are.
                                                   out += GbkToUtf8(Utf8ToGbk(stretch));
                                               }
                                           });
}

}  // namespace trelvano
