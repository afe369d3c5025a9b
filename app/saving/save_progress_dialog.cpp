// Lines of the saves: queued, connecting, bytes and speed, then saved, cancelled or failed; the
// batch's line with its count, bytes, speed and time left; the offer to go on with a batch.
#include "app/saving/save_progress_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "app/host/qt_text.h"

namespace trelvano {
namespace {

// Turns the reports of the saving threads into lines of widgets. Each report copies its arguments
// into a closure that Post queues, so the widgets and jobs_ are touched on the dialog's thread
// alone, while OfferUnfinished changes them directly and must be called there. Single saves and
// works of a batch share jobs_ and its line code, but a save's line stays until the window is
// hidden after its end, and a work's line goes as soon as the work ends. A disabled cancel button
// doubles as the mark that a line is being cancelled or is over, and later progress is then
// ignored.
constexpr int kBarSteps = 1000;

}  // namespace

SaveProgressDialog::SaveProgressDialog(QWidget* parent, std::function<void(int)> cancel,
                                       std::function<void()> cancelBatch,
                                       std::function<void(const Text&)> showMessage)
    : QDialog(parent, Qt::Tool),
      cancel_(std::move(cancel)),
      cancelBatch_(std::move(cancelBatch)),
      showMessage_(std::move(showMessage)),
      lines_(new QVBoxLayout) {
    setWindowTitle(QStringLiteral("保存到本地"));
    setModal(false);
    // Showing a new save must not take the keyboard from the main window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(440, 260);

    auto* content = new QWidget;
    // Stays the last item of the layout: lines go in just before it or at the very top.
    lines_->addStretch(1);
    // lines_ was made without a parent; from here the content widget owns it.
    content->setLayout(lines_);
    auto* scroll = new QScrollArea;
    // Lets the scroll area size the content, which starts empty and grows as lines are added.
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
}

void SaveProgressDialog::Post(std::function<void()> change) {
    // Queued even when called on the dialog's own thread, so a report never changes widgets in the
    // middle of another handler. Changes posted by one thread run in the order posted, so a job's
    // line is there before its progress looks for it.
    QMetaObject::invokeMethod(this, std::move(change), Qt::QueuedConnection);
}

void SaveProgressDialog::OnQueued(int job, const Text& title) {
    Post([this, job, title] { AddLine(job, title); });
}

void SaveProgressDialog::OnStarted(int job) {
    Post([this, job] {
        // A lookup with find, here and in the other handlers: jobs_[job] would make an empty line
        // with null widgets for a job whose line is already gone.
        if (auto it = jobs_.find(job); it != jobs_.end()) {
            it->second.figures->setText(QStringLiteral("正在连接…"));
        }
    });
}

void SaveProgressDialog::OnProgress(int job, std::uint64_t received,
                                    std::optional<std::uint64_t> total) {
    Post([this, job, received, total] {
        if (auto it = jobs_.find(job); it != jobs_.end()) {
            ShowProgress(it->second, received, total);
        }
    });
}

void SaveProgressDialog::OnFinished(int job, const SaveOutcome& outcome) {
    Post([this, job, outcome] {
        if (auto it = jobs_.find(job); it != jobs_.end()) {
            ShowOutcome(it->second, outcome);
        }
    });
}

void SaveProgressDialog::AddLine(int job, const Text& title) {
    Line line;
    line.title = title;
    // Has no parent yet; insertWidget below hands it to the content widget. Deleting the box later
    // takes its label, bar and button along and removes it from the layout.
    auto* box = new QWidget;
    line.box = box;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 4, 0, 4);
    auto* name = new QLabel(ToQString(title));
    // A title is shown letter for letter; by default QLabel would render one that looks like HTML
    // as rich text.
    name->setTextFormat(Qt::PlainText);
    line.bar = new QProgressBar;
    line.bar->setRange(0, kBarSteps);
    line.bar->setValue(0);
    line.bar->setTextVisible(false);
    line.figures = new QLabel(QStringLiteral("等待中"));
    line.figures->setTextFormat(Qt::PlainText);
    line.cancel = new QPushButton(QStringLiteral("取消"));
    grid->addWidget(name, 0, 0, 1, 2);
    grid->addWidget(line.bar, 1, 0);
    grid->addWidget(line.cancel, 1, 1);
    grid->addWidget(line.figures, 2, 0, 1, 2);
    // Captures the job's number, not the local `line`, which is gone by the time of a click.
    connect(line.cancel, &QPushButton::clicked, this, [this, job] {
        if (auto it = jobs_.find(job); it != jobs_.end()) {
            it->second.cancel->setEnabled(false);
            it->second.figures->setText(QStringLiteral("正在取消…"));
        }
        // Called after the line is marked. The outcome comes back through Post, so it replaces the
        // "cancelling" text and cannot be overwritten by it.
        cancel_(job);
    });
    // Above the stretch that keeps the lines at the top.
    lines_->insertWidget(lines_->count() - 1, box);
    jobs_[job] = std::move(line);
    show();
}

