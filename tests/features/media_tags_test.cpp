// Labels written into saved files, read back with ffprobe: exact on real MP4 and MP3 files,
// cleaned when hostile, and a file that cannot be rewritten kept byte for byte.
#include "features/saving/media_tags.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

#include "features/saving/media_saver.h"
#include "features/saving/saved_item_tags.h"
#include "script/json_doc.h"
#include "tests/features/service_environment.h"
#include "tests/support/saved_files.h"
#include "tests/support/temp_folder.h"
#include "text/charset.h"

namespace trelvano::testing {
namespace {

// Writes labels into generated MP4 and MP3 files and reads them back through ffprobe, an
// independent reader. Probe runs the tool through a shell pipe that PipeClose ends with pclose,
// and FormatTags and StreamShape turn its output into values to compare. The clips are generated
// once for the suite, and each test writes its own copy into a fresh folder, so damaging one
// cannot affect another. The last test goes the whole way through MediaSaver, with labels coming
// from both the row and the service's answer.
struct PipeClose {
    void operator()(FILE* pipe) const { pclose(pipe); }
};

// What `ffprobe` prints for the command's arguments ("" when it failed).
std::string Probe(const std::string& arguments, const std::string& path) {
    // The single quotes keep spaces and Chinese names in one shell argument; a path that holds a
    // single quote itself would break the command.
    const std::string command = "ffprobe -v error " + arguments + " '" + path + "' 2>/dev/null";
    const std::unique_ptr<FILE, PipeClose> pipe(popen(command.c_str(), "r"));
    std::string output;
    char buffer[4096];
    // A pipe that failed to open skips the loop and gives an empty string. Only the bytes just
    // read are appended, because the buffer is not terminated.
    for (std::size_t got = 0;
         pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
        output.append(buffer, got);
    }
    return output;
}

// The format tags `ffprobe -show_format -of json` shows, UTF-8.
std::map<std::string, std::string> FormatTags(const std::string& path) {
    JsonDoc doc;
    doc.ParseUtf8(Probe("-show_format -of json", path));
    std::vector<Text> keys;
    doc.GetMemberNames(keys, "format.tags");
    std::map<std::string, std::string> tags;
    for (const Text& key : keys) {
        // The document hands its text out in GBK, so it is turned back to UTF-8 to match the
        // literals in the tests.
        tags[key] = GbkToUtf8(doc.GetText("format.tags['" + key + "']"));
    }
    return tags;
}

// Each stream's codec and packet count: what a stream copy must leave as it was.
std::string StreamShape(const std::string& path) {
    // The codec name alone would not show lost samples, so ffprobe also reads the file through and
    // counts the packets of each stream.
    return Probe("-count_packets -show_entries stream=codec_name,nb_read_packets -of csv", path);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // Replaces what the file held. The temporary stream closes at the end of the statement, so the
    // bytes are on hand for the next tool that opens the path.
    std::ofstream(path, std::ios::binary) << bytes;
}

class MediaTagsTest : public ::testing::Test {
  protected:
    // Encoding is slow, so it is done once; the tests share the bytes and only read them.
    static void SetUpTestSuite() { media_ = new GeneratedMedia(GenerateTestMedia(source_.path())); }
    // The pointer is reset as it is deleted, so it does not dangle after the suite.
    static void TearDownTestSuite() { delete std::exchange(media_, nullptr); }

    void SetUp() override {
        ASSERT_FALSE(media_->mp4.empty()) << "ffmpeg with libx264 must be installed";
        ASSERT_FALSE(media_->mp3.empty()) << "ffmpeg with libmp3lame must be installed";
    }

    static const GeneratedMedia& Media() { return *media_; }

    TempFolder folder;

