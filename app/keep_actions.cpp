// Which menu and which key raise a save or the CSV export.
#include "app/keep_actions.h"

#include <QAction>
#include <QDir>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTreeWidget>
#include <optional>
#include <utility>

#include "app/main_window.h"
#include "app/media_player_widget.h"

namespace trelvano {
namespace {

constexpr ListControl kAllLists[] = {ListControl::超级列表框1, ListControl::超级列表框2,
                                     ListControl::超级列表框3, ListControl::超级列表框4,
                                     ListControl::超级列表框5, ListControl::超级列表框6};

// The list on the page 选择夹1 shows; none on the share-link page.
std::optional<ListControl> ShownList(const MainWindow& window) {
    const QWidget* page = window.选择夹1->currentWidget();
    for (ListControl list : kAllLists) {
        if (page != nullptr && page->isAncestorOf(window.List(list))) {
            return list;
        }
    }
    return std::nullopt;
}

QAction* MakeAction(QWidget* owner, const char* caption, std::function<void()> handler) {
    auto* action = new QAction(QString::fromUtf8(caption), owner);
    QObject::connect(action, &QAction::triggered, owner, [handler = std::move(handler)] {
        if (handler) {
            handler();
        }
    });
    return action;
}

QString SaveFolder(QStandardPaths::StandardLocation location) {
    QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty()) {
        base = QDir::homePath();
    }
    return QDir(base).filePath(QStringLiteral("trelvano"));
}

}  // namespace

KeepActions ConnectKeepActions(MainWindow& window, KeepHandlers handlers) {
    KeepActions actions;
    // A right click on a row makes it current first, so the row saved is the one under the
    // pointer; the action then saves the current row of the list shown.
    MainWindow* w = &window;
    actions.saveRow = MakeAction(&window, "保存到本地", [w, save = handlers.saveRow] {
        if (const std::optional<ListControl> list = ShownList(*w); list && save) {
            save(*list);
        }
    });
    actions.saveRow->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    actions.saveRow->setShortcutContext(Qt::WindowShortcut);
    window.addAction(actions.saveRow);
    for (ListControl list : kAllLists) {
        if (list == ListControl::超级列表框6) {
            continue;  // its right click opens the video page
        }
        QTreeWidget* widget = window.List(list);
        widget->setContextMenuPolicy(Qt::ActionsContextMenu);
        widget->addAction(actions.saveRow);
    }

    actions.exportWorksCsv = MakeAction(&window, "导出为 CSV…", handlers.exportWorksCsv);
    window.超级列表框3->addAction(actions.exportWorksCsv);

    actions.saveNowPlaying = MakeAction(&window, "保存到本地", handlers.saveNowPlaying);
    window.播放器1->AddContextAction(actions.saveNowPlaying);
    return actions;
}

SaveFolders DesktopSaveFolders() {
    return {SaveFolder(QStandardPaths::MoviesLocation).toStdString(),
            SaveFolder(QStandardPaths::MusicLocation).toStdString()};
}

}  // namespace trelvano
