// Downloads against the service double over the real transport: whole, resumed, started over,
// across mirrors, out of disk, cancelled, and under hostile titles. Checks the bytes on disk and
// the requests on the wire.
#include "features/saving/media_download.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>

#include "features/files/part_file.h"
#include "tests/features/service_environment.h"
#include "tests/support/saved_files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_proxy.h"
#include "tests/support/transfer_limits.h"
#include "text/charset.h"

namespace trelvano::testing {
namespace {

// Large enough for three pieces of 100000 bytes, so two drops at that size still leave a last
// piece to fetch, and well past the 64 KiB limit that FileSizeLimitLeavesNoFileAndSaysWhy sets.
constexpr std::size_t kVideoSize = 300000;
constexpr std::size_t kSongSize = 120000;

// Runs DownloadMedia on the test's own thread unless a test starts another, with a real transport
// fetcher and a temporary home. A test sets the faults or overrides of the double and its hooks
// first, then calls Download, then looks at the outcome, the folders and the recorded requests.
class MediaDownloadTest : public FeatureTest {
  protected:
    void SetUp() override {
        FeatureTest::SetUp();
        // An empty path would turn the save folders into /Videos/trelvano and /Music/trelvano at
        // the root of the file system. A fatal failure in SetUp also keeps the test body from
        // running.
        ASSERT_FALSE(home.path().empty());
        Double().SetMedia(video, song);
        // Neither folder is made here: the save has to create the one it needs. Tests rely on that
        // when they put a file in the way or expect Videos to be the only name in the home.
        folders = {home.path() + "/Videos/trelvano", home.path() + "/Music/trelvano"};
        hooks.pause = [this](std::chrono::milliseconds time) {
            pauses.push_back(time);
            return true;  // no real waiting: the pauses asked for are checked instead
        };
    }

    // The query tells one mirror from another: Override matches the path together with its query,
    // so a single link can be made to fail while the same file is served under the others.
    std::string VideoUrl(const std::string& query = "id=1") const {
        return Double().MediaBase() + "/media/video.mp4?" + query;
    }

    // `urls` is a list of mirrors separated by commas. The item id is the same for each call, so a
    // second save under one title ends up with " (7300000000000000001)" before its extension.
    // Titles go in as GBK and reasons come back as GBK, hence the conversions around the calls.
    SaveOutcome Download(const std::string& urls, const Text& title = G("猫咪的日常"),
                         MediaKind kind = MediaKind::Video) {
        MediaSaveItem item;
        item.kind = kind;
        item.title = title;
        item.itemId = "7300000000000000001";
        return DownloadMedia(urls, item, folders, *fetcher, hooks);
    }

    // Gives one entry for each request the double recorded, in order, with "" for a request that
    // had no Range header. Comparing the whole vector therefore checks the number of requests as
    // well as their offsets.
    std::vector<std::string> RangesAsked() const {
        std::vector<std::string> ranges;
        for (const RecordedRequest& request : Double().Requests()) {
            ranges.push_back(request.Header("Range"));
        }
        return ranges;
    }

