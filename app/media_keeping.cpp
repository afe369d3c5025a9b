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
    // A list's run sets 标签1 right after it hands the item to the player; a share-link play
    // hands over an item and sets no title. The caption names the item playing only while the
    // player still plays what it had when the captions last changed.
    MainWindow& window = host.Window();
    captionWatch_ = QObject::connect(&window, &MainWindow::captionChanged, [this, &window] {
        captionedUrls_ = window.播放器1->CurrentUrls();
    });
}

MediaKeeping::~MediaKeeping() {
    // The window outlives this object and may still change a caption.
    QObject::disconnect(captionWatch_);
    saver_.reset();
}

void MediaKeeping::SaveNowPlaying() {
    MainWindow& window = host_.Window();
    const QString urls = window.播放器1->CurrentUrls();
    if (urls.isEmpty()) {
        return;  // nothing plays
    }
    const QString title = urls == captionedUrls_ ? window.标签1->text() : QString();
    saver_->Save(SaveItemForNowPlaying(ToText(urls), ToText(title)));
}

}  // namespace trelvano
