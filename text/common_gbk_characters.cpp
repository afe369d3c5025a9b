// The characters that GBK keeps unchanged on a trip through it, and their GBK codes.
#include "text/common_gbk_characters.h"

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "text/iconv_converter.h"

namespace trelvano {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// The ideographs first: they are met most. Each range was checked to come back from GBK as
// itself.
constexpr std::array<Range, 9> kRanges = {{{0x4E00, 0x9FA5},
                                           {0xFF01, 0xFF5E},
                                           {0x3000, 0x3003},
                                           {0x3008, 0x3011},
                                           {0x2014, 0x2014},
                                           {0x2018, 0x2019},
                                           {0x201C, 0x201D},
                                           {0x2026, 0x2026},
                                           {0x00B7, 0x00B7}}};

// The place of `c` among the characters of the ranges, in their order; -1 when it is none.
int CommonIndex(char32_t c) {
    int before = 0;
    for (const Range& range : kRanges) {
        if (c >= range.first && c <= range.last) {
            return before + static_cast<int>(c - range.first);
        }
        before += static_cast<int>(range.last - range.first + 1);
    }
    return -1;
}

// The GBK codes of the characters of the ranges, in their order, as the converter writes them;
// made once. Empty when the converter is missing or writes anything but two bytes each.
const std::vector<std::uint16_t>& CommonGbkCodes() {
    static const std::vector<std::uint16_t> codes = [] {
        static_assert(std::endian::native == std::endian::little, "UTF-32LE is handed over");
        std::u32string characters;
        for (const Range& range : kRanges) {
            for (char32_t c = range.first; c <= range.last; ++c) {
                characters.push_back(c);
            }
        }
        auto converter = IconvConverter::Open("CP936", "UTF-32LE");
        const std::string gbk =
            converter ? converter->Convert({reinterpret_cast<const char*>(characters.data()),
                                            characters.size() * sizeof(char32_t)},
                                           sizeof(char32_t), "?")
                      : std::string();
        std::vector<std::uint16_t> table;
        if (gbk.size() == characters.size() * 2) {
            for (std::size_t i = 0; i < characters.size(); ++i) {
                table.push_back(
                    static_cast<std::uint16_t>((static_cast<unsigned char>(gbk[2 * i]) << 8) |
                                               static_cast<unsigned char>(gbk[2 * i + 1])));
            }
        }
        return table;
    }();
    return codes;
}

// Hands the place of every character of `utf8` to `each`; false at the first byte that does not
// begin a well-formed sequence of a common character.
template <typename Each>
bool ForEachCommonCharacter(std::string_view utf8, Each each) {
    std::size_t at = 0;
    while (at < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
        if (length == 0 || at + length > utf8.size()) {
            return false;
        }
        char32_t c = lead & (length == 2 ? 0x1F : 0x0F);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[at + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (next & 0x3F);
        }
        const int index = length == 3 && c < 0x800 ? -1 : CommonIndex(c);  // no overlong forms
        if (index < 0) {
            return false;
        }
        each(index);
        at += length;
    }
    return true;
}

}  // namespace

bool SurvivesGbkUnchanged(std::string_view utf8) {
    return ForEachCommonCharacter(utf8, [](int) {});
}

bool AppendCommonCharactersAsGbk(std::string_view utf8, Text& out) {
    const std::vector<std::uint16_t>& codes = CommonGbkCodes();
    if (codes.empty()) {
        return false;
    }
    const std::size_t mark = out.size();
    const bool common = ForEachCommonCharacter(utf8, [&](int index) {
        const std::uint16_t code = codes[static_cast<std::size_t>(index)];
        out.push_back(static_cast<char>(code >> 8));
        out.push_back(static_cast<char>(code & 0xFF));
    });
    if (!common) {
        out.resize(mark);
    }
    return common;
}

}  // namespace trelvano
