// Splitting a joined URL text into the mirrors the player tries.
#include "app/player/mirror_list.h"

#include <gtest/gtest.h>

namespace trelvano {
namespace {

struct SplitCase {
    const char* joined;
    QStringList mirrors;
};

TEST(SplitMirrors, KeepsTheOrderAndDropsEmptyPieces) {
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

    mirrors.Reset(QStringLiteral("http://c/z"));
    EXPECT_EQ(mirrors.Next(), QUrl(QStringLiteral("http://c/z")));
}

}  // namespace
}  // namespace trelvano