  private:
    static inline TempFolder source_;
    static inline GeneratedMedia* media_ = nullptr;
};

TEST_F(MediaTagsTest, Mp4CarriesEveryLabelWithItsStreamsCopied) {
    const std::string path = folder.path() + "/片.mp4.part";
    WriteFile(path, Media().mp4);
    const std::string before = StreamShape(path);
    // Two failed probes would both give an empty string and compare equal later, so this makes
    // sure the first one really saw the video.
    ASSERT_NE(before.find("h264"), std::string::npos);

    const MediaTags tags{"夏日海边 vlog", "海边的风", "2023-11-15",
                         "https://www.iesdouyin.com/share/video/7300000000000000005/",
                         "一段测试视频 #话题"};
    // An empty result means success; otherwise the string tells what failed.
    EXPECT_EQ(WriteMediaTags(path, tags), "");

    const auto shown = FormatTags(path);
    EXPECT_EQ(shown.at("title"), tags.title);
    EXPECT_EQ(shown.at("artist"), tags.artist);
    EXPECT_EQ(shown.at("date"), tags.date);
    EXPECT_EQ(shown.at("comment"), tags.comment);
    EXPECT_EQ(shown.at("description"), tags.description);
    EXPECT_EQ(StreamShape(path), before);  // no stream re-encoded, none lost
    // The file keeps its name, and no helper file is left beside it.
    EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"片.mp4.part"});
}

TEST_F(MediaTagsTest, Mp3CarriesTitleAndArtist) {
    const std::string path = folder.path() + "/歌.mp3.part";
    WriteFile(path, Media().mp3);
    EXPECT_EQ(WriteMediaTags(path, {"测试歌曲", "测试歌手", "", "", ""}), "");
    const auto shown = FormatTags(path);
    EXPECT_EQ(shown.at("title"), "测试歌曲");
    EXPECT_EQ(shown.at("artist"), "测试歌手");
    // An empty label is left out of the file, not written as an empty tag.
    EXPECT_EQ(shown.count("comment"), 0U);
}

TEST_F(MediaTagsTest, HostileTitlesAreCleanedAndCapped) {
    const std::string path = folder.path() + "/片.mp4.part";
    WriteFile(path, Media().mp4);
    std::string longTitle;
    // Each of these characters takes three bytes in UTF-8, 60000 bytes in all.
    for (int i = 0; i < 20000; ++i) {
        longTitle += "标";
    }
    // Controls, bidi overrides and isolates, and bytes that are no UTF-8.
    const std::string hostile =
        "a\x01\x1b[31mb\x7f\xc2\x85\u202e\u2066c\r\nd\xff\xfe\xc3"
        "e";
    EXPECT_EQ(WriteMediaTags(path, {hostile, longTitle, "", "", ""}), "");

    const auto shown = FormatTags(path);
    // Step by step: the two control bytes after a vanish but the printable [31m stays; the delete
    // byte, U+0085 and both direction marks vanish; carriage return and line feed become a space
    // each; the three stray bytes become a question mark each. The source literal is split before
    // its last e because the hex escape would otherwise take that letter in.
    EXPECT_EQ(shown.at("title"), "a[31mbc  d???e");
    // The cap counts characters, not bytes, so the cut never falls inside one of them.
    EXPECT_EQ(shown.at("artist"), longTitle.substr(0, kLongestTag * 3));
}

// The clip with its index first, as a file that can be played while it downloads.
std::string IndexFirst(const std::string& folder, const std::string& mp4) {
    const std::string from = folder + "/index-last.mp4";
    const std::string to = folder + "/index-first.mp4";
    WriteFile(from, mp4);
    // Copies the streams without encoding them again. Reading from the terminal is turned off so
    // that ffmpeg cannot wait for input during a test run.
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + from +
                                "' -c copy -movflags faststart '" + to + "' >/dev/null 2>&1";
    // A failed command gives an empty string, which the caller has to check.
    std::string bytes = std::system(command.c_str()) == 0 ? ReadWholeFile(to) : "";
    // Both helper files must go, because the caller later expects its folder to hold one file
    // only.
    std::remove(from.c_str());
    std::remove(to.c_str());
    return bytes;
}