    const std::string video = PatternBytes(kVideoSize, 1);
    // Made with another size and another second argument than the video, so that a mix-up of the
    // two files shows in the byte comparison.
    const std::string song = PatternBytes(kSongSize, 2);
    TempFolder home;
    SaveFolders folders;
    // Created with the fixture, before any test body runs. Whatever a test changes later, such as
    // the proxy variables, must be picked up by the download itself.
    std::unique_ptr<MediaFetcher> fetcher = MakeTransportMediaFetcher();
    DownloadHooks hooks;
    std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(MediaDownloadTest, WholeFileLandsUnderItsTitleWithTheServedBytes) {
    const SaveOutcome outcome = Download(VideoUrl());
    ASSERT_EQ(outcome.result, SaveOutcome::Result::Saved) << GbkToUtf8(outcome.reason);
    EXPECT_EQ(outcome.path, folders.videos + "/猫咪的日常.mp4");
    EXPECT_EQ(ReadWholeFile(outcome.path), video);
    // The final name standing alone shows that the .part file was renamed and not copied.
    EXPECT_EQ(NamesIn(folders.videos), std::vector<std::string>{"猫咪的日常.mp4"});
    EXPECT_EQ(RangesAsked(), std::vector<std::string>{""});
}

TEST_F(MediaDownloadTest, DroppedConnectionResumesFromWhereItStopped) {
    // The limit counts the bytes of one answer, not of the file: the first answer brings bytes 0
    // to 99999, the second 100000 to 199999, and the third, with no drop left, the remaining
    // 100000.
    Double().SetMediaFaults({.dropAfterBytes = 100000, .drops = 2});
    const SaveOutcome outcome = Download(VideoUrl());
    ASSERT_EQ(outcome.result, SaveOutcome::Result::Saved) << GbkToUtf8(outcome.reason);
    EXPECT_EQ(ReadWholeFile(outcome.path), video);
    EXPECT_EQ(RangesAsked(), (std::vector<std::string>{"", "bytes=100000-", "bytes=200000-"}));
    // Each break brought bytes, so each retry waits the shortest pause.
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{RetryPause(1), RetryPause(1)}));
}

// The second answer starts at byte 0 although bytes=100000- was asked for. Appending it to the
// part would give 400000 bytes, so the part must be emptied first. The list of ranges shows that
// this same answer is used, without a third request.
TEST_F(MediaDownloadTest, ServerIgnoringRangeMakesTheFileStartOver) {
    Double().SetMediaFaults({.dropAfterBytes = 100000, .drops = 1, .ignoreRange = true});
    const SaveOutcome outcome = Download(VideoUrl());
    ASSERT_EQ(outcome.result, SaveOutcome::Result::Saved) << GbkToUtf8(outcome.reason);
    EXPECT_EQ(RangesAsked(), (std::vector<std::string>{"", "bytes=100000-"}));
    EXPECT_EQ(ReadWholeFile(outcome.path), video);  // not the first 100000 bytes twice
}

// With no length to compare against, only the way an answer ends can tell a whole file from one
// cut short. The first half ends in order and is complete; the second breaks after 50000 bytes and
// must go on to the full file.
TEST_F(MediaDownloadTest, AnswerWithoutLengthIsCompleteWhenItEndsInOrder) {
    Double().SetMediaFaults({.withoutLength = true});
    const SaveOutcome outcome = Download(VideoUrl());
    ASSERT_EQ(outcome.result, SaveOutcome::Result::Saved) << GbkToUtf8(outcome.reason);
    EXPECT_EQ(ReadWholeFile(outcome.path), video);

    Double().SetMediaFaults({.dropAfterBytes = 50000, .drops = 1, .withoutLength = true});
    // A title of its own keeps this save from meeting the file the first half left in the folder.
    const SaveOutcome resumed = Download(VideoUrl(), G("第二个"));
    ASSERT_EQ(resumed.result, SaveOutcome::Result::Saved) << GbkToUtf8(resumed.reason);
    EXPECT_EQ(ReadWholeFile(resumed.path), video);
}

TEST_F(MediaDownloadTest, MirrorsAreTriedInTurn) {
    TestResponse missing;
    missing.status = 404;
    missing.reason = "Not Found";
    Double().Override("/media/video.mp4?mirror=1", missing);
    const SaveOutcome outcome =
        Download(VideoUrl("mirror=1") + ", file:///etc/passwd," + VideoUrl("mirror=2"));
    ASSERT_EQ(outcome.result, SaveOutcome::Result::Saved) << GbkToUtf8(outcome.reason);
    EXPECT_EQ(ReadWholeFile(outcome.path), video);
    std::vector<std::string> targets;
    for (const RecordedRequest& request : Double().Requests()) {
        targets.push_back(request.target);
    }
    // A refusal is not retried; a link that is not http or https is never asked for.
    EXPECT_EQ(targets,
              (std::vector<std::string>{"/media/video.mp4?mirror=1", "/media/video.mp4?mirror=2"}));
}

// The bad mirror comes first in the list, so the download has to get past it. The TLS handshake
// fails before any HTTP is sent, which is why the server records no request at all; had it been
// accepted, its body would have been saved and the byte check would fail.
TEST_F(MediaDownloadTest, MirrorWithACertificateNobodyTrustsIsNeverAsked) {
    const auto untrusted = TestCertificates::Generate({.fault = CertificateFault::SelfSigned});
    ASSERT_TRUE(untrusted);
    TestServer impostor;
    ASSERT_TRUE(
        impostor.Start({.certFile = untrusted->certFile(), .keyFile = untrusted->keyFile()}));
    impostor.SetFallback([](const RecordedRequest&) {
        TestResponse response;
        response.body = "not the media";
        return response;
    });
    const SaveOutcome outcome = Download(impostor.Url("/media/video.mp4") + "," + VideoUrl());
    ASSERT_EQ(outcome.result, SaveOutcome::Result::Saved) << GbkToUtf8(outcome.reason);
    EXPECT_EQ(ReadWholeFile(outcome.path), video);
    EXPECT_TRUE(impostor.Requests().empty());
}

TEST_F(MediaDownloadTest, AnHttpsMirrorRedirectedToHttpIsLeftForTheNext) {
    TestServer plain;
    ASSERT_TRUE(plain.Start());
    // The plain server offers the right bytes on purpose. Following the redirect would still
    // produce a correct file, so only its empty request list proves that it was not followed.
    plain.SetFallback(
        [this](const RecordedRequest& request) { return ServeBytes(request, video, "video/mp4"); });
    TestResponse downgrade;
    downgrade.status = 302;
    downgrade.reason = "Found";
    downgrade.headerLines = {"Location: " + plain.Url("/media/video.mp4")};
    Double().Override("/media/video.mp4?downgrade=1", downgrade);
    // Guards the premise of the test: if the double served plain http, the redirect would be no
    // step down and the test would prove nothing.
    ASSERT_EQ(VideoUrl().rfind("https://", 0), 0u);
    const SaveOutcome outcome = Download(VideoUrl("downgrade=1") + "," + VideoUrl());
    ASSERT_EQ(outcome.result, SaveOutcome::Result::Saved) << GbkToUtf8(outcome.reason);
    EXPECT_EQ(ReadWholeFile(outcome.path), video);
    EXPECT_TRUE(plain.Requests().empty());
}

TEST_F(MediaDownloadTest, TricklingMirrorIsResumedThenLeftForTheNext) {
    // 50 bytes a second against a limit of 1000, judged every 300 ms.
    ShortTransferLimits limits(kDocumentDeadlineMs, 1000, 300);
    TestServer trickling;
    ASSERT_TRUE(trickling.Start());
    trickling.SetFallback([](const RecordedRequest& request) {
        // At one byte every 20 ms the 2000 bytes would need 40 seconds. Finishing within the 10
        // seconds checked below is possible only if the slow transfers are cut off.
        TestResponse response = ServeBytes(request, std::string(2000, 't'), "video/mp4");
        response.trickleEvery = std::chrono::milliseconds(20);
        return response;
    });
    const auto started = std::chrono::steady_clock::now();
    const SaveOutcome outcome = Download(trickling.Url("/media/v.mp4") + "," + VideoUrl());
    ASSERT_EQ(outcome.result, SaveOutcome::Result::Saved) << GbkToUtf8(outcome.reason);
    EXPECT_EQ(ReadWholeFile(outcome.path), video);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    const std::vector<RecordedRequest> asked = trickling.Requests();
    // Each attempt brings a few bytes, and the next one resumes after them, yet the count of
    // attempts still runs out. A trickle moves the resume point but does not count as progress
    // that would grant further attempts.
    ASSERT_EQ(asked.size(), static_cast<std::size_t>(kAttemptsWithoutProgress));
    EXPECT_EQ(asked[0].Header("Range"), "");
    // Only the form of the range is checked, because how many bytes arrive before the cut depends
    // on timing.
    EXPECT_TRUE(asked[1].Header("Range").starts_with("bytes=")) << asked[1].Header("Range");
}

TEST_F(MediaDownloadTest, FailingEverywhereLeavesNothingBehind) {
    TestResponse missing;
    missing.status = 404;
    missing.reason = "Not Found";
    Double().Override("/media/video.mp4?mirror=1", missing);
    Double().Override("/media/video.mp4?mirror=2", missing);
    const SaveOutcome outcome = Download(VideoUrl("mirror=1") + "," + VideoUrl("mirror=2"));
    EXPECT_EQ(outcome.result, SaveOutcome::Result::Failed);
    EXPECT_EQ(outcome.reason, G("服务器回答 404"));
    EXPECT_TRUE(NamesIn(folders.videos).empty());

    EXPECT_EQ(Download("").reason, G("没有可下载的地址"));
    // Starting a server and stopping it again yields a well-formed address on which nothing
    // listens any more, so the connection is refused. The address has to be taken before Stop.
    TestServer closed;
    ASSERT_TRUE(closed.Start());
    const std::string refused = closed.Url("/media/video.mp4");
    closed.Stop();
    EXPECT_EQ(Download(refused).reason, G("无法连接到服务器"));
}

TEST_F(MediaDownloadTest, RetriesBackOffAndEnd) {
    // Every answer breaks before its first body byte, and 1000 drops are far more than the
    // download will use up, so it must end by its own count of attempts.
    Double().SetMediaFaults({.dropAfterBytes = 0, .drops = 1000});
    const SaveOutcome outcome = Download(VideoUrl());
    EXPECT_EQ(outcome.result, SaveOutcome::Result::Failed);
    EXPECT_EQ(Double().Requests().size(), static_cast<std::size_t>(kAttemptsWithoutProgress));
    // The argument of RetryPause counts the breaks in a row that brought nothing, so it climbs 1,
    // 2, 3 here, while in DroppedConnectionResumesFromWhereItStopped it stays at 1 because each
    // break had brought bytes.
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{RetryPause(1), RetryPause(2),
                                                              RetryPause(3)}));
    EXPECT_LT(RetryPause(1), RetryPause(2));
    EXPECT_TRUE(NamesIn(folders.videos).empty());
}

