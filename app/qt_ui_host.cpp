// The UI operations on the widgets, the waits, the background routines and the program's end.
#include "app/qt_ui_host.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/main_window.h"
#include "app/media_player_widget.h"
#include "app/qt_text.h"

namespace trelvano {

namespace {

// How long the end of the program waits for a background routine that has been told to stop.
constexpr std::chrono::milliseconds kRoutineGracePeriod{1500};
// A background thread sleeps in slices this long, so that closing ends its wait promptly.
constexpr std::chrono::milliseconds kBackgroundWaitSlice{20};

// Gives null for a row outside 0 to count - 1, which the callers take as nothing to do: with three
// rows, 2 is the last one found, while 3 and -1 both give null.
QTreeWidgetItem* RowItem(QTreeWidget* list, int row) {
    if (row < 0 || row >= list->topLevelItemCount()) {
        return nullptr;
    }
    return list->topLevelItem(row);
}

}  // namespace

QtUiHost::QtUiHost() : window_(std::make_unique<MainWindow>()) {
    // The host decides when the program ends; a window closing on its own must not quit loops
    // behind its back.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The window is also the connection's context, so the lambda holding `this` goes with the
    // window.
    QObject::connect(window_.get(), &MainWindow::closing, window_.get(),
                     [this] { BeginClosing(); });
}

// Also covers a host whose main window never ran, and routines that outlasted the grace period in
// RunMainWindow. The joins here have no time limit, since destroying a std::thread that is still
// joinable would terminate the process.
QtUiHost::~QtUiHost() {
    BeginClosing();
    std::vector<std::thread> routines;
    {
        // The threads are taken out under the lock but joined after it: a routine that ends needs
        // this mutex to lower the count, so joining with the lock held would deadlock.
        std::lock_guard lock(routinesMutex_);
        routines.swap(routines_);
    }
    for (std::thread& routine : routines) {
        routine.join();
    }
    RunExitHandlers();
}

void QtUiHost::RunGui(std::function<void()> task) {
    dispatcher_.Run(std::move(task));
}

// Callers name Result themselves, because it cannot be deduced from a lambda passed as a
// std::function. Their fallbacks are the same answers an empty control gives: 0 rows, row -1 or an
// empty text.
template <typename Result>
Result QtUiHost::CallGui(std::function<Result()> task, Result fallback) {
    return dispatcher_.Call<Result>(std::move(task), std::move(fallback));
}

int QtUiHost::ListRowCount(ListControl list) {
    return CallGui<int>([this, list] { return window_->List(list)->topLevelItemCount(); }, 0);
}

int QtUiHost::ListAppendRow(ListControl list) {
    return CallGui<int>(
        [this, list] {
            QTreeWidget* widget = window_->List(list);
            widget->addTopLevelItem(new QTreeWidgetItem);
            // Adding and counting happen in one task, so the index belongs to the row just added:
            // the first row of an empty list gives 0.
            return widget->topLevelItemCount() - 1;
        },
        -1);
}

void QtUiHost::ListSetCell(ListControl list, int row, int column, const Text& text) {
    // The text is converted before the task is handed over and captured by value, so the task does
    // not hold the caller's reference.
    RunGui([this, list, row, column, value = ToQString(text)] {
        QTreeWidget* widget = window_->List(list);
        if (QTreeWidgetItem* item = RowItem(widget, row);
            item != nullptr && column >= 0 && column < widget->columnCount()) {
            item->setText(column, value);
        }
    });
}

Text QtUiHost::ListGetCell(ListControl list, int row, int column) {
    return CallGui<Text>(
        [this, list, row, column] {
            QTreeWidget* widget = window_->List(list);
            QTreeWidgetItem* item = RowItem(widget, row);
            // A cell outside the list reads as empty, just like a cell without text; the caller
            // cannot tell the two apart.
            if (item == nullptr || column < 0 || column >= widget->columnCount()) {
                return Text();
            }
            return ToText(item->text(column));
        },
        Text());
}

void QtUiHost::ListDeleteAllRows(ListControl list) {
    RunGui([this, list] { window_->List(list)->clear(); });
}

void QtUiHost::ListScrollIntoView(ListControl list, int row) {
    RunGui([this, list, row] {
        QTreeWidget* widget = window_->List(list);
        if (QTreeWidgetItem* item = RowItem(widget, row); item != nullptr) {
            widget->scrollToItem(item);
        }
    });
}

int QtUiHost::ListGetCurrentRow(ListControl list) {
    return CallGui<int>(
        [this, list] {
            QTreeWidget* widget = window_->List(list);
            // The answer comes from the selection, not from Qt's current item, which can exist
            // without being selected; with nothing selected it is -1.
            const QList<QTreeWidgetItem*> selected = widget->selectedItems();
            return selected.isEmpty() ? -1 : widget->indexOfTopLevelItem(selected.first());
        },
        -1);
}

void QtUiHost::ListSetCurrentRow(ListControl list, int row) {
    RunGui([this, list, row] {
        QTreeWidget* widget = window_->List(list);
        if (QTreeWidgetItem* item = RowItem(widget, row); item != nullptr) {
            widget->setCurrentItem(item);
        } else {
            // A row that does not exist, such as -1, means no row. Qt keeps selection and current
            // item apart, so both are cleared; ListGetCurrentRow reads the selection and then
            // answers -1.
            widget->clearSelection();
            widget->setCurrentItem(nullptr);
        }
    });
}

void QtUiHost::LabelSetCaption(LabelControl label, const Text& text) {
    RunGui([this, label, value = ToQString(text)] { window_->Label(label)->setText(value); });
}

Text QtUiHost::EditGetText(EditControl edit) {
    return CallGui<Text>(
        [this, edit] {
            if (edit == EditControl::编辑框1) {
                return ToText(window_->编辑框1->text());
            }
            // The multi-line box answers its lines separated by CR LF, as the features split them.
            return ToText(
                window_->编辑框2->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n")));
        },
        Text());
}

void QtUiHost::EditSetText(EditControl edit, const Text& text) {
    RunGui([this, edit, value = ToQString(text)] {
        if (edit == EditControl::编辑框1) {
            window_->编辑框1->setText(value);
        } else {
            // Undoes the CR LF that EditGetText produces: "a\r\nb" goes in as "a\nb" and is read
            // back as "a\r\nb". The copy is needed because remove() changes the string and the
            // captured value is const here.
            window_->编辑框2->setPlainText(QString(value).remove(QLatin1Char('\r')));
        }
    });
}

int QtUiHost::ComboGetSelection(ComboControl) {
    return CallGui<int>([this] { return window_->组合框1->currentIndex(); }, -1);
}

void QtUiHost::ComboSetSelection(ComboControl, int index) {
    RunGui([this, index] {
        QComboBox* combo = window_->组合框1;
        // An index out of range deselects instead of being ignored: with three entries, 2 picks
        // the last and 3 leaves none selected.
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    });
}

void QtUiHost::TabSelectPage(TabControl, int page) {
    RunGui([this, page] {
        // Unlike the combo box, a page out of range changes nothing.
        if (page >= 0 && page < window_->选择夹1->count()) {
            window_->选择夹1->setCurrentIndex(page);
        }
    });
}

void QtUiHost::PlayerSetUrl(const Text& url) {
    RunGui([this, value = ToQString(url)] { window_->播放器1->SetUrl(value); });
}

void QtUiHost::ShowMessage(const Text& text) {
    RunGui([this, value = ToQString(text)] {
        // BeginClosing goes through the open boxes only once, so a box opened after that would
        // have nobody to dismiss it.
        if (closing_) {
            return;
        }
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), value,
                        QMessageBox::Ok, window_.get());
        // Registered before exec(), whose nested loop is where BeginClosing may run and reject the
        // box.
        openBoxes_.emplace_back(&box);
        box.exec();
        // Removed by identity and before the box leaves the stack; another box may have been added
        // while this one's loop ran.
        std::erase_if(openBoxes_, [&box](const QPointer<QDialog>& open) {
            return open.isNull() || open.data() == &box;
        });
    });
}

