// Going on with the last run in the real window against the service double: a window closed
// during a run, a new window on the same state folder offering it, 继续 playing the same item in
// the same mode from where it was, and an item no longer listed offered alone.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <functional>

#include "app/host/qt_ui_host.h"
#include "app/player/media_player_widget.h"
#include "app/window/main_window.h"
#include "app/window/offer_line.h"
#include "features/main_controller.h"
#include "features/state/last_run_store.h"
#include "features/ui/window_roles.h"
#include "tests/e2e/window_program.h"
#include "tests/support/service_double.h"
#include "tests/support/service_fixtures.h"
#include "tests/support/temp_folder.h"
#include "text/charset.h"

namespace trelvano::testing {
namespace {

constexpr int kSingleLoop = 2;

// The program as main() wires it, keeping its last run in `stateFolder`.
class ResumingProgram : public WindowProgram {
  public:
    ResumingProgram(const ServiceDouble& service, const std::string& stateFolder)
        : WindowProgram(service.Hosts(), service.CaFile()) {
        controller_.KeepLastRunIn(stateFolder);
        host_.Lifetime().AddClosingStep([this] { controller_.OnClosing(); });
    }

    // Runs the window, calling `step` every 20 ms until it answers true or 30 s have passed;
    // then closes it and waits for what the close writes, as main() does.
    void Run(const std::function<bool()>& step) {
        WindowProgram::Run(step, std::chrono::seconds(30));
        controller_.FinishClosing();
    }

