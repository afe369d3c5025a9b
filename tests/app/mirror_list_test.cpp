// Splitting a joined URL text into the mirrors the player tries.
#include "app/player/mirror_list.h"

#include <gtest/gtest.h>

#include <utility>

namespace trelvano {
namespace {

// Feeds joined texts to SplitMirrors and MirrorList and single URLs to IsPlayableMirror, and
// compares the answers with literal expectations. The splitting and playability checks are tables,
// so a new case is one more row, and a failing row prints its input. The stepping test keeps one
// MirrorList through two Reset calls, because it checks the position the list remembers between
// calls of Next.
struct SplitCase {
    const char* joined;
    QStringList mirrors;
};

TEST(SplitMirrors, KeepsTheOrderAndDropsEmptyPieces) {
    // A piece counts as empty once its spaces are trimmed: the fourth row splits into four pieces,
    // two of them blank, and leaves two mirrors.
    const SplitCase cases[] = {
        {"", {}},
        {"https://a/1.mp4", {"https://a/1.mp4"}},
        {"https://a/1.mp4,https://b/1.mp4", {"https://a/1.mp4", "https://b/1.mp4"}},
        {" https://a/1.mp4 , ,https://b/1.mp4,", {"https://a/1.mp4", "https://b/1.mp4"}},
        {",,", {}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(SplitMirrors(QString::fromUtf8(c.joined)), c.mirrors) << c.joined;
    }
}

TEST(MirrorList, StepsThroughEveryMirrorOnceThenAnswersEmpty) {
    MirrorList mirrors;
    mirrors.Reset(QStringLiteral("http://a/x,http://b/y"));
    EXPECT_EQ(mirrors.Next(), QUrl(QStringLiteral("http://a/x")));
    EXPECT_EQ(mirrors.Next(), QUrl(QStringLiteral("http://b/y")));
    EXPECT_TRUE(mirrors.Next().isEmpty());
    EXPECT_TRUE(mirrors.Next().isEmpty());

    // Reset on a used-up list starts again at the first mirror of the new text.
    mirrors.Reset(QStringLiteral("http://c/z"));
    EXPECT_EQ(mirrors.Next(), QUrl(QStringLiteral("http://c/z")));
}

TEST(IsPlayableMirror, OnlyHttpAndHttpsWithAHostArePlayed) {
    const std::pair<const char*, bool> cases[] = {
        {"https://v3-web.example.com/video/tos/1.mp4?a=1", true},
        {"http://127.0.0.1:8080/clip.mp4", true},
        {"HTTPS://EXAMPLE.COM/1.mp4", true},
        {"file:///etc/passwd", false},
        {"file://localhost/etc/passwd", false},
        {"smb://server/share/1.mp4", false},
        {"rtsp://camera/stream", false},
        {"ftp://example.com/1.mp4", false},
        {"/etc/passwd", false},
        {"https:///no-host.mp4", false},
        {"example.com/1.mp4", false},
        {"", false},
    };
    for (const auto& [url, playable] : cases) {
        EXPECT_EQ(IsPlayableMirror(QUrl(QString::fromUtf8(url), QUrl::TolerantMode)), playable)
            << url;
    }
}

}  // namespace
}  // namespace trelvano
