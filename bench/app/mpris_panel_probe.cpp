// A desktop panel's view of the program: from a process of its own on the same session bus, it
// asks the program's media controls for PlaybackStatus again and again while a run plays, and
// times each answer. The program's answers come from its GUI thread, so a wait is that thread's
// stillness seen from outside.
//
//   mpris_panel_probe SECONDS [INTERVAL_MS]
//
// Waits up to 120 s for the player to appear and say "Playing", then asks every INTERVAL_MS
// (20 by default) for SECONDS. Prints "asks N", "wait_p50_ms", "wait_p99_ms", "wait_max_ms" and
// "unanswered N".
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr char kPlayerName[] = "org.mpris.MediaPlayer2.trelvano";
constexpr char kPath[] = "/org/mpris/MediaPlayer2";

// The status and how long its answer took, in ms; an empty status when none came.
QString AskStatus(QDBusConnection& bus, double& waitedMs) {
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPlayerName), QString::fromLatin1(kPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
    QElapsedTimer clock;
    clock.start();
    const QDBusMessage reply = bus.call(ask, QDBus::Block, 5000);
    waitedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

double Quantile(const std::vector<double>& sorted, double q) {
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * sorted.size()))];
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: mpris_panel_probe SECONDS [INTERVAL_MS]\n");
        return 2;
    }
    const int seconds = std::atoi(argv[1]);
    const int intervalMs = argc > 2 ? std::atoi(argv[2]) : 20;
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    double waited = 0;
    while (AskStatus(bus, waited) != QLatin1String("Playing")) {
        if (clock.elapsed() > 120000) {
            std::fprintf(stderr, "the player never said Playing\n");
            return 1;
        }
        QThread::msleep(100);
    }
    std::vector<double> waits;
    int unanswered = 0;
    clock.restart();
    while (clock.elapsed() < seconds * 1000LL) {
        if (AskStatus(bus, waited).isEmpty()) {
            ++unanswered;
        }
        waits.push_back(waited);
        QThread::msleep(static_cast<unsigned long>(intervalMs));
    }
    std::sort(waits.begin(), waits.end());
    std::printf("asks %zu\nwait_p50_ms %.2f\nwait_p99_ms %.2f\nwait_max_ms %.2f\nunanswered %d\n",
                waits.size(), Quantile(waits, 0.5), Quantile(waits, 0.99), waits.back(),
                unanswered);
    return 0;
}
