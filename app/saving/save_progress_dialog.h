// The saves under way, in a window of their own that never blocks the main window: a line per
// save with its bytes, speed and a cancel button, and for a whole list one line for the batch
// above the lines of its works in flight. It hears the saving threads safely.
#pragma once

#include <QDialog>
#include <functional>
#include <map>

#include "app/saving/transfer_figures.h"
#include "features/saving/media_saver.h"
#include "features/saving/save_batch.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace trelvano {

class SaveProgressDialog final : public QDialog,
                                 public MediaSaveObserver,
                                 public SaveBatchObserver {
  public:
    // `cancel` stops a save, `cancelBatch` the whole batch; `showMessage` tells the user why one
    // failed and how a batch ended (GBK text).
    SaveProgressDialog(QWidget* parent, std::function<void(int job)> cancel,
                       std::function<void()> cancelBatch,
                       std::function<void(const Text& message)> showMessage);

    // From any thread; the dialog changes on its own thread.
    void OnQueued(int job, const Text& title) override;
    void OnStarted(int job) override;
    void OnProgress(int job, std::uint64_t received, std::optional<std::uint64_t> total) override;
    void OnFinished(int job, const SaveOutcome& outcome) override;

    // From any thread, as the batch reports.
    void OnBatchStarted(int works, int skipped, const std::string& folder) override;
    void OnWorkStarted(int job, const Text& title) override;
    void OnWorkProgress(int job, std::uint64_t received,
                        std::optional<std::uint64_t> total) override;
    void OnWorkEnded(int job, const SaveOutcome& outcome) override;
    void OnBatchProgress(const BatchFigures& figures) override;
    void OnBatchFinished(const BatchReport& report) override;

    // Asks, in one line and without waiting for the answer, whether the batch an earlier run left
    // unfinished goes on; `goOn` or `drop` runs on the answer. On the dialog's thread.
    void OfferUnfinished(int works, std::function<void()> goOn, std::function<void()> drop);

    // The line of a save, for the window's tests; nullptr for a job never queued.
    QProgressBar* Bar(int job) const;
    QLabel* Figures(int job) const;
    QPushButton* CancelButton(int job) const;
    // The batch's line and the offer's line, for the window's tests.
    QLabel* BatchLineFigures() const { return batchFigures_; }
    QPushButton* BatchLineCancel() const { return batchCancel_; }
    QLabel* OfferQuestion() const { return offerQuestion_; }
    QPushButton* OfferGoOnButton() const { return offerGoOn_; }

  protected:
    // Closing the window forgets the saves that have ended.
    void hideEvent(QHideEvent* event) override;

  private:
    struct Line {
        Text title;
        QWidget* box = nullptr;
        bool ended = false;
        QProgressBar* bar = nullptr;
        QLabel* figures = nullptr;
        QPushButton* cancel = nullptr;
        RateMeter rate;
    };

    // Runs `change` on the dialog's thread, later; dropped if the dialog is gone by then.
    void Post(std::function<void()> change);
    void AddLine(int job, const Text& title);
    void ShowProgress(Line& line, std::uint64_t received, std::optional<std::uint64_t> total);
    void ShowOutcome(Line& line, const SaveOutcome& outcome);
    const Line* Find(int job) const;
    QWidget* MakeBatchLine();
    QWidget* MakeOfferLine();
    void ShowBatchFigures(const BatchFigures& figures);

    std::function<void(int)> cancel_;
    std::function<void()> cancelBatch_;
    std::function<void(const Text&)> showMessage_;
    QVBoxLayout* lines_;
    std::map<int, Line> jobs_;

    QWidget* batchLine_ = nullptr;
    QLabel* batchTitle_ = nullptr;
    QProgressBar* batchBar_ = nullptr;
    QLabel* batchFigures_ = nullptr;
    QPushButton* batchCancel_ = nullptr;
    RateMeter batchRate_;
    QWidget* offerLine_ = nullptr;
    QLabel* offerQuestion_ = nullptr;
    QPushButton* offerGoOn_ = nullptr;
    QPushButton* offerDrop_ = nullptr;
    std::function<void()> offerGoOnAction_;
    std::function<void()> offerDropAction_;
};

}  // namespace trelvano
