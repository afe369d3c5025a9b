// A UiHost without a display: controls are plain data, and every effect is recorded for tests.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "features/ui_host.h"

namespace trelvano::testing {

class InMemoryUiHost : public UiHost {
  public:
    using Rows = std::vector<std::vector<Text>>;

    // --- what tests arrange ---
    // Called inside WaitResponsive with the requested time, so a test can act "during" a wait.
    std::function<void(int milliseconds)> onWait;
    // Values RandomInt answers, in order; when empty it answers `low`.
    std::deque<int> randomAnswers;
    // When set, WriteFileBytes fails with this reason.
    std::string failWritesWith;
    // What ChooseSaveFileName answers ("" is a cancelled dialog).
    Text saveFileAnswer;
    bool closing = false;

    // --- what tests read ---
    std::map<ListControl, Rows> lists;
    std::map<ListControl, int> currentRows;
    std::map<LabelControl, Text> labels;
    std::map<EditControl, Text> edits;
    int comboSelection = -1;
    std::vector<int> shownPages;
    std::vector<Text> playerUrls;
    std::vector<Text> messages;
    std::vector<Text> openedLinks;
    std::vector<int> waits;
    std::vector<std::pair<int, int>> randomCalls;
    std::map<Text, ByteBuffer> writtenFiles;
    std::vector<Text> offeredSaveNames;
    std::vector<ListControl> scrolledLists;
    std::vector<int> scrolledRows;

    int ListRowCount(ListControl list) override { return static_cast<int>(lists[list].size()); }
    int ListAppendRow(ListControl list) override {
        lists[list].emplace_back();
        return static_cast<int>(lists[list].size()) - 1;
    }
    void ListSetCell(ListControl list, int row, int column, const Text& text) override {
        Rows& rows = lists[list];
        if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0) {
            return;
        }
        auto& cells = rows[static_cast<std::size_t>(row)];
        if (cells.size() <= static_cast<std::size_t>(column)) {
            cells.resize(static_cast<std::size_t>(column) + 1);
        }
        cells[static_cast<std::size_t>(column)] = text;
    }
    Text ListGetCell(ListControl list, int row, int column) override {
        const Rows& rows = lists[list];
        if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0) {
            return "";
        }
        const auto& cells = rows[static_cast<std::size_t>(row)];
        return static_cast<std::size_t>(column) < cells.size()
                   ? cells[static_cast<std::size_t>(column)]
                   : Text();
    }
    void ListDeleteAllRows(ListControl list) override {
        lists[list].clear();
        currentRows[list] = -1;
    }
    void ListScrollIntoView(ListControl list, int row) override {
        scrolledLists.push_back(list);
        scrolledRows.push_back(row);
    }
    int ListGetCurrentRow(ListControl list) override {
        auto it = currentRows.find(list);
        return it == currentRows.end() ? -1 : it->second;
    }
    void ListSetCurrentRow(ListControl list, int row) override { currentRows[list] = row; }

    void LabelSetCaption(LabelControl label, const Text& text) override { labels[label] = text; }
    Text EditGetText(EditControl edit) override { return edits[edit]; }
    void EditSetText(EditControl edit, const Text& text) override { edits[edit] = text; }
    int ComboGetSelection(ComboControl) override { return comboSelection; }
    void ComboSetSelection(ComboControl, int index) override { comboSelection = index; }
    void TabSelectPage(TabControl, int page) override { shownPages.push_back(page); }

    void PlayerSetUrl(const Text& url) override { playerUrls.push_back(url); }
    void ShowMessage(const Text& text) override { messages.push_back(text); }
    void OpenWithDefaultHandler(const Text& text) override { openedLinks.push_back(text); }
    void WaitResponsive(int milliseconds) override {
        waits.push_back(milliseconds);
        if (onWait) {
            onWait(milliseconds);
        }
    }
    // Runs the routine at once: tests see its effects when the call returns.
    void StartBackgroundThread(std::function<void()> routine) override { routine(); }
    FileWriteResult WriteFileBytes(const Text& fileName, const ByteBuffer& bytes) override {
        if (!failWritesWith.empty()) {
            return {false, failWritesWith};
        }
        writtenFiles[fileName] = bytes;
        return {true, ""};
    }
    Text ChooseSaveFileName(const Text& suggestedName) override {
        offeredSaveNames.push_back(suggestedName);
        return saveFileAnswer;
    }
    int RandomInt(int low, int high) override {
        randomCalls.emplace_back(low, high);
        if (randomAnswers.empty()) {
            return low;
        }
        const int answer = randomAnswers.front();
        randomAnswers.pop_front();
        return answer;
    }
    bool IsClosing() override { return closing; }
};

}  // namespace trelvano::testing