void SaveProgressDialog::ShowProgress(Line& line, std::uint64_t received,
                                      std::optional<std::uint64_t> total) {
    if (!line.cancel->isEnabled()) {
        return;  // cancelling: the figures say so until the save ends
    }
    // Sampled before the speed is read, so the figure includes this report.
    line.rate.Add(received, RateMeter::Clock::now());
    const QString speed = ByteCountText(static_cast<std::uint64_t>(line.rate.BytesPerSecond())) +
                          QStringLiteral("/s");
    // A total of zero is treated like an unknown one, which also keeps the division below from
    // dividing by zero.
    if (total && *total > 0) {
        // Set each time, because an earlier report without a length may have left the bar busy.
        line.bar->setRange(0, kBarSteps);
        // Scaled to thousandths because the bar counts in int, which large byte counts would not
        // fit: 512 of 2048 bytes gives 512 * 1000 / 2048 = 250.
        line.bar->setValue(static_cast<int>(received * kBarSteps / *total));
        line.figures->setText(QStringLiteral("%1 / %2    %3")
                                  .arg(ByteCountText(received), ByteCountText(*total), speed));
    } else {
        line.bar->setRange(0, 0);  // length unknown: a busy bar
        line.figures->setText(QStringLiteral("%1    %2").arg(ByteCountText(received), speed));
    }
}

void SaveProgressDialog::ShowOutcome(Line& line, const SaveOutcome& outcome) {
    // Allows hideEvent to remove the line; until then the outcome stays readable.
    line.ended = true;
    line.cancel->setEnabled(false);
    // Ends the busy state of a save whose length was unknown; with the range still 0 to 0 the bar
    // would go on moving.
    line.bar->setRange(0, kBarSteps);
    switch (outcome.result) {
        case SaveOutcome::Result::Saved:
            line.bar->setValue(kBarSteps);
            line.figures->setText(QStringLiteral("已保存：") +
                                  QString::fromStdString(outcome.path));
            break;
        case SaveOutcome::Result::Cancelled:
            line.bar->setValue(0);
            line.figures->setText(QStringLiteral("已取消"));
            break;
        case SaveOutcome::Result::Failed:
            line.bar->setValue(0);
            line.figures->setText(QStringLiteral("失败：") + ToQString(outcome.reason));
            showMessage_(SaveFailureMessage(line.title, outcome.reason));
            break;
    }
}

void SaveProgressDialog::hideEvent(QHideEvent* event) {
    // Removes ended lines only. A save still running keeps its line and goes on updating it while
    // hidden, so it is there when the window shows again.
    std::erase_if(jobs_, [](const auto& job) {
        if (job.second.ended) {
            delete job.second.box;
        }
        return job.second.ended;
    });
    QDialog::hideEvent(event);
}