// The process may write no file larger than the limit while it lives.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Past the limit the kernel raises SIGXFSZ, which would end the test process.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without privileges.
        limited.rlim_cur = bytes;
        applied_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        // The limit goes first and the signal handler second, the reverse of the constructor, so
        // at no moment does the low limit stand together with a handler that ends the process.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool applied() const { return applied_; }

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
    bool applied_ = false;
};

TEST_F(MediaDownloadTest, FileSizeLimitLeavesNoFileAndSaysWhy) {
    SaveOutcome outcome;
    {
        // 65536 bytes against a video of 300000, so the write fails part of the way through. The
        // limit holds for the whole process, so the block ends it before the results are checked.
        FileSizeLimit limit(rlim_t{64} * 1024);
        ASSERT_TRUE(limit.applied());
        outcome = Download(VideoUrl());
    }
    EXPECT_EQ(outcome.result, SaveOutcome::Result::Failed);
    EXPECT_TRUE(outcome.reason.starts_with(G("文件超过了系统允许的大小")))
        << GbkToUtf8(outcome.reason);
    EXPECT_TRUE(NamesIn(folders.videos).empty());
}

TEST_F(MediaDownloadTest, FolderThatCannotBeMadeSaysWhere) {
    // A regular file named Videos makes it impossible to create Videos/trelvano. The temporary
    // stream closes at the end of the statement, so the file is on disk before the download
    // starts.
    std::ofstream(home.path() + "/Videos") << "a file where the folder should be";
    const SaveOutcome outcome = Download(VideoUrl());
    EXPECT_EQ(outcome.result, SaveOutcome::Result::Failed);
    EXPECT_NE(outcome.reason.find(folders.videos), Text::npos) << GbkToUtf8(outcome.reason);
    EXPECT_EQ(NamesIn(home.path()), std::vector<std::string>{"Videos"});
}

