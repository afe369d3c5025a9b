// The yardstick for playback memory: the least a Qt Widgets program needs to play a clip - one
// QMediaPlayer, one QAudioOutput and one QVideoWidget - playing a URL over and over for a while.
//
//   minimal_player URL SECONDS
//
// Prints the resident memory in KiB at the end (rss_end_kib) and at its peak (peak_rss_kib).
#include <QApplication>
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoWidget>
#include <cstdio>
#include <cstdlib>

#include "app/player/media_framework_choice.h"
#include "bench/app/process_memory.h"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: minimal_player URL SECONDS\n");
        return 2;
    }
    // The media framework as the program chooses it, so both fetch and play alike.
    trelvano::ChooseMediaFramework();
    QApplication application(argc, argv);
    QVideoWidget video;
    video.resize(375, 667);
    QAudioOutput audio;
    QMediaPlayer player;
    player.setAudioOutput(&audio);
    player.setVideoOutput(&video);
    player.setLoops(QMediaPlayer::Infinite);
    video.show();
    player.setSource(QUrl(QString::fromUtf8(argv[1])));
    player.play();
    QTimer::singleShot(std::atoi(argv[2]) * 1000, [&] {
        std::printf("rss_end_kib %ld\n", trelvano::bench::CurrentRssKib());
        std::printf("peak_rss_kib %ld\n", trelvano::bench::PeakRssKib());
        std::printf("position_ms %lld\n", static_cast<long long>(player.position()));
        application.quit();
    });
    return QApplication::exec();
}
