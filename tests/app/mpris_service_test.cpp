// The desktop's media controls over a NowPlaying of the test's own: what the bus would read and
// what its calls ask of the player, without a window, a player or a bus.
#include "app/mpris/mpris_service.h"

#include <gtest/gtest.h>

#include <QDBusObjectPath>
#include <QStringList>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/mpris/now_playing.h"

namespace trelvano::testing {
namespace {

// Calls MprisService directly as a C++ object over a fake player and checks both directions: what
// it reads out as metadata, status and volume, and which player commands its own calls turn into.
// The fake answers reads from plain fields the test sets. Its commands only append text to one
// list and change no field, so comparing the whole list also proves the order and that ignored
// calls left nothing. Start stores the item before it emits itemStarted, so a slot run by the
// signal already reads the new item.
class FakeNowPlaying : public NowPlaying {
  public:
    Item Current() const override { return item; }
    Status State() const override { return status; }
    qint64 PositionMs() const override { return position; }
    int Volume() const override { return volume; }
    void SetVolume(int value) override { calls.push_back("volume " + std::to_string(value)); }
    void Play() override { calls.push_back("play"); }
    void Pause() override { calls.push_back("pause"); }
    void TogglePlayPause() override { calls.push_back("toggle"); }
    void Stop() override { calls.push_back("stop"); }
    void SetPositionMs(qint64 value) override {
        calls.push_back("position " + std::to_string(value));
    }
    void Next() override { calls.push_back("next"); }
    void Raise() override { calls.push_back("raise"); }
    void Quit() override { calls.push_back("quit"); }

    void Start(Item next) {
        item = std::move(next);
        emit itemStarted();
    }

    Item item;
    Status status = Status::Stopped;
    qint64 position = 0;
    int volume = 40;
    std::vector<std::string> calls;
};

class MprisServiceTest : public ::testing::Test {
  protected:
    // Declared before the service, which is built from a reference to it: members are destroyed in
    // reverse order, so the fake outlives the service.
    FakeNowPlaying nowPlaying;
    MprisService service{nowPlaying};

    // The id sits in the map as a D-Bus object path, not a string, so it has to be unwrapped by
    // that type; a value of another type would give an empty path.
    QString TrackId() const {
        return service.Metadata()
            .value(QStringLiteral("mpris:trackid"))
            .value<QDBusObjectPath>()
            .path();
    }
};

TEST_F(MprisServiceTest, MetadataTellsWhatPlaysAndEachItemGetsATrackOfItsOwn) {
    EXPECT_EQ(TrackId(), QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    EXPECT_FALSE(service.CanPlay());
    EXPECT_EQ(service.PlaybackStatus(), QStringLiteral("Stopped"));

    // The last field is the length in milliseconds while mpris:length is in microseconds, so 2500
    // becomes 2'500'000 below.
    nowPlaying.Start({QString::fromUtf8("标题"), QString::fromUtf8("作者甲"),
                      QUrl(QStringLiteral("https://v.example.invalid/1.mp4")), 2500});
    nowPlaying.status = NowPlaying::Status::Playing;
    const QVariantMap metadata = service.Metadata();
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QString::fromUtf8("标题"));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:artist")).toStringList(),
              QStringList{QString::fromUtf8("作者甲")});
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:url")).toString(),
              QStringLiteral("https://v.example.invalid/1.mp4"));
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:length")).toLongLong(), 2'500'000);
    EXPECT_EQ(service.PlaybackStatus(), QStringLiteral("Playing"));
    const QString first = TrackId();

    // With no author and a length of 0, both keys must be left out rather than sent empty, and
    // without a length there is no seeking.
    nowPlaying.Start({QString::fromUtf8("第二个"),
                      {},
                      QUrl(QStringLiteral("https://v.example.invalid/2.mp4")),
                      0});
    EXPECT_NE(TrackId(), first);
    EXPECT_FALSE(service.Metadata().contains(QStringLiteral("xesam:artist")));
    EXPECT_FALSE(service.Metadata().contains(QStringLiteral("mpris:length")));
    EXPECT_FALSE(service.CanSeek());
}

TEST_F(MprisServiceTest, VolumeIsClampedAndANonNumberIsIgnored) {
    // The fake's volume of 40 out of 100 is 0.4 on the bus scale.
    EXPECT_DOUBLE_EQ(service.Volume(), 0.4);
    for (double value : {std::nan(""), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()}) {
        service.SetVolume(value);
    }
    // The value is rounded, not cut: 0.255 becomes 25.5 and then 26. The next two are clamped to
    // 100 and 0.
    service.SetVolume(0.255);
    service.SetVolume(3.0);
    service.SetVolume(-1.0);
    EXPECT_EQ(nowPlaying.calls, (std::vector<std::string>{"volume 26", "volume 100", "volume 0"}));
}

TEST_F(MprisServiceTest, SeeksStayInsideTheItemAndASeekPastTheEndGoesOn) {
    service.Seek(1'000'000);  // nothing loaded: nothing to seek
    nowPlaying.Start(
        {QStringLiteral("t"), {}, QUrl(QStringLiteral("https://v.example.invalid/1.mp4")), 3000});
    // The fake records seeks without moving, so each relative seek below counts from 1000 ms: five
    // seconds back stops at 0, and 1.5 seconds forward gives 2500.
    nowPlaying.position = 1000;
    service.Seek(-5'000'000);
    service.Seek(1'500'000);
    // An id that is not the current track's is ignored, and so is the next call, whose 4000 ms lie
    // past the 3000 ms end.
    service.SetPosition(QStringLiteral("/org/mpris/MediaPlayer2/trelvano/track/999"), 500'000);
    service.SetPosition(TrackId(), 4'000'000);
    service.SetPosition(TrackId(), 2'000'000);
    // 1000 + 2500 = 3500 ms is past the end, which for a relative seek means the next item.
    service.Seek(2'500'000);
    EXPECT_EQ(nowPlaying.calls,
              (std::vector<std::string>{"position 0", "position 2500", "position 2000", "next"}));
}

TEST_F(MprisServiceTest, CallsReachTheNowPlaying) {
    service.PlayPause();
    service.Play();
    service.Pause();
    service.Stop();
    service.Next();
    service.Raise();
    service.Quit();
    EXPECT_EQ(nowPlaying.calls, (std::vector<std::string>{"toggle", "play", "pause", "stop", "next",
                                                          "raise", "quit"}));
}

}  // namespace
}  // namespace trelvano::testing
