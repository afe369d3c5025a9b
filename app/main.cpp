// The program's entry: the window, its gestures, the desktop's media controls, the settings
// remembered between runs, and the end of the run.
#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/allocator_tuning.h"
#include "app/custom_list_keeper.h"
#include "app/host/qt_ui_host.h"
#include "app/input/cookie_gesture.h"
#include "app/input/gesture_handlers.h"
#include "app/mpris/mpris_service.h"
#include "app/player/picture_platform.h"
#include "app/remembered_settings.h"
#include "app/saving/media_saving.h"
#include "app/single_copy.h"
#include "app/window_history.h"
#include "app/window_now_playing.h"
#include "features/main_controller.h"
#include "http/transport_settings.h"

int main(int argc, char* argv[]) {
    trelvano::TuneAllocatorForLongRuns();
    trelvano::PreferX11WhereThePictureNeedsIt();
    QApplication application(argc, argv);
    // Message boxes take this as their title. A display name would be appended to every window
    // title, so none is set.
    QApplication::setApplicationName(QStringLiteral("TrelvanoV2.5"));

    // Two copies would each rewrite the folders' records and the unfinished batch from their own
    // memory; a second start shows the first copy's window instead, as desktop players do.
    trelvano::SingleCopyLock singleCopy;
    if (!singleCopy.Take(trelvano::SingleCopyLockFolder())) {
        constexpr int kRaisePatience = 3000;
        if (!trelvano::MprisService::RaiseRunningCopy(kRaisePatience)) {
            std::fprintf(stderr, "trelvano: already running; its window could not be raised\n");
        }
        return 0;
    }

    const QString settingsPath = trelvano::SettingsFilePath();
    const trelvano::RememberedSettings settings = trelvano::LoadSettings(settingsPath);
    if (!settings.note.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(settings.note));
    }

    trelvano::QtUiHost host;
    trelvano::ApplySettings(settings, host.Window());
    trelvano::MainController controller(host, settings.hosts, settings.playMode.value_or(0));
    host.RegisterExitHandler([&controller] { controller.OnExit(); });
    // Before the window exists, so before the start-up load's thread.
    trelvano::InstallTransportSettings({
        .extraCaFile = "",
        .processPendingEvents = [&host] { host.ProcessPendingEvents(); },
        .cancelRequested = [&host] { return host.IsClosing(); },
    });
    trelvano::ConnectGestures(host.Window(), trelvano::HandlersFor(controller));
    // A pasted cookie reaches every later request at once (the hosts' copies share it); the file
    // is written off the GUI thread, and not at all when it was left alone as unreadable.
    trelvano::ConnectCookieGesture(
        host.Window(),
        {.isSet = [cookie = settings.hosts.cookie] { return !cookie->Get().empty(); },
         .chosen =
             [&host, &settings, &settingsPath](const QString& pasted) {
                 settings.hosts.cookie->Set(pasted.toStdString());
                 if (settings.writable) {
                     host.StartBackgroundThread(
                         [path = settingsPath, cookie = settings.hosts.cookie->Get()] {
                             if (!trelvano::SaveServiceCookie(path, cookie)) {
                                 std::fprintf(stderr,
                                              "trelvano: settings file %s could not be written\n",
                                              qPrintable(path));
                             }
                         });
                 }
             }});
    // Before the window exists, so that the start-up load is kept too.
    std::optional<trelvano::WindowHistory> history;
    if (settings.historyKeepDays > 0) {
        history.emplace(host, controller, trelvano::HistoryFilePath().toStdString(),
                        settings.historyKeepDays);
    }
    // Without a session bus the program simply has no media controls on the desktop.
    trelvano::WindowNowPlaying nowPlaying(host.Window(), host.Lifetime());
    trelvano::MprisService mediaControls(nowPlaying);
    mediaControls.Start();
    // A save that meets the file size limit must fail with a message, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    trelvano::MediaSaving saving(host, settings.hosts, trelvano::DesktopSaveFolders());
    saving.NameWorksExportsBy([&controller] { return controller.LastListedUser().nickname; });
    trelvano::CustomListKeeper customList(host.Window(), trelvano::DesktopStateFolder());
    // Before the window exists, so that the start-up load offers the run it remembered.
    controller.KeepLastRunIn(trelvano::DesktopStateFolder());
    // After the host's own closing step, which keeps where the player was before stopping it.
    host.Lifetime().AddClosingStep([&controller] { controller.OnClosing(); });

    const int exitCode = host.RunMainWindow();
    // Before a stuck request may end the program without destructors below.
    customList.Finish();
    controller.FinishClosing();
    if (settings.writable && !trelvano::SaveSettings(settingsPath, host.Window())) {
        std::fprintf(stderr, "trelvano: settings file %s could not be written\n",
                     qPrintable(settingsPath));
    }
    if (!host.BackgroundRoutinesEnded()) {
        // A request that ignores the cancel would hold the program open; the window is gone and
        // the exit routine has run, so nothing is lost by not waiting for it. The saving threads
        // are left running too, so what they have recorded is written first.
        saving.FlushRecords();
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
    return exitCode;
}
