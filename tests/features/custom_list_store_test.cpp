// The custom list's file: rows back in order byte for byte, an empty list removes it, and a
// damaged file is set aside and never trusted.
#include "features/state/custom_list_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "features/files/atomic_file.h"
#include "tests/support/temp_folder.h"

namespace trelvano::testing {
namespace {

// Writes rows through CustomListStore into a temporary folder, reads them back, and looks at the
// bytes on disk in between. The store answers from its file, so the tests can damage that file
// behind its back and see what the next Read makes of it. Files are read here in binary, so that
// line ends and NUL bytes compare exactly as written.
std::string WholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class CustomListStoreTest : public ::testing::Test {
  protected:
    TempFolder temp;
    // `temp` must stay declared above this and `store` below it, as members are initialised in
    // that order. The fixture makes neither subfolder; Write has to.
    const std::string folder = temp.path() + "/state/trelvano";
    const CustomListStore store{folder};
    // The fields hold what could break a line-based file: tabs, line ends, control characters,
    // empty text and bytes that are not UTF-8. "%41" must come back as those three characters, not
    // as "A". The explicit length 4 keeps the NUL inside the string.
    const std::vector<CustomListRow> rows = {
        {"1", "猫咪的日常", "https://www.example.test/video/7300000000000000001"},
        {"2", "标题\t带\n换行 %41 \r\x01\u202E", "https://x.test/a?b=%20"},
        {"3", "", ""},
        {"10", std::string("\xff\xfe\0z", 4), "link"},
    };
};

TEST_F(CustomListStoreTest, RowsComeBackInTheirOrderAndAnEmptyListRemovesTheFile) {
    EXPECT_TRUE(store.Read().empty());
    ASSERT_EQ(store.Write(rows), 0);
    EXPECT_EQ(store.Read(), rows);
    // Written whole and printable: no raw line end or tab of a title can split a line.
    const std::string bytes = WholeFile(store.FilePath());
    // Four rows give six line ends, two more than there are rows.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), static_cast<long>(rows.size()) + 2);

    // A second Write replaces the earlier rows and keeps the order it is given, without sorting by
    // the first field.
    ASSERT_EQ(store.Write({rows[2], rows[0]}), 0);
    EXPECT_EQ(store.Read(), (std::vector<CustomListRow>{rows[2], rows[0]}));
    ASSERT_EQ(store.Write({}), 0);
    EXPECT_FALSE(std::filesystem::exists(store.FilePath()));
    EXPECT_TRUE(store.Read().empty());
    // Removing a file that is already gone counts as success.
    EXPECT_EQ(store.Write({}), 0);
}

TEST_F(CustomListStoreTest, ADamagedFileIsSetAsideWithANoteAndReadsAsNone) {
    ASSERT_EQ(store.Write(rows), 0);
    const std::string whole = WholeFile(store.FilePath());
    std::string flipped = whole;
    // The XOR turns the "3" of "7300" into "2". The line keeps its shape, so only a check of the
    // content can notice.
    flipped[flipped.find("7300") + 1] ^= 1;
    std::string extraField = whole;
    extraField.replace(extraField.find('\t'), 1, "\t\t");
    const std::pair<const char*, std::string> damaged[] = {
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"a byte changed", flipped},
        {"a field added", extraField},
        {"noise", std::string("\x00\xff garbage\n", 11)},
        {"empty", ""},
    };
    for (const auto& [what, bytes] : damaged) {
        // Clears the file set aside in the previous round, so the last check can only see this
        // round's bytes.
        std::filesystem::remove(store.FilePath() + ".damaged");
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // Read opens the file.
        std::ofstream(store.FilePath(), std::ios::binary) << bytes;
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(store.Read().empty()) << what;
        const std::string note = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(note.find("damaged"), std::string::npos) << what;
        EXPECT_EQ(std::count(note.begin(), note.end(), '\n'), 1) << what;
        EXPECT_FALSE(std::filesystem::exists(store.FilePath())) << what;
        EXPECT_EQ(WholeFile(store.FilePath() + ".damaged"), bytes) << what;
    }
}

TEST_F(CustomListStoreTest, AFolderThatCannotBeMadeIsAnErrorNotACrash) {
    // A plain file named "state" blocks the folder of that name, so Write cannot create its path.
    std::ofstream(temp.path() + "/state") << "a file where the folder goes";
    EXPECT_NE(store.Write(rows), 0);
    EXPECT_TRUE(store.Read().empty());
}

}  // namespace
}  // namespace trelvano::testing