void SaveProgressDialog::OnBatchStarted(int works, int skipped, const std::string& folder) {
    Post([this, works, skipped, folder] {
        // Made at the first batch and reused by later ones, which is why every figure is reset
        // below.
        if (batchLine_ == nullptr) {
            batchLine_ = MakeBatchLine();
        }
        // The new batch counts its bytes afresh, so samples of the one before must not enter its
        // speed.
        batchRate_ = RateMeter();
        batchTitle_->setText(QStringLiteral("保存全部到本地：%1 个作品，跳过 %2 个已有（%3）")
                                 .arg(works)
                                 .arg(skipped)
                                 .arg(QString::fromStdString(folder)));
        // At least 1, since a range of 0 to 0 would show a busy bar when there is nothing to save.
        batchBar_->setRange(0, std::max(works, 1));
        batchBar_->setValue(0);
        batchFigures_->setText(QStringLiteral("0 / %1 个").arg(works));
        // With no works there is nothing to cancel, and the disabled button also makes
        // ShowBatchFigures leave the line alone.
        batchCancel_->setEnabled(works > 0);
        show();
    });
}

void SaveProgressDialog::OnWorkStarted(int job, const Text& title) {
    Post([this, job, title] {
        // Must come first, as it makes the entry that jobs_[job] reaches. The button is then
        // hidden but not disabled, because ShowProgress stops updating a line whose button is
        // disabled.
        AddLine(job, title);
        // 取消 on the batch's line ends the whole batch; a work has none of its own.
        jobs_[job].cancel->hide();
        jobs_[job].figures->setText(QStringLiteral("正在连接…"));
    });
}

void SaveProgressDialog::OnWorkProgress(int job, std::uint64_t received,
                                        std::optional<std::uint64_t> total) {
    OnProgress(job, received, total);
}

void SaveProgressDialog::OnWorkEnded(int job, const SaveOutcome& /*outcome*/) {
    // The batch's report tells how each work ended; its line gives way to the next work.
    Post([this, job] {
        if (auto it = jobs_.find(job); it != jobs_.end()) {
            // Deleted before the erase, which drops the pointer to it.
            delete it->second.box;
            jobs_.erase(it);
        }
    });
}

void SaveProgressDialog::OnBatchProgress(const BatchFigures& figures) {
    Post([this, figures] { ShowBatchFigures(figures); });
}

void SaveProgressDialog::OnBatchFinished(const BatchReport& report) {
    Post([this, report] {
        const Text message = BatchReportMessage(report);
        if (batchLine_ != nullptr) {
            batchCancel_->setEnabled(false);
            // Only the first line of the report fits here; showMessage_ gets the whole text.
            batchFigures_->setText(ToQString(message).section(QLatin1Char('\n'), 0, 0));
        }
        // A batch the user cancelled ends without a message; the line above still tells the
        // result.
        if (!report.cancelled) {
            showMessage_(message);
        }
    });
}

void SaveProgressDialog::ShowBatchFigures(const BatchFigures& figures) {
    if (batchLine_ == nullptr || !batchCancel_->isEnabled()) {
        return;  // cancelling: the line says so until the batch ends
    }
    batchRate_.Add(figures.bytes, RateMeter::Clock::now());
    const double speed = batchRate_.BytesPerSecond();
    QString text =
        QStringLiteral("%1 / %2 个    %3    %4/s")
            .arg(figures.ended)
            .arg(figures.total)
            .arg(ByteCountText(figures.bytes), ByteCountText(static_cast<std::uint64_t>(speed)));
    // A time is shown only when the bytes left are known and data is flowing; a speed of 0 would
    // make the division meaningless. For example, 30,000,000 bytes left at 2,000,000 a second
    // gives 15 seconds, shown as "0:15".
    if (figures.bytesLeft && speed > 0.0) {
        const auto left =
            std::chrono::seconds(std::llround(static_cast<double>(*figures.bytesLeft) / speed));
        text += QStringLiteral("    还需 ") + TimeLeftText(left);
    }
    // Counts works ended, not bytes, to match the range OnBatchStarted set.
    batchBar_->setValue(figures.ended);
    batchFigures_->setText(text);
}

