// Wiring the saves to the window, its host and the progress window.
#include "app/media_keeping.h"

#include <QLabel>
#include <utility>

#include "app/main_window.h"
#include "app/media_player_widget.h"
#include "app/qt_text.h"
#include "app/qt_ui_host.h"
#include "app/save_progress_dialog.h"
#include "features/works_csv.h"

namespace trelvano {

MediaKeeping::MediaKeeping(QtUiHost& host, const ServiceHosts& hosts, SaveFolders folders,
                           std::unique_ptr<MediaFetcher> fetcher)
    : host_(host),
      progress_(new SaveProgressDialog(
          &host.Window(), [this](int job) { saver_->Cancel(job); },
          [&host](const Text& message) { host.ShowMessage(message); })),
      saver_(
          std::make_unique<MediaSaver>(hosts, std::move(folders), *progress_, std::move(fetcher))) {
    KeepHandlers handlers;
    handlers.saveRow = [this](ListControl list) {
        if (std::optional<MediaSaveItem> item = SaveItemForCurrentRow(host_, list)) {
            saver_->Save(std::move(*item));
        }
    };
    handlers.saveNowPlaying = [this] { SaveNowPlaying(); };
    handlers.exportWorksCsv = [this] { ExportUserWorksCsv(host_); };
    actions_ = ConnectKeepActions(host.Window(), std::move(handlers));
}

MediaKeeping::~MediaKeeping() {
    saver_.reset();
}

void MediaKeeping::SaveNowPlaying() {
    MainWindow& window = host_.Window();
    const QString urls = window.播放器1->CurrentUrls();
    if (urls.isEmpty()) {
        return;  // nothing plays
    }
    saver_->Save(SaveItemForNowPlaying(ToText(urls), ToText(window.标签1->text())));
}

}  // namespace trelvano