void QtUiHost::OpenWithDefaultHandler(const Text& text) {
    RunGui([value = ToQString(text)] {
        const QString target = value.trimmed();
        if (target.isEmpty()) {
            return;  // a shell open of nothing opens nothing
        }
        // Like a shell open: an existing file opens as a file, anything else as a link.
        QDesktopServices::openUrl(
            QUrl::fromUserInput(target, QDir::currentPath(), QUrl::AssumeLocalFile));
    });
}

// Waits without freezing the window: the GUI thread runs a nested event loop, other threads sleep
// in slices. Both end early on closing, and a wait of zero or less returns at once without
// handling events.
void QtUiHost::WaitResponsive(int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    if (!dispatcher_.OnGuiThread()) {
        while (!closing_ && Clock::now() < deadline) {
            // The last slice is cut to what is left: a wait of 50 ms sleeps about 20, 20 and 10.
            std::this_thread::sleep_for(
                std::min<Clock::duration>(kBackgroundWaitSlice, deadline - Clock::now()));
        }
        return;
    }
    // A precise timer may still fire a little early, so the loop runs again for what is left.
    while (!closing_) {
        // Rounded up, because 0.4 ms left would otherwise count as 0 and end the wait before its
        // deadline.
        const auto remaining =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) {
            return;
        }
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(remaining);
        // Listed so that BeginClosing can quit it. Waits can nest, hence a list; the entry is a
        // plain pointer to a local and must be gone before this pass ends.
        waitLoops_.push_back(&loop);
        loop.exec();
        std::erase(waitLoops_, &loop);
    }
}