TEST_F(MediaDownloadTest, CancelStopsAndRemovesThePart) {
    // The server sends the head of its answer and then nothing, so the download is caught waiting
    // for a body and only the cancelled hook is there to end it.
    Double().SetMediaFaults({.stallAfterHeaders = true});
    std::atomic<bool> cancel{false};
    hooks.cancelled = [&cancel] { return cancel.load(); };
    SaveOutcome outcome;
    // The thread writes `outcome`, so it may be read only after the join. `cancel` is atomic
    // because the download asks for it while this thread sets it.
    std::thread download([&] { outcome = Download(VideoUrl()); });
    // The part appears once the answer's head is in.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (NamesIn(folders.videos).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // EXPECT and not ASSERT: a fatal failure would return here with the thread still joinable, and
    // destroying it would end the process. The wait above has a deadline so that a part that does
    // not appear is reported here instead of hanging the test.
    EXPECT_EQ(NamesIn(folders.videos), std::vector<std::string>{"猫咪的日常.mp4.part"});
    cancel = true;
    download.join();
    EXPECT_EQ(outcome.result, SaveOutcome::Result::Cancelled);
    EXPECT_TRUE(NamesIn(folders.videos).empty());
}

TEST_F(MediaDownloadTest, RepeatedTitleTakesTheItemId) {
    ASSERT_EQ(Download(VideoUrl()).result, SaveOutcome::Result::Saved);
    const SaveOutcome second = Download(VideoUrl());
    ASSERT_EQ(second.result, SaveOutcome::Result::Saved);
    EXPECT_EQ(second.path, folders.videos + "/猫咪的日常 (7300000000000000001).mp4");
    EXPECT_EQ(ReadWholeFile(second.path), video);
}

