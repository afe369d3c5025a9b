// QtUiHost: the UiHost the features see, made of the window, the program's lifetime, the
// operations on the widgets and the desktop's services.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "app/host/desktop_services.h"
#include "app/host/program_lifetime.h"
#include "app/host/widget_operations.h"
#include "features/ui/ui_host.h"

namespace trelvano {

// Gives the features one object to call and passes their operations on: those on controls go to
// widgets_, those on messages, threads and timers to lifetime_, and those on files, opening and
// random numbers to desktop_. The forwards add no check, lock or conversion of their own, so
// thread changes and range checks happen in the member called. Callbacks are taken by value and
// moved on, so the host keeps none of them. The window is owned here, while widgets_ holds only
// references, which makes the order of the members part of the design.
class MainWindow;

// Made on the GUI thread after the QApplication. Operations called from a background thread run
// on the GUI thread; once the window is closing they answer empty results at once instead.
class QtUiHost final : public UiHost {
  public:
    QtUiHost();
    // Defined out of line because MainWindow is only declared in this header: the unique_ptr needs
    // the complete type to delete the window.
    ~QtUiHost() override;
    // A copy would make no sense: the window has one owner, and a copied widgets_ would still
    // refer to the window of the first host.
    QtUiHost(const QtUiHost&) = delete;
    QtUiHost& operator=(const QtUiHost&) = delete;

    // Lends the window without giving up ownership; the reference must not be kept beyond the
    // host's life.
    MainWindow& Window() { return *window_; }
    ProgramLifetime& Lifetime() { return lifetime_; }

    int ListRowCount(ListControl list) override { return widgets_.ListRowCount(list); }
    int ListAppendRow(ListControl list) override { return widgets_.ListAppendRow(list); }
    void ListSetCell(ListControl list, int row, int column, const Text& text) override {
        widgets_.ListSetCell(list, row, column, text);
    }
    // `rows` is taken by value but read by const reference below, and its texts are converted
    // before the call is dispatched.
    bool ListAppendRows(ListControl list, std::vector<ListRow> rows,
                        const std::function<bool()>& stillWanted) override {
        return widgets_.ListAppendRows(list, rows, stillWanted);
    }
    Text ListGetCell(ListControl list, int row, int column) override {
        return widgets_.ListGetCell(list, row, column);
    }
    void ListDeleteAllRows(ListControl list) override { widgets_.ListDeleteAllRows(list); }
    void ListScrollIntoView(ListControl list, int row) override {
        widgets_.ListScrollIntoView(list, row);
    }
    int ListGetCurrentRow(ListControl list) override { return widgets_.ListGetCurrentRow(list); }
    void ListSetCurrentRow(ListControl list, int row) override {
        widgets_.ListSetCurrentRow(list, row);
    }
    void ListSetPlaceholder(ListControl list, const Text& text) override {
        widgets_.ListSetPlaceholder(list, text);
    }
    void LabelSetCaption(LabelControl label, const Text& text) override {
        widgets_.LabelSetCaption(label, text);
    }
    Text EditGetText(EditControl edit) override { return widgets_.EditGetText(edit); }
    void EditSetText(EditControl edit, const Text& text) override {
        widgets_.EditSetText(edit, text);
    }
    int ComboGetSelection(ComboControl combo) override { return widgets_.ComboGetSelection(combo); }
    void ComboSetSelection(ComboControl combo, int index) override {
        widgets_.ComboSetSelection(combo, index);
    }
    void TabSelectPage(TabControl tab, int page) override { widgets_.TabSelectPage(tab, page); }
    void PlayerSetUrl(const Text& url) override { widgets_.PlayerSetUrl(url); }
    void PlayerSetUrlFrom(const Text& url, int startMs) override {
        widgets_.PlayerSetUrlFrom(url, startMs);
    }
    // The one UiHost operation here that is not a plain inline forward. The answer of widgets_
    // alone is ambiguous, since it gives 0 both for a player at its start and for a closed
    // dispatcher.
    int PlayerPositionMs() override;
    void ShowOffer(const Text& question, const Text& goOnLabel, std::function<void()> goOn,
                   std::function<void()> drop) override {
        widgets_.ShowOffer(question, goOnLabel, std::move(goOn), std::move(drop));
    }

    void ShowMessage(const Text& text) override { lifetime_.ShowMessage(text); }
    Text ChooseSaveFileName(const Text& suggestedName) override {
        return lifetime_.ChooseSaveFileName(suggestedName);
    }
    void WaitResponsive(int milliseconds) override { lifetime_.WaitResponsive(milliseconds); }
    void StartBackgroundThread(std::function<void()> routine) override {
        lifetime_.StartBackgroundThread(std::move(routine));
    }
    void RunInBackground(std::function<void()> work, std::function<void()> done) override {
        lifetime_.RunInBackground(std::move(work), std::move(done));
    }
    int StartTimer(int milliseconds, std::function<void()> fired) override {
        return lifetime_.StartTimer(milliseconds, std::move(fired));
    }
    void CancelTimer(int timer) override { lifetime_.CancelTimer(timer); }
    bool IsClosing() override { return lifetime_.IsClosing(); }

    void OpenWithDefaultHandler(const Text& text) override {
        desktop_.OpenWithDefaultHandler(text);
    }
    FileWriteResult WriteFileBytes(const Text& fileName, const ByteBuffer& bytes) override {
        return desktop_.WriteFileBytes(fileName, bytes);
    }
    int RandomInt(int low, int high) override { return desktop_.RandomInt(low, high); }

    // The program's own lifetime, which the features never call.
    void ProcessPendingEvents() { lifetime_.ProcessPendingEvents(); }
    void RegisterExitHandler(std::function<void()> routine) {
        lifetime_.RegisterExitHandler(std::move(routine));
    }
    int RunMainWindow() { return lifetime_.RunMainWindow(); }
    bool BackgroundRoutinesEnded() { return lifetime_.BackgroundRoutinesEnded(); }

  private:
    // Members are built in this order and destroyed in reverse. The window comes first, so it
    // exists before widgets_ can refer to it and goes only after the three members below it.
    std::unique_ptr<MainWindow> window_;
    ProgramLifetime lifetime_;
    // Holds references to a window and a dispatcher, not the objects themselves, so both must be
    // alive for as long as an operation can still run.
    WidgetOperations widgets_;
    DesktopServices desktop_;
    // Atomic so that one thread can store the position while another reads it without a lock. It
    // reads 0 until something is stored.
    std::atomic<int> positionAtClose_{0};
};

}  // namespace trelvano
