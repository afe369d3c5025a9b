// The saves under way, in a window of their own that never blocks the main window: a line per
// save with its bytes, speed and a cancel button. It hears the saving thread safely.
#pragma once

#include <QDialog>
#include <functional>
#include <map>

#include "app/saving/transfer_figures.h"
#include "features/media_saver.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace trelvano {

class SaveProgressDialog final : public QDialog, public MediaSaveObserver {
  public:
    // `cancel` stops a save; `showMessage` tells the user why one failed (GBK text).
    SaveProgressDialog(QWidget* parent, std::function<void(int job)> cancel,
                       std::function<void(const Text& message)> showMessage);

    // From any thread; the dialog changes on its own thread.
    void OnQueued(int job, const Text& title) override;
    void OnStarted(int job) override;
    void OnProgress(int job, std::uint64_t received, std::optional<std::uint64_t> total) override;
    void OnFinished(int job, const SaveOutcome& outcome) override;

    // The line of a save, for the window's tests; nullptr for a job never queued.
    QProgressBar* Bar(int job) const;
    QLabel* Figures(int job) const;
    QPushButton* CancelButton(int job) const;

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

    std::function<void(int)> cancel_;
    std::function<void(const Text&)> showMessage_;
    QVBoxLayout* lines_;
    std::map<int, Line> jobs_;
};

}  // namespace trelvano