TEST_F(MediaTagsTest, FilesThatCannotBeRewrittenStayByteForByte) {
    const std::string& mp4 = Media().mp4;
    const std::string indexFirst = IndexFirst(folder.path(), mp4);
    ASSERT_FALSE(indexFirst.empty());
    const std::map<std::string, std::string> cases = {
        {"not media", PatternBytes(200000, 7)},
        {"cut short", mp4.substr(0, mp4.size() / 2)},
        {"index cut off", mp4.substr(0, mp4.size() - 100)},
        // Its index is whole, so it opens and reads up to the cut: the samples are short.
        {"index first, cut short", indexFirst.substr(0, indexFirst.size() * 3 / 4)},
        {"empty", ""},
    };
    // The rounds share one path, and each write replaces the bytes of the round before.
    for (const auto& [name, bytes] : cases) {
        const std::string path = folder.path() + "/x.mp4.part";
        WriteFile(path, bytes);
        EXPECT_NE(WriteMediaTags(path, {"标题", "作者", "", "", ""}), "") << name;
        EXPECT_EQ(ReadWholeFile(path), bytes) << name;
        EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"x.mp4.part"}) << name;
    }
}

TEST_F(MediaTagsTest, PublicationDayIsTheServicesDay) {
    EXPECT_EQ(PublicationDay(1700000000), "2023-11-15");  // 22:13 UTC is 06:13 the next day
    // Zero and negative times mean no known day and give an empty label instead of a date around
    // 1970.
    EXPECT_EQ(PublicationDay(0), "");
    EXPECT_EQ(PublicationDay(-5), "");
}

class TaggedSaveTest : public FeatureTest {
  protected:
    TempFolder home;
};

// Hears only the end of each save.
class Outcomes final : public MediaSaveObserver {
  public:
    void OnQueued(int, const Text&) override {}
    void OnStarted(int) override {}
    void OnProgress(int, std::uint64_t, std::optional<std::uint64_t>) override {}
    void OnFinished(int, const SaveOutcome& outcome) override {
        {
            std::lock_guard lock(mutex_);
            outcomes_.push_back(outcome);
        }
        changed_.notify_all();
    }
    // The outcomes once `count` saves ended, or after 60 s.
    std::vector<SaveOutcome> Take(std::size_t count) {
        // After the timeout this returns whatever has arrived, so the caller checks the size
        // before it indexes.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60),
                          [&] { return outcomes_.size() >= count; });
        return outcomes_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SaveOutcome> outcomes_;
};

TEST_F(TaggedSaveTest, SavedRowsCarryWhatTheServiceTellsOfThem) {
    TempFolder source;
    const GeneratedMedia media = GenerateTestMedia(source.path());
    ASSERT_FALSE(media.mp4.empty() || media.mp3.empty());
    Double().SetMedia(media.mp4, media.mp3);
    const SaveFolders folders{home.path() + "/Videos", home.path() + "/Music"};
    MediaSaveItem video{MediaKind::Video, G("第一条"), "7300000000000000005",
                        "https://www.iesdouyin.com/share/video/7300000000000000005/", ""};
    MediaSaveItem song{MediaKind::Song, G("歌名"), "6900000000000000001",
                       "https://www.iesdouyin.com/share/music/6900000000000000001", ""};
    // Declared before the saver and so destroyed after it, since the saver's thread reports here
    // until it ends.
    Outcomes outcomes;
    MediaSaver saver(hosts, folders, outcomes);
    saver.Save(video);
    saver.Save(song);

    const std::vector<SaveOutcome> ends = outcomes.Take(2);
    ASSERT_EQ(ends.size(), 2U);
    // Saves run one at a time in the order they were queued, so the first outcome belongs to the
    // video.
    EXPECT_EQ(ends[0].result, SaveOutcome::Result::Saved);
    const auto videoTags = FormatTags(ends[0].path);
    // The title is the row's own; artist, date and description appear nowhere in the item and come
    // from the service's answer.
    EXPECT_EQ(videoTags.at("title"), "第一条");
    EXPECT_EQ(videoTags.at("artist"), "测试作者");
    EXPECT_EQ(videoTags.at("date"), "2023-11-15");
    EXPECT_EQ(videoTags.at("comment"), GbkToUtf8(video.link));
    EXPECT_EQ(videoTags.at("description"), "一段测试视频");
    EXPECT_EQ(ends[1].result, SaveOutcome::Result::Saved);
    const auto songTags = FormatTags(ends[1].path);
    EXPECT_EQ(songTags.at("title"), "歌名");
    EXPECT_EQ(songTags.at("artist"), "测试歌手");
    EXPECT_EQ(NamesIn(folders.videos), std::vector<std::string>{"第一条.mp4"});
}

}  // namespace
}  // namespace trelvano::testing
