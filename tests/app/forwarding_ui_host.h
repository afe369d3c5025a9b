// A UiHost that hands every call to another host and lets a test watch the runs' waits and the
// player: the same case then runs unchanged against the in-memory host and the window's host.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "features/ui/ui_host.h"

namespace trelvano::testing {

// Each override passes its arguments on to the wrapped host and returns its answer unchanged, so
// all state of the controls stays with that host. Two kinds of call leave a trace on the way: the
// two player setters add to `playerUrls`, and `StartTimer` adds to `waits` and may schedule
// `duringWait`. The records only grow, in call order, so a test can read them after a run or while
// one is under way. WaitResponsive and the background calls pass through unrecorded.
class ForwardingUiHost final : public UiHost {
  public:
    // Keeps a reference, not a copy: `inner` must outlive this object and whatever was started
    // through it.
    explicit ForwardingUiHost(UiHost& inner) : inner_(inner) {}

    // Called on the GUI thread as the nth wait (from 1) begins, as its own step of the loop.
    std::function<void(int wait)> duringWait;
    // The lengths asked for, in milliseconds; entry n - 1 belongs to the nth wait. A timer
    // cancelled later keeps its entry.
    std::vector<int> waits;
    // Filled by both setters, "" included; the start position given to PlayerSetUrlFrom is not
    // kept.
    std::vector<Text> playerUrls;

    int ListRowCount(ListControl list) override { return inner_.ListRowCount(list); }
    int ListAppendRow(ListControl list) override { return inner_.ListAppendRow(list); }
    void ListSetCell(ListControl list, int row, int column, const Text& text) override {
        inner_.ListSetCell(list, row, column, text);
    }
    bool ListAppendRows(ListControl list, std::vector<ListRow> rows,
                        const std::function<bool()>& stillWanted) override {
        return inner_.ListAppendRows(list, std::move(rows), stillWanted);
    }
    Text ListGetCell(ListControl list, int row, int column) override {
        return inner_.ListGetCell(list, row, column);
    }
    void ListDeleteAllRows(ListControl list) override { inner_.ListDeleteAllRows(list); }
    void ListScrollIntoView(ListControl list, int row) override {
        inner_.ListScrollIntoView(list, row);
    }
    int ListGetCurrentRow(ListControl list) override { return inner_.ListGetCurrentRow(list); }
    void ListSetCurrentRow(ListControl list, int row) override {
        inner_.ListSetCurrentRow(list, row);
    }
    void ListSetPlaceholder(ListControl list, const Text& text) override {
        inner_.ListSetPlaceholder(list, text);
    }
    void LabelSetCaption(LabelControl label, const Text& text) override {
        inner_.LabelSetCaption(label, text);
    }
    Text EditGetText(EditControl edit) override { return inner_.EditGetText(edit); }
    void EditSetText(EditControl edit, const Text& text) override {
        inner_.EditSetText(edit, text);
    }
    int ComboGetSelection(ComboControl combo) override { return inner_.ComboGetSelection(combo); }
    void ComboSetSelection(ComboControl combo, int index) override {
        inner_.ComboSetSelection(combo, index);
    }
    void TabSelectPage(TabControl tab, int page) override { inner_.TabSelectPage(tab, page); }
    void PlayerSetUrl(const Text& url) override {
        // Noted before the call goes on, so whatever the inner host sets off from here already
        // finds the URL in the record.
        playerUrls.push_back(url);
        inner_.PlayerSetUrl(url);
    }
    void PlayerSetUrlFrom(const Text& url, int startMs) override {
        playerUrls.push_back(url);
        inner_.PlayerSetUrlFrom(url, startMs);
    }
    int PlayerPositionMs() override { return inner_.PlayerPositionMs(); }
    void ShowOffer(const Text& question, const Text& goOnLabel, std::function<void()> goOn,
                   std::function<void()> drop) override {
        inner_.ShowOffer(question, goOnLabel, std::move(goOn), std::move(drop));
    }
    void ShowMessage(const Text& text) override { inner_.ShowMessage(text); }
    void OpenWithDefaultHandler(const Text& text) override { inner_.OpenWithDefaultHandler(text); }
    void WaitResponsive(int milliseconds) override { inner_.WaitResponsive(milliseconds); }
    void StartBackgroundThread(std::function<void()> routine) override {
        inner_.StartBackgroundThread(std::move(routine));
    }
    void RunInBackground(std::function<void()> work, std::function<void()> done) override {
        inner_.RunInBackground(std::move(work), std::move(done));
    }
    int StartTimer(int milliseconds, std::function<void()> fired) override {
        // Must come before the hook is scheduled: the size after this push is the number of this
        // wait, so the first one is 1.
        waits.push_back(milliseconds);
        if (duringWait) {
            // The zero timer goes straight to `inner_`; through this class's own StartTimer it
            // would count as a wait and schedule the hook again without end. The number is
            // captured now because `waits` may have grown by the time the step runs. The timer's
            // id is dropped, so cancelling the wait does not cancel the hook, and both this object
            // and `duringWait` must still be there when it fires.
            inner_.StartTimer(0,
                              [this, wait = static_cast<int>(waits.size())] { duringWait(wait); });
        }
        // The id is the inner host's own, which is why CancelTimer can pass it on without a
        // lookup.
        return inner_.StartTimer(milliseconds, std::move(fired));
    }
    void CancelTimer(int timer) override { inner_.CancelTimer(timer); }
    FileWriteResult WriteFileBytes(const Text& fileName, const ByteBuffer& bytes) override {
        return inner_.WriteFileBytes(fileName, bytes);
    }
    Text ChooseSaveFileName(const Text& suggestedName) override {
        return inner_.ChooseSaveFileName(suggestedName);
    }
    int RandomInt(int low, int high) override { return inner_.RandomInt(low, high); }
    bool IsClosing() override { return inner_.IsClosing(); }

  private:
    UiHost& inner_;
};

}  // namespace trelvano::testing
