// QtUiHost: the UI operations carried out on the widgets of MainWindow.
#pragma once

#include <QPointer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/gui_thread_dispatcher.h"
#include "features/ui_host.h"

class QDialog;
class QEventLoop;

namespace trelvano {

class MainWindow;

// Made on the GUI thread after the QApplication. Operations called from a background thread run
// on the GUI thread; once the window is closing they answer empty results at once instead.
class QtUiHost final : public UiHost {
  public:
    QtUiHost();
    ~QtUiHost() override;
    QtUiHost(const QtUiHost&) = delete;
    QtUiHost& operator=(const QtUiHost&) = delete;

    MainWindow& Window() { return *window_; }

    int ListRowCount(ListControl list) override;
    int ListAppendRow(ListControl list) override;
    void ListSetCell(ListControl list, int row, int column, const Text& text) override;
    Text ListGetCell(ListControl list, int row, int column) override;
    void ListDeleteAllRows(ListControl list) override;
    void ListScrollIntoView(ListControl list, int row) override;
    int ListGetCurrentRow(ListControl list) override;
    // A row that does not exist leaves no row current.
    void ListSetCurrentRow(ListControl list, int row) override;
    void LabelSetCaption(LabelControl label, const Text& text) override;
    Text EditGetText(EditControl edit) override;
    void EditSetText(EditControl edit, const Text& text) override;
    int ComboGetSelection(ComboControl combo) override;
    void ComboSetSelection(ComboControl combo, int index) override;
    void TabSelectPage(TabControl tab, int page) override;
    void PlayerSetUrl(const Text& url) override;
    void ShowMessage(const Text& text) override;
    void OpenWithDefaultHandler(const Text& text) override;
    void WaitResponsive(int milliseconds) override;
    // Handles the window events already waiting when called on the GUI thread.
    void ProcessPendingEvents();
    void StartBackgroundThread(std::function<void()> routine) override;
    FileWriteResult WriteFileBytes(const Text& fileName, const ByteBuffer& bytes) override;
    Text ChooseSaveFileName(const Text& suggestedName) override;
    int RandomInt(int low, int high) override;
    // The routine runs once when the program ends.
    void RegisterExitHandler(std::function<void()> routine);
    // Returns 0 once the window has closed, the background routines have ended (or a grace
    // period for them has run out) and the exit routines have run.
    int RunMainWindow();
    bool IsClosing() override;

    // True when no background routine is still running. A program whose routine is stuck past
    // the grace period ends without waiting for it.
    bool BackgroundRoutinesEnded();

  private:
    void BeginClosing();
    bool WaitForBackgroundRoutines(std::chrono::milliseconds limit);
    void RunExitHandlers();
    void RunGui(std::function<void()> task);
    template <typename Result>
    Result CallGui(std::function<Result()> task, Result fallback);

    std::unique_ptr<MainWindow> window_;
    GuiThreadDispatcher dispatcher_;
    std::atomic<bool> closing_{false};

    // Loops and boxes of the GUI thread that closing must end; only the GUI thread touches them.
    QEventLoop* mainLoop_ = nullptr;
    std::vector<QEventLoop*> waitLoops_;
    std::vector<QPointer<QDialog>> openBoxes_;

    std::vector<std::function<void()>> exitHandlers_;
    bool exitHandlersRan_ = false;

    std::mutex routinesMutex_;
    std::condition_variable routineEnded_;
    int runningRoutines_ = 0;
    std::vector<std::thread> routines_;
};

}  // namespace trelvano