// A part left by a crash: it stands under the name the next save of the title wants.
void LeavePartOfACrash(const std::string& part, const std::string& bytes, int secondsAgo) {
    std::filesystem::create_directories(std::filesystem::path(part).parent_path());
    std::ofstream(part, std::ios::binary) << bytes;
    // The time is set after the stream has closed, because writing would move it to the present
    // again. `secondsAgo` gives the part its age: 60 for one left behind, 0 for one just made.
    const std::time_t then = std::time(nullptr) - secondsAgo;
    const struct timespec times[2] = {{then, 0}, {then, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, part.c_str(), times, 0), 0);
}

TEST_F(MediaDownloadTest, APartACrashLeftIsRemovedAndTheSaveKeepsItsName) {
    const std::string part = folders.videos + "/猫咪的日常.mp4.part";
    // Old and unlocked, so it counts as abandoned. Its 12 bytes must not survive as the start of
    // the new file, which the byte comparison checks.
    LeavePartOfACrash(part, "half a video", 60);
    const SaveOutcome outcome = Download(VideoUrl());
    ASSERT_EQ(outcome.result, SaveOutcome::Result::Saved) << GbkToUtf8(outcome.reason);
    EXPECT_EQ(outcome.path, folders.videos + "/猫咪的日常.mp4");
    EXPECT_EQ(ReadWholeFile(outcome.path), video);
    EXPECT_EQ(NamesIn(folders.videos), std::vector<std::string>{"猫咪的日常.mp4"});
}

TEST_F(MediaDownloadTest, APartStillBeingWrittenIsLeftAlone) {
    // Locked by the save that writes it, or made a moment ago: both are someone's part in the
    // making, and the second save of the title takes the next name.
    const std::string part = folders.videos + "/猫咪的日常.mp4.part";
    // Each round leaves only one sign that the part is in use. The locked part is 60 seconds old,
    // so its age alone would mark it as abandoned; the other has no lock and is protected by its
    // fresh time.
    for (const bool locked : {true, false}) {
        LeavePartOfACrash(part, "in the making", locked ? 60 : 0);
        // A flock belongs to the open file description, not to the process, so the lock taken
        // through this descriptor also holds against the download's own open of the part in the
        // same process.
        const int holder = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        if (locked) {
            ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        }
        const SaveOutcome outcome = Download(VideoUrl());
        ::close(holder);
        ASSERT_EQ(outcome.result, SaveOutcome::Result::Saved) << GbkToUtf8(outcome.reason);
        EXPECT_EQ(outcome.path, folders.videos + "/猫咪的日常 (7300000000000000001).mp4") << locked;
        EXPECT_EQ(ReadWholeFile(part), "in the making") << locked;
        // Both names must be free for the next round: if the file with the item id stayed, the
        // second save would have to take yet another name.
        std::filesystem::remove(outcome.path);
        std::filesystem::remove(part);
    }
}

// Where a file system neither renames without replacing nor links (vfat, exfat), the name is
// claimed first: a file another program makes there meanwhile is never replaced.
TEST(RenameOverClaimedNameTest, AFileMadeMeanwhileIsNeverReplaced) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string from = folder.path() + "/a.mp4.part";
    const std::string to = folder.path() + "/a.mp4";
    std::ofstream(from) << "ours";
    // Starts as true so that the check below also fails if the callback is not run at all.
    bool theirsMade = true;
    EXPECT_EQ(RenameOverClaimedName(from, to,
                                    [&] {
                                        // Another program creating the name as carefully as we do.
                                        const int fd =
                                            ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                                        // O_EXCL makes the open fail if the name exists. It does,
                                        // since the name was claimed before the callback ran, so
                                        // the other program learns that it is taken.
                                        theirsMade = fd >= 0;
                                        if (fd >= 0) {
                                            EXPECT_EQ(::write(fd, "theirs", 6), 6);
                                            ::close(fd);
                                        }
                                    }),
              0);
    EXPECT_FALSE(theirsMade);
    EXPECT_EQ(ReadWholeFile(to), "ours");

    // A name taken already answers EEXIST and leaves both files as they were.
    std::ofstream(from) << "next";
    // The function returns 0 or an errno value. Here the claim itself fails, so no rename is
    // tried.
    EXPECT_EQ(RenameOverClaimedName(from, to), EEXIST);
    EXPECT_EQ(ReadWholeFile(to), "ours");
    EXPECT_EQ(ReadWholeFile(from), "next");
}