void QtUiHost::ProcessPendingEvents() {
    if (dispatcher_.OnGuiThread()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void QtUiHost::StartBackgroundThread(std::function<void()> routine) {
    if (closing_) {
        return;
    }
    std::lock_guard lock(routinesMutex_);
    // Counted before the thread exists, so a waiter never sees zero while a routine is about to
    // start. The lock is held until the thread is stored, and a routine that ends at once waits
    // for it before lowering the count.
    ++runningRoutines_;
    routines_.emplace_back([this, routine = std::move(routine)] {
        routine();
        {
            std::lock_guard ended(routinesMutex_);
            --runningRoutines_;
        }
        routineEnded_.notify_all();
    });
}

FileWriteResult QtUiHost::WriteFileBytes(const Text& fileName, const ByteBuffer& bytes) {
    // Written to a temporary file beside the target and renamed over it: a failed write never
    // leaves a truncated or half-replaced file behind.
    QSaveFile file(ToQString(fileName));
    // Compared with the count written, so a partial write fails like an error does.
    const auto size = static_cast<qint64>(bytes.size());
    // Unbuffered, so a write that breaks off is seen here and not lost in a later flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), size) != size || !file.commit()) {
        // Taken before cancelWriting(), so that the reason reported is that of the step that
        // failed.
        const QString reason = file.errorString();
        file.cancelWriting();
        return {false, ToText(reason)};
    }
    return {true, {}};
}

Text QtUiHost::ChooseSaveFileName(const Text& suggestedName) {
    return CallGui<Text>(
        [this, name = ToQString(suggestedName)] {
            if (closing_) {
                return Text();
            }
            const QString documents =
                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            QFileDialog dialog(window_.get(), QStringLiteral("另存为"),
                               QDir(documents).filePath(name));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            // A name typed without a suffix gets that of the suggestion: with "list.txt"
            // suggested, "a" becomes "a.txt".
            dialog.setDefaultSuffix(QFileInfo(name).suffix());
            openBoxes_.emplace_back(&dialog);
            // A choice accepted while the program is closing counts as cancelled, and the caller
            // gets an empty text.
            const bool accepted = dialog.exec() == QDialog::Accepted && !closing_;
            std::erase_if(openBoxes_, [&dialog](const QPointer<QDialog>& open) {
                return open.isNull() || open.data() == &dialog;
            });
            const QStringList chosen = dialog.selectedFiles();
            return accepted && !chosen.isEmpty() ? ToText(chosen.first()) : Text();
        },
        Text());
}

int QtUiHost::RandomInt(int low, int high) {
    if (low > high) {
        std::swap(low, high);
    }
    // bounded() leaves out its upper end, so 1 to 3 is asked for as 1 to 4. The sum is made in 64
    // bits because high + 1 would overflow an int at its largest value.
    return static_cast<int>(
        QRandomGenerator::global()->bounded(static_cast<qint64>(low), qint64{high} + 1));
}

void QtUiHost::RegisterExitHandler(std::function<void()> routine) {
    exitHandlers_.push_back(std::move(routine));
}

int QtUiHost::RunMainWindow() {
    if (!closing_) {
        window_->show();
        emit window_->created();
    }
    // The created handler may already have closed the window.
    if (!closing_) {
        QEventLoop loop;
        // Published only while the loop runs, so that BeginClosing can quit it and never meets a
        // dangling pointer.
        mainLoop_ = &loop;
        loop.exec();
        mainLoop_ = nullptr;
    }
    // Does nothing when closing is what ended the loop; it matters when the loop ended some other
    // way.
    BeginClosing();
    window_->hide();
    // The result is not needed: a routine still running after the limit stays in routines_, and
    // the destructor joins it.
    WaitForBackgroundRoutines(kRoutineGracePeriod);
    RunExitHandlers();
    return 0;
}

bool QtUiHost::IsClosing() {
    return closing_;
}

bool QtUiHost::BackgroundRoutinesEnded() {
    std::lock_guard lock(routinesMutex_);
    // The count is asked, not routines_, which keeps finished threads until they are joined.
    return runningRoutines_ == 0;
}

// The exchange lets just the first call through, so the window's signal, RunMainWindow and the
// destructor may each call it.
void QtUiHost::BeginClosing() {
    if (closing_.exchange(true)) {
        return;
    }
    // Background routines blocked on the GUI thread are released first, so that nothing on the
    // GUI thread ever waits for a routine that waits for it.
    dispatcher_.Close();
    for (const QPointer<QDialog>& box : openBoxes_) {
        if (!box.isNull()) {
            // Rejecting only makes the box's exec() return later, once control is back there; its
            // entry is erased then, not during this loop.
            box->reject();
        }
    }
    for (QEventLoop* loop : waitLoops_) {
        loop->quit();
    }
    if (mainLoop_ != nullptr) {
        mainLoop_->quit();
    }
    window_->播放器1->SetUrl(QString());
}

bool QtUiHost::WaitForBackgroundRoutines(std::chrono::milliseconds limit) {
    std::unique_lock lock(routinesMutex_);
    // The wait gives up the mutex, so routines can lower the count meanwhile. The condition is
    // tested first, so with no routine running it returns at once.
    if (!routineEnded_.wait_for(lock, limit, [this] { return runningRoutines_ == 0; })) {
        return false;
    }
    std::vector<std::thread> routines;
    routines.swap(routines_);
    // Unlocked before joining, as in the destructor. The count is zero by now, so the threads have
    // at most their notification left to do and the joins are short.
    lock.unlock();
    for (std::thread& routine : routines) {
        routine.join();
    }
    return true;
}

void QtUiHost::RunExitHandlers() {
    if (exitHandlersRan_) {
        return;
    }
    // Set before the handlers run, so a handler that leads back here does not start them again.
    // They run in the order they were registered.
    exitHandlersRan_ = true;
    for (const std::function<void()>& handler : exitHandlers_) {
        handler();
    }
}

}  // namespace trelvano
