// Fuzz target: charset conversion between any two of a set of charset names, and GBK round trips.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "tests/fuzz/fuzz_input.h"
#include "text/charset.h"

namespace {

using trelvano::ByteBuffer;
using trelvano::ConvertCharset;
using trelvano::Text;
using trelvano::fuzz::Check;

// "" stands for the defaults; the last slot takes a name from the input itself.
constexpr const char* kNames[] = {
    "",       "UTF-8", "utf8",       "GBK",   "gb2312",       "GB18030",         "UTF-16LE",
    "UTF-16", "BIG5",  "ISO-8859-1", "cp936", "windows-1252", "no-such-charset",
};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

Text PickName(std::uint8_t choice, trelvano::fuzz::FuzzInput& input) {
    const std::size_t slot = choice % (kNameCount + 1);
    return slot < kNameCount ? Text(kNames[slot]) : input.TakeText();
}

bool IsUtf8OrGbk(const Text& name) {
    return name.empty() || name == "UTF-8" || name == "utf8" || name == "GBK" || name == "cp936";
}

bool HasNul(const ByteBuffer& bytes) {
    for (const std::uint8_t byte : bytes) {
        if (byte == 0) {
            return true;
        }
    }
    return false;
}

// GBK produced by the conversion must survive every way back into GBK unchanged.
void CheckGbkRoundTrips(const ByteBuffer& gbk) {
    Check(ConvertCharset(gbk, "GBK", "GBK") == gbk, "GBK to GBK keeps converted text");
    const ByteBuffer utf8 = ConvertCharset(gbk, "GBK", "UTF-8");
    Check(ConvertCharset(utf8, "UTF-8", "GBK") == gbk, "GBK through UTF-8 comes back");
    const Text text(gbk.begin(), gbk.end());
    Check(trelvano::FromUtf16(trelvano::ToUtf16(text)) == text, "GBK through UTF-16 comes back");
    Check(trelvano::Utf8ToGbk(trelvano::GbkToUtf8(text)) == text, "GBK views come back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    trelvano::fuzz::FuzzInput input(data, size);
    const std::uint8_t fromChoice = input.TakeByte();
    const std::uint8_t toChoice = input.TakeByte();
    const std::uint8_t positionChoice = input.TakeByte();
    const Text from = PickName(fromChoice, input);
    const Text to = PickName(toChoice, input);
    const Text rest = input.TakeRest();
    const ByteBuffer bytes(rest.begin(), rest.end());

    const ByteBuffer whole = ConvertCharset(bytes, from, to);
    if (IsUtf8OrGbk(to)) {
        Check(!HasNul(whole), "UTF-8 and GBK output ends before the first NUL");
    }
    // The position skips output bytes and nothing else; a negative one gives nothing.
    const int position = static_cast<int>(positionChoice) - 16;
    const ByteBuffer skipped = ConvertCharset(bytes, from, to, std::optional<int>(position));
    if (position < 0) {
        Check(skipped.empty(), "a negative position gives nothing");
    } else {
        const std::size_t skip = std::min(static_cast<std::size_t>(position), whole.size());
        Check(skipped == ByteBuffer(whole.begin() + static_cast<std::ptrdiff_t>(skip), whole.end()),
              "a position skips that many output bytes");
    }

    CheckGbkRoundTrips(ConvertCharset(bytes, from, "GBK"));
    // The text helpers on raw bytes, as the script engine and the window boundaries use them.
    trelvano::Utf8TextToGbk(rest);
    trelvano::FromUtf16(bytes);
    trelvano::ToUtf16(rest);
    return 0;
}
