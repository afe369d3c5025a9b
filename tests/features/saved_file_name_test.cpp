// File names of saved media from hostile titles, extensions, and the media answer's head.
#include "features/saving/saved_file_name.h"

#include <gtest/gtest.h>

#include "http/media_answer_head.h"

namespace trelvano::testing {
namespace {

// Table-driven and direct checks pin how a saved file gets its name and how the head of a media
// answer is read. Hostile titles go through SafeFileStem, and CandidateFileName then builds on
// stem, id, extension and attempt number within a length limit. MediaExtension and ServedKind
// settle the extension and the kind from the content type. The last table feeds raw header blocks
// to ReadMediaAnswerHead and expects an empty optional wherever a number is absent or malformed.
struct StemCase {
    const char* name;
    // A std::string rather than a C string, because one title holds a zero byte in its middle.
    std::string title;
    std::string stem;
};

class SafeFileStemTest : public ::testing::TestWithParam<StemCase> {};

TEST_P(SafeFileStemTest, NeverLeavesItsFolder) {
    const StemCase& c = GetParam();
    const std::string stem = SafeFileStem(c.title);
    EXPECT_EQ(stem, c.stem);
    // Checked apart from the table, so an expected stem that itself held a slash would still fail.
    EXPECT_EQ(stem.find('/'), std::string::npos);
    EXPECT_EQ(stem.find('\0'), std::string::npos);
}

// Dots and blanks are stripped at both ends, then each refused character becomes one underscore:
// "../x" loses its dots, and "/x" gives "_x". A C1 control is two bytes but one character, so one
// underscore; malformed bytes count singly, so two give "__". Literals are split after a hex
// escape because a following "b" or "d" would be read as another hex digit. The names become test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Titles, SafeFileStemTest,
    ::testing::Values(
        StemCase{"Plain", "猫咪的日常 #4", "猫咪的日常 #4"},
        StemCase{"ParentThenName", "../x", "_x"}, StemCase{"Slash", "a/b", "a_b"},
        StemCase{"Backslash", "a\\b", "a_b"}, StemCase{"Dot", ".", ""},
        StemCase{"DotDot", "..", ""}, StemCase{"LeadingDotsAndBlanks", " ..hidden", "hidden"},
        StemCase{"TrailingDotsAndBlanks", "name. . ", "name"},
        StemCase{"Nul", std::string("a\0b", 3), "a_b"},
        StemCase{"ControlBytes",
                 "a\r\nb\tc\x7f"
                 "d",
                 "a__b_c_d"},
        StemCase{"C1Control",
                 "a\xC2\x85"
                 "b",
                 "a_b"},
        StemCase{"RefusedElsewhere", "a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
        StemCase{"MalformedUtf8",
                 "a\xFF\xFE"
                 "b",
                 "a__b"},
        StemCase{"Emoji", "猫😀", "猫😀"},
        // Shown as "猫exe.jpg": the name must not read as other than it is.
        StemCase{"RightToLeftOverride", "猫\u202Egpj.exe", "猫_gpj.exe"},
        StemCase{"BidiEmbeddingsAndIsolates", "\u202Aa\u202Cb\u2066c\u2069d\u061C", "_a_b_c_d_"},
        StemCase{"ZeroWidthAndInvisible", "a\u200Bb\u200Dc\u200Fd\u2060e\u2064f\uFEFFg\u00ADh",
                 "a_b_c_d_e_f_g_h"},
        StemCase{"LineAndParagraphSeparators", "a\u2028b\u2029c", "a_b_c"},
        StemCase{"TagCharacters", "a\U000E0041b", "a_b"}),
    [](const ::testing::TestParamInfo<StemCase>& info) { return std::string(info.param.name); });

// Attempt 0 is the bare title, attempt 1 adds the id, and later attempts add their own number
// after it.
TEST(CandidateFileNameTest, IdThenNumbersWhenTitlesRepeat) {
    EXPECT_EQ(CandidateFileName("猫", "7300000000000000001", ".mp4", 0), "猫.mp4");
    EXPECT_EQ(CandidateFileName("猫", "7300000000000000001", ".mp4", 1),
              "猫 (7300000000000000001).mp4");
    EXPECT_EQ(CandidateFileName("猫", "7300000000000000001", ".mp4", 2),
              "猫 (7300000000000000001) (2).mp4");
    // Without an id there is nothing to add first, so attempt 1 goes straight to the number 2.
    EXPECT_EQ(CandidateFileName("猫", "", ".mp3", 1), "猫 (2).mp3");
    EXPECT_EQ(CandidateFileName("", "7300000000000000001", ".mp4", 0), "7300000000000000001.mp4");
    EXPECT_EQ(CandidateFileName("", "", ".mp4", 0), "未命名.mp4");
    // The id is cleaned like a title: "../../x" loses its leading dots, and both slashes turn into
    // underscores.
    EXPECT_EQ(CandidateFileName("a", "../../x", ".mp4", 1), "a (_.._x).mp4");
}

TEST(CandidateFileNameTest, LongTitlesFitWithTheirPartSuffixAtACharacterBoundary) {
    const std::string ascii(300, 'a');
    std::string chinese;
    for (int i = 0; i < 300; ++i) {
        chinese += "猫";  // three bytes each: 900 bytes
    }
    for (const std::string& stem : {ascii, chinese}) {
        for (int attempt : {0, 1, 7}) {
            const std::string name =
                CandidateFileName(stem, "7300000000000000001", ".mp4", attempt);
            // The part suffix counts towards the 255 bytes, so the name still fits while that
            // suffix is attached.
            EXPECT_LE(name.size() + kPartSuffix.size(), 255u) << name;
            // Cutting before a three-byte character wastes at most two bytes, so a total below 252
            // means too much was dropped.
            EXPECT_GE(name.size() + kPartSuffix.size(), 252u) << name;  // cut no more than needed
            EXPECT_TRUE(name.ends_with(".mp4"));
            // Half a character is malformed UTF-8, which SafeFileStem would replace with
            // underscores, so an unchanged name proves a clean cut.
            EXPECT_EQ(SafeFileStem(name), name) << "a character was cut in half";
        }
    }
}

TEST(MediaExtensionTest, TypeThenPathThenKind) {
    EXPECT_EQ(MediaExtension("video/mp4", "https://h/x", MediaKind::Video), ".mp4");
    // The type matches in any letter case and without its parameters.
    EXPECT_EQ(MediaExtension("Audio/MPEG; charset=x", "https://h/x", MediaKind::Song), ".mp3");
    EXPECT_EQ(MediaExtension("audio/mp4", "https://h/x.mp3", MediaKind::Song), ".m4a");
    // A type that names no format defers to the path, where the folder's dot and the query's
    // ".mp4" must not count.
    EXPECT_EQ(
        MediaExtension("application/octet-stream", "https://h/a.b/x.M4A?y=1.mp4", MediaKind::Song),
        ".m4a");
    // An extension that is not a media one is ignored, and the kind decides.
    EXPECT_EQ(MediaExtension("", "https://h/x.exe", MediaKind::Video), ".mp4");
    EXPECT_EQ(MediaExtension("", "https://h/x", MediaKind::Song), ".mp3");
    EXPECT_EQ(MediaExtension("audio/ogg", "https://h/x", MediaKind::AsServed), ".ogg");
    EXPECT_EQ(ServedKind(MediaKind::AsServed, "audio/mpeg"), MediaKind::Song);
    EXPECT_EQ(ServedKind(MediaKind::AsServed, "video/mp4"), MediaKind::Video);
    EXPECT_EQ(ServedKind(MediaKind::AsServed, ""), MediaKind::Video);
    // A kind already chosen wins over the served type; only AsServed is resolved from it.
    EXPECT_EQ(ServedKind(MediaKind::Song, "video/mp4"), MediaKind::Song);
}

struct HeadCase {
    const char* name;
    std::string block;
    int status;
    // Empty means no usable value, which differs from a length of 0.
    std::optional<std::uint64_t> length;
    std::optional<std::uint64_t> rangeFirst;
    std::optional<std::uint64_t> rangeTotal;
};

class MediaAnswerHeadTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(MediaAnswerHeadTest, ReadsOnlyWellFormedNumbers) {
    const HeadCase& c = GetParam();
    const MediaAnswerHead head = ReadMediaAnswerHead(c.block);
    EXPECT_EQ(head.status, c.status);
    EXPECT_EQ(head.contentLength, c.length);
    EXPECT_EQ(head.rangeFirst, c.rangeFirst);
    EXPECT_EQ(head.rangeTotal, c.rangeTotal);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, MediaAnswerHeadTest,
    ::testing::Values(
        HeadCase{"Whole", "HTTP/1.1 200 OK\r\nContent-Length: 300\r\n\r\n", 200, 300, {}, {}},
        HeadCase{
            "NameInAnyCase", "HTTP/1.1 200 OK\r\ncontent-length:  42 \r\n\r\n", 200, 42, {}, {}},
        HeadCase{"Range",
                 "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-299/300\r\n"
                 "Content-Length: 200\r\n\r\n",
                 206, 200, 100, 300},
        HeadCase{"RangeOfUnknownTotal",
                 "HTTP/1.1 206 X\r\nContent-Range: bytes 5-9/*\r\n\r\n",
                 206,
                 {},
                 5,
                 {}},
        HeadCase{"RangePastItsTotal",
                 "HTTP/1.1 206 X\r\nContent-Range: bytes 5-9/9\r\n\r\n",
                 206,
                 {},
                 {},
                 {}},
        HeadCase{"RangeBackwards",
                 "HTTP/1.1 206 X\r\nContent-Range: bytes 9-5/20\r\n\r\n",
                 206,
                 {},
                 {},
                 {}},
        HeadCase{"SignedLength", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", 200, {}, {}, {}},
        HeadCase{"LengthPast64Bits",
                 "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n",
                 200,
                 {},
                 {},
                 {}},
        HeadCase{"Largest64Bits",
                 "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\n",
                 200,
                 18446744073709551615ull,
                 {},
                 {}},
        HeadCase{"NoStatusLine", "garbage\r\n\r\n", 0, {}, {}, {}},
        HeadCase{"Empty", "", 0, {}, {}, {}}),
    [](const ::testing::TestParamInfo<HeadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trelvano::testing
