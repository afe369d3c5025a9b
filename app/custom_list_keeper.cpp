// Keeping the custom list: its rows as texts, to the store's file and back.
#include "app/custom_list_keeper.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QTreeWidget>
#include <cstdio>
#include <system_error>
#include <utility>

#include "app/window/main_window.h"
#include "features/ui/window_roles.h"

namespace trelvano {

namespace {

// Keeps the rows of a list widget and a file in step across two threads. The constructor queues a
// read on the worker's thread, whose rows come back to the GUI thread as a queued call to Restore.
// After that the model's signals go through ListChanged and a single-shot timer to WriteNow, which
// copies the cells as UTF-8 and queues the write. The worker takes its calls in the order they
// were queued, so the read and the writes do not overlap.
constexpr int kWriteDelayMs = 200;

std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CustomListKeeper::CustomListKeeper(MainWindow& window, std::string stateFolder)
    : window_(window), store_(std::move(stateFolder)), worker_(new QObject) {
    // The worker has no parent, since Qt does not move an object with a parent to another thread.
    // Its deletion therefore hangs on the thread's finished signal.
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();

    writeSoon_.setSingleShot(true);
    writeSoon_.setInterval(kWriteDelayMs);
    connect(&writeSoon_, &QTimer::timeout, this, &CustomListKeeper::WriteNow);
    QAbstractItemModel* model = window_.List(kCustomList)->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &CustomListKeeper::ListChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &CustomListKeeper::ListChanged);
    connect(model, &QAbstractItemModel::dataChanged, this, &CustomListKeeper::ListChanged);
    connect(model, &QAbstractItemModel::modelReset, this, &CustomListKeeper::ListChanged);
    // A sort adds and removes nothing, but the order of the rows is kept too.
    connect(model, &QAbstractItemModel::layoutChanged, this, &CustomListKeeper::ListChanged);

    // The list's own way to be emptied; Refresh empties it too, as it empties every list.
    QTreeWidget* list = window_.List(kCustomList);
    auto* clear = new QAction(QString::fromUtf8("清空自定义榜单"), list);
    connect(clear, &QAction::triggered, list, &QTreeWidget::clear);
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
    list->addAction(clear);

    QMetaObject::invokeMethod(worker_, [this, store = store_] {
        std::vector<CustomListRow> rows = store.Read();
        QMetaObject::invokeMethod(
            this, [this, rows = std::move(rows)] { Restore(rows); }, Qt::QueuedConnection);
    });
}

CustomListKeeper::~CustomListKeeper() {
    Finish();
}

void CustomListKeeper::Restore(const std::vector<CustomListRow>& rows) {
    QTreeWidget* list = window_.List(kCustomList);
    QList<QTreeWidgetItem*> items;
    for (const CustomListRow& row : rows) {
        QStringList cells(CustomColumn::Count);
        cells[CustomColumn::Number] = FromUtf8(row.number);
        cells[CustomColumn::Title] = FromUtf8(row.title);
        cells[CustomColumn::Link] = FromUtf8(row.link);
        items.append(new QTreeWidgetItem(cells));
    }
    // Rows a batch add made while the file was read came later, so they stay after these.
    restoring_ = true;
    // The insertion emits rowsInserted before it returns. With restoring_ set, ListChanged ignores
    // it, so putting back the kept rows does not by itself cause a write.
    list->insertTopLevelItems(0, items);
    restoring_ = false;
    restored_ = true;
    if (changed_) {
        writeSoon_.start();
    }
}

void CustomListKeeper::ListChanged() {
    if (restoring_ || finished_) {
        return;
    }
    changed_ = true;
    // Until the kept rows are back, a write would lose them; the restore writes afterwards.
    if (restored_ && !writeSoon_.isActive()) {
        // A timer already running is not started again: changes at 0, 50 and 150 ms give one write
        // at about 200 ms, and steady changes cannot keep putting it off.
        writeSoon_.start();
    }
}

void CustomListKeeper::WriteNow() {
    writeSoon_.stop();
    if (!changed_ || !restored_) {
        return;
    }
    changed_ = false;
    // The cells are copied here because the widget belongs to the GUI thread; the worker gets only
    // plain strings.
    const QTreeWidget* list = window_.List(kCustomList);
    std::vector<CustomListRow> rows;
    rows.reserve(static_cast<std::size_t>(list->topLevelItemCount()));
    for (int at = 0; at < list->topLevelItemCount(); ++at) {
        const QTreeWidgetItem* item = list->topLevelItem(at);
        rows.push_back({Utf8(item->text(CustomColumn::Number)),
                        Utf8(item->text(CustomColumn::Title)),
                        Utf8(item->text(CustomColumn::Link))});
    }
    QMetaObject::invokeMethod(worker_, [store = store_, rows = std::move(rows)] {
        if (const int error = store.Write(rows); error != 0) {
            std::fprintf(stderr, "trelvano: the custom list could not be kept in %s: %s\n",
                         store.FilePath().c_str(), std::generic_category().message(error).c_str());
        }
    });
}

void CustomListKeeper::Finish() {
    if (finished_) {
        return;
    }
    WriteNow();
    // From here ListChanged ignores changes, as the worker goes with its thread.
    finished_ = true;
    // Queued after the last write, so the thread ends only once it is on disk.
    QMetaObject::invokeMethod(worker_, [thread = &thread_] { thread->quit(); });
    // Blocks the GUI thread until the queue is worked off; a QThread must not be destroyed while
    // it still runs.
    thread_.wait();
}

}  // namespace trelvano