QWidget* SaveProgressDialog::MakeBatchLine() {
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 4, 0, 8);
    batchTitle_ = new QLabel;
    batchTitle_->setTextFormat(Qt::PlainText);
    batchTitle_->setWordWrap(true);
    batchBar_ = new QProgressBar;
    batchBar_->setTextVisible(false);
    batchFigures_ = new QLabel;
    batchFigures_->setTextFormat(Qt::PlainText);
    batchCancel_ = new QPushButton(QStringLiteral("取消"));
    grid->addWidget(batchTitle_, 0, 0, 1, 2);
    grid->addWidget(batchBar_, 1, 0);
    grid->addWidget(batchCancel_, 1, 1);
    grid->addWidget(batchFigures_, 2, 0, 1, 2);
    connect(batchCancel_, &QPushButton::clicked, this, [this] {
        // Disabling comes first and keeps ShowBatchFigures from writing over the text until
        // OnBatchFinished sets the final one.
        batchCancel_->setEnabled(false);
        batchFigures_->setText(QStringLiteral("正在取消…"));
        cancelBatch_();
    });
    // Above the lines of the works in flight.
    lines_->insertWidget(0, box);
    return box;
}

void SaveProgressDialog::OfferUnfinished(int works, std::function<void()> goOn,
                                         std::function<void()> drop) {
    // A newer offer replaces the actions of one not yet answered; the same line and buttons serve
    // both.
    offerGoOnAction_ = std::move(goOn);
    offerDropAction_ = std::move(drop);
    if (offerLine_ == nullptr) {
        offerLine_ = MakeOfferLine();
    }
    offerQuestion_->setText(ToQString(UnfinishedBatchQuestion(works)));
    offerLine_->show();
    show();
}

QWidget* SaveProgressDialog::MakeOfferLine() {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 4, 0, 8);
    offerQuestion_ = new QLabel;
    offerQuestion_->setTextFormat(Qt::PlainText);
    offerGoOn_ = new QPushButton(QStringLiteral("继续"));
    offerDrop_ = new QPushButton(QStringLiteral("不用了"));
    row->addWidget(offerQuestion_, 1);
    row->addWidget(offerGoOn_);
    row->addWidget(offerDrop_);
    // The answer is taken once; the line goes either way.
    auto answer = [this](std::function<void()>& chosen) {
        offerLine_->hide();
        // Moved out and both members cleared before the call, so an action that makes a new offer
        // does not have its fresh actions wiped afterwards.
        std::function<void()> run = std::move(chosen);
        offerGoOnAction_ = nullptr;
        offerDropAction_ = nullptr;
        if (run) {
            run();
        }
    };
    // The buttons are connected once; the members are read at the click, so they run the actions
    // of the latest offer.
    connect(offerGoOn_, &QPushButton::clicked, this, [this, answer] { answer(offerGoOnAction_); });
    connect(offerDrop_, &QPushButton::clicked, this, [this, answer] { answer(offerDropAction_); });
    lines_->insertWidget(0, box);
    return box;
}

// The pointer holds only while the job's line exists: hiding the window or the end of a work
// removes it.
const SaveProgressDialog::Line* SaveProgressDialog::Find(int job) const {
    const auto it = jobs_.find(job);
    return it == jobs_.end() ? nullptr : &it->second;
}

QProgressBar* SaveProgressDialog::Bar(int job) const {
    const Line* line = Find(job);
    return line != nullptr ? line->bar : nullptr;
}

QLabel* SaveProgressDialog::Figures(int job) const {
    const Line* line = Find(job);
    return line != nullptr ? line->figures : nullptr;
}

QPushButton* SaveProgressDialog::CancelButton(int job) const {
    const Line* line = Find(job);
    return line != nullptr ? line->cancel : nullptr;
}

}  // namespace trelvano