// A file that changes on its server while a download of it is broken off.
struct ChangedFile {
    // Becomes the last part of the test's name, so it must be unique in the suite and made of
    // letters and digits.
    const char* name;
    std::vector<std::string> firstValidators;  // header lines of the first answer
    std::vector<std::string> laterValidators;  // and of every later one
    char laterByte;                            // the bytes of the file from then on ('A' at first)
    bool honoursIfRange;                       // a changed file comes whole (200), not in a range
    // The If-Range value expected on the second request, which must come from the validators of
    // the first answer.
    std::string ifRangeSent;
    // The expected Range of each request in order, with "" for a request for the whole file.
    std::vector<std::string> rangesAsked;
};

// GoogleTest finds this by argument-dependent lookup; without it, a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const ChangedFile& c, std::ostream* out) {
    *out << c.name;
}

class ChangedFileTest : public MediaDownloadTest,
                        public ::testing::WithParamInterface<ChangedFile> {};

// The first answer brings 1000 of 2000 bytes of 'A' and breaks; later answers carry `laterByte`
// and the later validators. The download may continue only if the validators still agree, and
// otherwise has to fetch everything again.
TEST_P(ChangedFileTest, ResumeNeverSplicesTwoVersions) {
    const ChangedFile& c = GetParam();
    constexpr std::size_t kSize = 2000;
    TestServer server;
    ASSERT_TRUE(server.Start());
    // Atomic because the server answers while the test's thread is inside Download.
    std::atomic<int> answers{0};
    server.SetFallback([&](const RecordedRequest& request) {
        const bool first = answers++ == 0;
        const std::vector<std::string>& validators = first ? c.firstValidators : c.laterValidators;
        // Each version is one letter repeated, so a file joined from two versions would hold both
        // letters and fail the final comparison.
        const std::string bytes(kSize, first ? 'A' : c.laterByte);
        // A request without If-Range does not count as changed, so a fresh request for the whole
        // file is served as it stands.
        const bool changed = request.HasHeader("If-Range") && validators != c.firstValidators;
        // A server that honours If-Range answers a changed file as if no range was asked.
        TestResponse response = ServeBytes(
            c.honoursIfRange && changed ? RecordedRequest{} : request, bytes, "video/mp4");
        response.headerLines.insert(response.headerLines.end(), validators.begin(),
                                    validators.end());
        if (first) {
            response.closeAfterBodyBytes = kSize / 2;  // then the connection drops
        }
        return response;
    });
    const SaveOutcome outcome = Download(server.Url("/media/v.mp4"));
    ASSERT_EQ(outcome.result, SaveOutcome::Result::Saved) << GbkToUtf8(outcome.reason);
    const std::vector<RecordedRequest> requests = server.Requests();
    // Fatal because the lines below index the second request.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].HasHeader("If-Range"), false);
    EXPECT_EQ(requests[1].Header("Range"), "bytes=1000-");
    EXPECT_EQ(requests[1].Header("If-Range"), c.ifRangeSent);
    std::vector<std::string> ranges;
    ranges.reserve(requests.size());
    for (const RecordedRequest& request : requests) {
        ranges.push_back(request.Header("Range"));
    }
    EXPECT_EQ(ranges, c.rangesAsked);
    EXPECT_EQ(ReadWholeFile(outcome.path), std::string(kSize, c.laterByte));
    EXPECT_EQ(NamesIn(folders.videos), std::vector<std::string>{"猫咪的日常.mp4"});
}

const char kMonday[] = "Last-Modified: Mon, 07 Dec 2026 10:00:00 GMT";
const char kTuesday[] = "Last-Modified: Tue, 08 Dec 2026 10:00:00 GMT";