    MainWindow& Window() { return host_.Window(); }
    MediaPlayerWidget& Player() { return *host_.Window().Player(); }
    OfferLine& Offer() { return *host_.Window().Offer(); }
    bool Loading() const { return controller_.IsLoadingBillboards(); }
};

void Later(std::function<void()> gesture) {
    QTimer::singleShot(0, std::move(gesture));
}

void DoubleClickRow(QTreeWidget* list, int row) {
    const QPoint at = list->visualItemRect(list->topLevelItem(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

QString FromGbk(const Text& text) {
    return QString::fromStdString(GbkToUtf8(text));
}

class LastRunWindowTest : public ServiceSuiteTest {
  protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(ServiceSuiteTest::SetUpTestSuite());
        for (int type : {1, 9, 4, 5}) {
            service->SetBillboard(type, BillboardJson(type, 20));
        }
        // Media long enough to start 12.5 s in.
        const TempFolder folder;
        const GeneratedMedia media = GenerateTestMedia(folder.path(), 30);
        ASSERT_FALSE(media.mp4.empty());
        service->SetMedia(media.mp4, media.mp3);
    }
    // The item's info, a minute long, so that its run is still waiting when the window closes.
    static void ServeMinuteLong(const std::string& id) {
        std::string info = ItemInfoJson(id, service->MediaBase());
        for (std::size_t at; (at = info.find("\"duration\":3000")) != std::string::npos;) {
            info.replace(at, 15, "\"duration\":60000");
        }
        service->SetItemInfo(id, info);
    }
    static QString PlayUrl(const std::string& id) {
        return QString::fromStdString(service->MediaBase() + "/media/video.mp4?id=" + id);
    }

    TempFolder temp;
    const std::string state = temp.path() + "/state/trelvano";
};

// A song, so that the engine really plays offscreen (a picture needs a display) and its own
// time-pos can be checked.
TEST_F(LastRunWindowTest, ClosedDuringARunTheNextStartOffersItAndContinuePlaysItThereInItsMode) {
    QString title;
    QString link;
    {
        ResumingProgram program(*service, state);
        int stage = 0;
        program.Run([&] {
            MainWindow& window = program.Window();
            if (stage == 0 && !program.Loading()) {
                window.Pages()->setCurrentIndex(TabPage::HotSongs);
                window.PlayModeBox()->setCurrentIndex(kSingleLoop);
                title = window.List(kHotSongsList)->topLevelItem(5)->text(SongColumn::Name);
                link = window.List(kHotSongsList)->topLevelItem(5)->text(SongColumn::Link);
                Later([&] { DoubleClickRow(window.List(kHotSongsList), 5); });
                stage = 1;
            } else if (stage == 1 && !program.Player().CurrentUrls().isEmpty() &&
                       program.Player().Duration() > 0) {
                // Once the item is open, the person moves 12.5 s into it; when the engine plays
                // on from there, the window is closed.
                program.Player().SetPosition(12500);
                stage = 2;
            } else if (stage == 2) {
                return program.Player().Position() > 12500;
            }
            return false;
        });
        ASSERT_EQ(stage, 2);
    }
    const std::optional<RememberedRun> kept = LastRunStore(state).Read();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->list, kHotSongsList);
    EXPECT_EQ(kept->itemId.size(), 19u);
    EXPECT_TRUE(link.endsWith(QString::fromStdString(kept->itemId)));
    EXPECT_EQ(kept->mode, kSingleLoop);
    const QString songUrl =
        QString::fromStdString(service->MediaBase() + "/media/song.mp3?id=" + kept->itemId);
    // Where the player was: the seek, or a little later if the engine has played on since.
    EXPECT_GT(kept->positionMs, 12500);
    EXPECT_LT(kept->positionMs, 12500 + 5000);

    ResumingProgram program(*service, state);
    int stage = 0;
    bool playedBeforeAsked = false;
    QElapsedTimer handedOver;
    program.Run([&] {
        MainWindow& window = program.Window();
        if (stage == 0 && program.Offer().isVisible()) {
            // Offered once the lists hold the load's rows (the load's thread may not have
            // returned yet).
            EXPECT_GT(window.List(kHotSongsList)->topLevelItemCount(), 5);
            EXPECT_EQ(program.Offer().Question()->text(),
                      QStringLiteral("上次播放到《") + title + QStringLiteral("》，继续？"));
            EXPECT_EQ(program.Offer().GoOnButton()->text(), QStringLiteral("继续"));
            // The start-up selected the remembered settings' mode, not the run's.
            EXPECT_EQ(window.PlayModeBox()->currentIndex(), 0);
            playedBeforeAsked = !program.Player().CurrentUrls().isEmpty();
            window.Pages()->setCurrentIndex(TabPage::Videos);
            Later([&] { program.Offer().GoOnButton()->click(); });
            stage = 1;
        } else if (stage == 1 && !program.Player().CurrentUrls().isEmpty()) {
            EXPECT_EQ(program.Player().CurrentUrls(), songUrl);
            // What reaches the player: the item, asked to start where it was.
            EXPECT_EQ(program.Player().StartPosition(), kept->positionMs);
            EXPECT_FALSE(program.Offer().isVisible());
            EXPECT_EQ(window.List(kHotSongsList)->currentIndex().row(), 5);
            EXPECT_EQ(window.Pages()->currentIndex(), TabPage::HotSongs);
            EXPECT_EQ(window.PlayModeBox()->currentIndex(), kSingleLoop);
            EXPECT_EQ(window.Label(kNowPlayingLabel)->text(), QStringLiteral("正在播放 ") + title);
            handedOver.start();
            stage = 2;
        } else if (stage == 2 && program.Player().Position() > kept->positionMs) {
            // The engine's own time-pos, past the start: it began where it was, not at 0.
            EXPECT_LE(handedOver.elapsed(), 2000);
            std::fprintf(stderr, "time-pos %lld ms past the start after %lld ms\n",
                         static_cast<long long>(program.Player().Position() - kept->positionMs),
                         static_cast<long long>(handedOver.elapsed()));
            stage = 3;
        }
        return stage == 3;
    });
    EXPECT_EQ(stage, 3);
    EXPECT_FALSE(playedBeforeAsked);
}

TEST_F(LastRunWindowTest, AnItemNoLongerListedIsOfferedAloneAndPlaysFromItsPosition) {
    const std::string gone = "7399999999999999991";
    ServeMinuteLong(gone);
    const Text title = Utf8ToGbk("已下榜的视频");
    ASSERT_EQ(
        LastRunStore(state).Write({kVideoList, gone, title,
                                   "https://www.iesdouyin.com/share/video/" + gone + "/", 0, 8000}),
        0);
    ResumingProgram program(*service, state);
    int stage = 0;
    program.Run([&] {
        if (stage == 0 && program.Offer().isVisible()) {
            Later([&] { program.Offer().GoOnButton()->click(); });
            stage = 1;
        } else if (stage == 1 && program.Offer().isVisible()) {
            EXPECT_EQ(program.Offer().Question()->text(),
                      QStringLiteral("《已下榜的视频》已不在榜单里了，单独播放它？"));
            EXPECT_EQ(program.Offer().GoOnButton()->text(), QStringLiteral("播放"));
            EXPECT_TRUE(program.Player().CurrentUrls().isEmpty());
            Later([&] { program.Offer().GoOnButton()->click(); });
            stage = 2;
        } else if (stage == 2 && !program.Player().CurrentUrls().isEmpty()) {
            EXPECT_EQ(program.Player().CurrentUrls(), PlayUrl(gone));
            EXPECT_EQ(program.Player().StartPosition(), 8000);
            EXPECT_EQ(program.Window().Label(kNowPlayingLabel)->text(),
                      QStringLiteral("正在播放 ") + FromGbk(title));
            stage = 3;
        }
        return stage == 3;
    });
    EXPECT_EQ(stage, 3);
    EXPECT_FALSE(LastRunStore(state).Read().has_value());
}

}  // namespace
}  // namespace trelvano::testing
