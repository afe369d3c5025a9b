// Safe, bounded file names for saved media.
#include "features/saving/saved_file_name.h"

#include <algorithm>
#include <array>
#include <utility>

#include "text/text_slices.h"
#include "text/unicode_codec.h"

namespace trelvano {
namespace {

// NAME_MAX of the usual Linux file systems, in bytes.
constexpr std::size_t kNameMaxBytes = 255;
constexpr std::u32string_view kRefusedCharacters = U"/\\:*?\"<>|";
constexpr char kUnnamed[] = "未命名";

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// The invisible format characters (general category Cf) and the line and paragraph separators:
// shown nowhere, or bidirectional controls such as U+202E that make "\u202Egpj.exe" read as
// "exe.jpg", they would make a name look other than it is.
constexpr std::array<CodePointRange, 21> kInvisibleCharacters{{
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

// The ranges count both ends, so a lone character such as U+FEFF is listed with the same first and
// last value.
bool Invisible(char32_t c) {
    return std::any_of(
        kInvisibleCharacters.begin(), kInvisibleCharacters.end(),
        [c](const CodePointRange& range) { return c >= range.first && c <= range.last; });
}

// NUL falls under the control test, since it is below 0x20. U+0080 to U+009F are control
// characters too and are refused like the ASCII ones, while letters of other scripts pass.
bool RefusedInFileName(char32_t c) {
    const bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
    return control || Invisible(c) || kRefusedCharacters.find(c) != std::u32string_view::npos;
}

bool DotOrBlank(char32_t c) {
    return c == U'.' || c == U' ';
}

// Both ends are trimmed of any mix of dots and blanks: " ..a.b. " becomes "a.b". A text made of
// nothing else is already empty after the first erase, which is why the loop tests for empty
// before it reads the last character.
std::u32string TrimDotsAndBlanks(std::u32string text) {
    const auto first = std::find_if_not(text.begin(), text.end(), DotOrBlank);
    text.erase(text.begin(), first);
    while (!text.empty() && DotOrBlank(text.back())) {
        text.pop_back();
    }
    return text;
}

// The longest start of `utf8` that fits `budget` bytes and ends on a character boundary.
std::string CutToBytes(const std::string& utf8, std::size_t budget) {
    std::u32string kept;
    std::size_t used = 0;
    // Whole characters are taken, each measured by its own UTF-8 length: with a budget of 4, two
    // characters of 3 bytes give only the first, as 3 + 3 exceeds 4.
    for (char32_t c : unicode::DecodeUtf8(utf8)) {
        const std::size_t size = unicode::EncodeUtf8(std::u32string_view(&c, 1)).size();
        if (used + size > budget) {
            break;
        }
        used += size;
        kept.push_back(c);
    }
    // Trimmed again because the cut can leave a dot or blank at the end that stood inside the full
    // title. The result can therefore be shorter than the budget, or empty.
    return unicode::EncodeUtf8(TrimDotsAndBlanks(std::move(kept)));
}

std::string LowerPathExtension(std::string_view url) {
    std::string_view path = url.substr(0, url.find_first_of("?#"));
    // Only the last segment is searched for a dot, so dots in directories do not count. A URL
    // without a path yields its host's ending, such as ".com", which MediaExtension then finds in
    // no table entry.
    path = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    const std::size_t dot = path.rfind('.');
    return dot == std::string_view::npos ? "" : ToLowerAscii(Text(path.substr(dot)));
}

// Parameters after ";" are dropped and case is folded: "Audio/MP4; x=1" becomes "audio/mp4".
// Without a ";" the whole text is kept.
std::string MediaType(std::string_view contentType) {
    return ToLowerAscii(Trim(Text(contentType.substr(0, contentType.find(';')))));
}

}  // namespace

std::string SafeFileStem(std::string_view utf8Title) {
    std::u32string stem = unicode::DecodeUtf8(utf8Title);
    // A malformed sequence decodes as "?", which file names refuse as well.
    std::replace_if(stem.begin(), stem.end(), RefusedInFileName, U'_');
    // Trimming follows the replacement, so a refused character at an end stays as "_": "?.a"
    // becomes "_.a", while ". a/b." becomes "a_b".
    return unicode::EncodeUtf8(TrimDotsAndBlanks(std::move(stem)));
}

std::string CandidateFileName(const std::string& stem, const std::string& rawItemId,
                              const std::string& extension, int attempt) {
    // The id becomes part of the name, so it gets the same cleaning as a title. One that cleans to
    // nothing counts as no id.
    const std::string itemId = SafeFileStem(rawItemId);
    std::string suffix;
    if (!itemId.empty() && attempt >= 1) {
        suffix = " (" + itemId + ")";
    }
    // With an id, attempt 1 is already told apart by the id, so numbering begins at attempt 2 with
    // "(2)". Without one, attempt 1 has to bring the "(2)" itself.
    const int number = itemId.empty() ? attempt + 1 : attempt;
    if (number >= 2) {
        suffix += " (" + std::to_string(number) + ")";
    }
    // Room for ".part" is reserved though the returned name lacks it. With ".mp4" and no suffix, 5
    // + 4 bytes are fixed and the stem gets 246. The comparison below keeps the unsigned
    // subtraction from wrapping to a huge budget.
    const std::size_t fixed = kPartSuffix.size() + suffix.size() + extension.size();
    std::string base = CutToBytes(stem, kNameMaxBytes > fixed ? kNameMaxBytes - fixed : 0);
    // Tested after the cut, so a stem that was trimmed away is covered as well. An empty stem with
    // id 7 gives "7.mp4", then "7 (7).mp4".
    if (base.empty()) {
        base = itemId.empty() ? kUnnamed : itemId;
    }
    return base + suffix + extension;
}

std::string MediaExtension(std::string_view contentType, std::string_view url, MediaKind kind) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kByType{{
        {"video/mp4", ".mp4"},
        {"video/quicktime", ".mov"},
        {"video/webm", ".webm"},
        {"video/x-flv", ".flv"},
        {"audio/mpeg", ".mp3"},
        {"audio/mp3", ".mp3"},
        {"audio/mp4", ".m4a"},
        {"audio/x-m4a", ".m4a"},
        {"audio/aac", ".aac"},
        {"audio/ogg", ".ogg"},
        {"audio/wav", ".wav"},
        {"audio/flac", ".flac"},
    }};
    // The answer's type is looked up before the URL, so a path ending in ".mp4" served as
    // audio/mpeg is named ".mp3".
    const std::string type = MediaType(contentType);
    for (const auto& [name, extension] : kByType) {
        if (type == name) {
            return std::string(extension);
        }
    }
    // The path's extension counts only when the table knows it; something like ".php" falls
    // through to the kind.
    std::string fromPath = LowerPathExtension(url);
    for (const auto& entry : kByType) {
        if (fromPath == entry.second) {
            return fromPath;
        }
    }
    return ServedKind(kind, contentType) == MediaKind::Song ? ".mp3" : ".mp4";
}

MediaKind ServedKind(MediaKind kind, std::string_view contentType) {
    if (kind != MediaKind::AsServed) {
        return kind;
    }
    // Any audio subtype makes a song, even one missing from MediaExtension's table. An empty or
    // unrelated type makes a video.
    return MediaType(contentType).starts_with("audio/") ? MediaKind::Song : MediaKind::Video;
}

}  // namespace trelvano