// In OtherTag, TagGone and WeakTagLeavesTheDate the server answers the range although the file has
// changed, so the download drops its 1000 bytes and sends a third request without a range.
// ServerSendsTheNewFileWhole needs only two, as the second answer already holds the whole new
// file, and SameVersionContinues just appends. A missing tag counts as a change. A weak tag is not
// valid in If-Range, so the date is sent in its place.
INSTANTIATE_TEST_SUITE_P(
    Versions, ChangedFileTest,
    ::testing::Values(
        ChangedFile{"OtherTag",
                    {"ETag: \"v1\""},
                    {"ETag: \"v2\""},
                    'B',
                    false,
                    "\"v1\"",
                    {"", "bytes=1000-", ""}},
        ChangedFile{"TagGone", {"ETag: \"v1\""}, {}, 'B', false, "\"v1\"", {"", "bytes=1000-", ""}},
        ChangedFile{"WeakTagLeavesTheDate",
                    {"ETag: W/\"v1\"", kMonday},
                    {"ETag: W/\"v1\"", kTuesday},
                    'B',
                    false,
                    "Mon, 07 Dec 2026 10:00:00 GMT",
                    {"", "bytes=1000-", ""}},
        ChangedFile{"ServerSendsTheNewFileWhole",
                    {"ETag: \"v1\""},
                    {"ETag: \"v2\""},
                    'B',
                    true,
                    "\"v1\"",
                    {"", "bytes=1000-"}},
        ChangedFile{"SameVersionContinues",
                    {"ETag: \"v1\""},
                    {"ETag: \"v1\""},
                    'A',
                    false,
                    "\"v1\"",
                    {"", "bytes=1000-"}}),
    [](const ::testing::TestParamInfo<ChangedFile>& info) { return std::string(info.param.name); });

TEST_F(MediaDownloadTest, FinalNameTakenMeanwhileTakesTheNextFreeName) {
    // Another program takes the name while the last bytes arrive.
    const std::string taken = folders.videos + "/猫咪的日常.mp4";
    // The name is still free when the download picks it and is taken once the last byte is
    // reported, before the rename. The exists check writes the foreign file only once, even if the
    // hook is called again with the full count.
    hooks.progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        if (total && received == *total && !std::filesystem::exists(taken)) {
            std::ofstream(taken) << "someone else's";
        }
    };
    const SaveOutcome outcome = Download(VideoUrl());
    ASSERT_EQ(outcome.result, SaveOutcome::Result::Saved) << GbkToUtf8(outcome.reason);
    EXPECT_EQ(outcome.path, folders.videos + "/猫咪的日常 (7300000000000000001).mp4");
    EXPECT_EQ(ReadWholeFile(outcome.path), video);
    EXPECT_EQ(ReadWholeFile(taken), "someone else's");
    EXPECT_EQ(NamesIn(folders.videos),
              (std::vector<std::string>{"猫咪的日常 (7300000000000000001).mp4", "猫咪的日常.mp4"}));
}

TEST_F(MediaDownloadTest, SongsGoToTheMusicFolderAndThePlayersItemByItsType) {
    const std::string songUrl = Double().MediaBase() + "/media/song.mp3?id=1";
    const SaveOutcome song1 = Download(songUrl, G("歌"), MediaKind::Song);
    ASSERT_EQ(song1.result, SaveOutcome::Result::Saved);
    EXPECT_EQ(song1.path, folders.songs + "/歌.mp3");
    EXPECT_EQ(ReadWholeFile(song1.path), song);

    // AsServed leaves the choice to the download: nothing in the item says song or video, yet
    // folder and extension must fit. The same title serves twice without an item id because the
    // two files land in different folders.
    EXPECT_EQ(Download(songUrl, G("播放中"), MediaKind::AsServed).path,
              folders.songs + "/播放中.mp3");
    EXPECT_EQ(Download(VideoUrl(), G("播放中"), MediaKind::AsServed).path,
              folders.videos + "/播放中.mp4");
}

