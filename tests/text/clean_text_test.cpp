// Cleaning outside text for labels: what is dropped, replaced and cut.
#include "text/clean_text.h"

#include <gtest/gtest.h>

namespace trelvano {
namespace {

TEST(CleanLabelText, DropsControlsAndBidiReplacesBrokenBytesAndCaps) {
    struct Case {
        std::string in;
        std::size_t cap;
        std::string out;
    };
    const Case cases[] = {
        {"夏日 vlog", 100, "夏日 vlog"},
        {"a\x01\x1f\x7f\xc2\x80\xc2\x9f"
         "b",
         100, "ab"},                                              // C0, DEL, C1
        {"a\u202eb\u200fc\u2067d\u061ce\u202af", 100, "abcdef"},  // bidi controls
        {"line\r\nbreak\ttab", 100, "line  break tab"},           // become spaces
        {"a\xff\xc3"
         "b\xed\xa0\x80",
         100, "a??b?"},             // broken UTF-8
        {"标题标题", 3, "标题标"},  // cut on characters
        {"", 10, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanLabelText(c.in, c.cap), c.out) << c.in;
    }
}

}  // namespace
}  // namespace trelvano