// The standard proxy variables pointed at `proxy` for a while, everything else about proxies
// cleared, and all put back afterwards.
class ProxyEnvironment {
  public:
    explicit ProxyEnvironment(const std::string& proxy) {
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            // The value is copied before unsetenv, which may invalidate the pointer getenv
            // returned. The optional keeps a variable that was unset apart from one that was set
            // to an empty string.
            saved_.emplace_back(name,
                                old != nullptr ? std::optional<std::string>(old) : std::nullopt);
            unsetenv(name);
        }
        // Comes after the loop, which clears this variable too. The no_proxy pair has to be gone
        // as well, or it could exempt the double's host and the proxy would see nothing.
        setenv("https_proxy", proxy.c_str(), 1);
    }
    ~ProxyEnvironment() {
        for (const auto& [name, value] : saved_) {
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
        }
    }

  private:
    static constexpr const char* kNames[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                             "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                             "no_proxy",    "NO_PROXY"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(MediaDownloadTest, TakesTheProxyTheEnvironmentNamesAsTheEnginesDo) {
    TestProxy proxy;
    ASSERT_TRUE(proxy.Start());
    SaveOutcome outcome;
    {
        // Lives only for the download. The fixture made its fetcher before this point, so the
        // proxy must be looked up when the transfer starts and not when the fetcher is created.
        ProxyEnvironment environment("http://" + proxy.Address());
        outcome = Download(VideoUrl());
    }
    ASSERT_EQ(outcome.result, SaveOutcome::Result::Saved) << GbkToUtf8(outcome.reason);
    EXPECT_EQ(ReadWholeFile(outcome.path), video);
    const std::vector<ProxyRecord> records = proxy.Records();
    // One record means one tunnel: for an https link the proxy sees only the CONNECT line with
    // host and port, not the path of the media.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].requestLine, "CONNECT " + Double().Hosts().webApiHost + " HTTP/1.1");
}

struct HostileTitle {
    const char* name;
    std::string title;  // UTF-8
    // The one name expected in the video folder, extension included.
    std::string fileName;
};

class HostileTitleTest : public MediaDownloadTest,
                         public ::testing::WithParamInterface<HostileTitle> {};

TEST_P(HostileTitleTest, FileStaysInItsFolder) {
    const HostileTitle& c = GetParam();
    const SaveOutcome outcome = Download(VideoUrl(), Utf8ToGbk(c.title));
    ASSERT_EQ(outcome.result, SaveOutcome::Result::Saved) << GbkToUtf8(outcome.reason);
    EXPECT_EQ(std::filesystem::path(outcome.path).parent_path().string(), folders.videos);
    EXPECT_EQ(NamesIn(folders.videos), std::vector<std::string>{c.fileName});
    // This and the next check look at the folders above: a title that climbed with ".." would
    // leave an extra name there.
    EXPECT_EQ(NamesIn(home.path()), std::vector<std::string>{"Videos"});
    EXPECT_EQ(NamesIn(home.path() + "/Videos"), std::vector<std::string>{"trelvano"});
    EXPECT_EQ(ReadWholeFile(outcome.path), video);
}

// Repeats a piece of several bytes, such as one UTF-8 character, which the fill constructor of
// std::string cannot do.
std::string Repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Leading dots are dropped, and slashes and control bytes become "_": "../x" turns into "_x". A
// title with nothing left, such as "..", gives way to the item id. Long names are cut to 246
// bytes, which with ".mp4" makes 250 and with ".part" exactly 255. For 猫 that is 82 characters of
// three bytes each, so no character is split.
INSTANTIATE_TEST_SUITE_P(
    Titles, HostileTitleTest,
    ::testing::Values(HostileTitle{"ParentFolder", "../x", "_x.mp4"},
                      HostileTitle{"TwoParents", "../../../etc/passwd", "_.._.._etc_passwd.mp4"},
                      HostileTitle{"Slash", "a/b", "a_b.mp4"},
                      HostileTitle{"Dot", ".", "7300000000000000001.mp4"},
                      HostileTitle{"DotDot", "..", "7300000000000000001.mp4"},
                      HostileTitle{"LeadingDots", "...hidden", "hidden.mp4"},
                      HostileTitle{"ControlBytes", "a\x01\x1b[31mb\r\n", "a__[31mb__.mp4"},
                      HostileTitle{"ThreeHundredCharacters", std::string(300, 'x'),
                                   std::string(246, 'x') + ".mp4"},
                      // GBK holds each 猫 in two bytes; as UTF-8 they take three, past 255 bytes.
                      HostileTitle{"LongInUtf8", Repeated("猫", 150), Repeated("猫", 82) + ".mp4"}),
    [](const ::testing::TestParamInfo<HostileTitle>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace trelvano::testing
