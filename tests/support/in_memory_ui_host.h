// A UiHost without a display: controls are plain data, and every effect is recorded for tests.
// It answers as the window's host does (tests/app/host_likeness_test.cpp holds the two to one
// table of cases): rows and columns that do not exist read "" and take no writes, a current row
// that does not exist reads -1, the multi-line box answers its lines joined by CR LF.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "features/ui/ui_host.h"
#include "features/ui/window_roles.h"
#include "http/media_stream.h"

namespace trelvano::testing {

class InMemoryUiHost : public UiHost {
  public:
    using Rows = std::vector<std::vector<Text>>;

    // --- what tests arrange ---
    // Called with the requested time as a timer starts (a run's wait) or inside WaitResponsive,
    // so a test can act "during" a wait. For a timer it runs as the next event of the loop.
    std::function<void(int milliseconds)> onWait;
    // How long, in the loop's own time, background work takes before its completion comes back.
    int backgroundMilliseconds = 0;
    // Values RandomInt answers, in order; when empty it answers `low`.
    std::deque<int> randomAnswers;
    // When set, WriteFileBytes fails with this reason.
    std::string failWritesWith;
    // What ChooseSaveFileName answers ("" is a cancelled dialog).
    Text saveFileAnswer;
    bool closing = false;

    // Called as rows handed over in one step are about to land, before they are asked whether
    // they are still wanted: a test can run a handler "between" the load and the window.
    std::function<void(ListControl list)> beforeRowsLand;

    // --- what tests read ---
    std::map<ListControl, Rows> lists;
    std::map<ListControl, int> currentRows;
    // The line each list shows while empty; a list without one has no entry.
    std::map<ListControl, Text> placeholders;
    std::map<LabelControl, Text> labels;
    std::map<EditControl, Text> edits;
    // kPlayModeCombo has its first item selected from the start, as the window's box has.
    int comboSelection = 0;
    std::vector<int> shownPages;
    std::vector<Text> playerUrls;
    // The items handed over to start part-way in, with where they start (ms).
    std::vector<std::pair<Text, int>> playerStarts;
    // What PlayerPositionMs answers: as the window's player, where an item handed over starts
    // (0 when none of its mirrors can be played); a test moves it on as if the item played.
    int playerPositionMs = 0;
    // The offer line on show and not yet answered (one at most: a later offer takes the line
    // over, and the earlier one is never answered); and the questions answered.
    struct Offer {
        Text question;
        Text goOnLabel;
        std::function<void()> goOn;
        std::function<void()> drop;
    };
    std::vector<Offer> offers;
    std::vector<Text> answeredOffers;
    std::vector<Text> messages;
    std::vector<Text> openedLinks;
    // Every WaitResponsive and every timer started, with its time.
    std::vector<int> waits;
    // The loop's own clock (ms), which only RunUntilIdle moves on.
    long long now = 0;
    std::vector<std::pair<int, int>> randomCalls;
    std::map<Text, ByteBuffer> writtenFiles;
    std::vector<Text> offeredSaveNames;
    std::vector<ListControl> scrolledLists;
    std::vector<int> scrolledRows;

    int ListRowCount(ListControl list) override { return static_cast<int>(lists[list].size()); }
    int ListAppendRow(ListControl list) override {
        placeholders.erase(list);
        lists[list].emplace_back();
        return static_cast<int>(lists[list].size()) - 1;
    }
    void ListSetCell(ListControl list, int row, int column, const Text& text) override {
        Rows& rows = lists[list];
        if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0 ||
            column >= ColumnCount(list)) {
            return;
        }
        auto& cells = rows[static_cast<std::size_t>(row)];
        if (cells.size() <= static_cast<std::size_t>(column)) {
            cells.resize(static_cast<std::size_t>(column) + 1);
        }
        cells[static_cast<std::size_t>(column)] = text;
    }
    bool ListAppendRows(ListControl list, std::vector<ListRow> rows,
                        const std::function<bool()>& stillWanted) override {
        if (beforeRowsLand) {
            beforeRowsLand(list);
        }
        if (stillWanted && !stillWanted()) {
            return false;
        }
        if (!rows.empty()) {
            placeholders.erase(list);
        }
        const auto columns = static_cast<std::size_t>(ColumnCount(list));
        for (ListRow& row : rows) {
            if (row.size() > columns) {
                row.resize(columns);
            }
            lists[list].push_back(std::move(row));
        }
        return true;
    }
    Text ListGetCell(ListControl list, int row, int column) override {
        const Rows& rows = lists[list];
        if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0 ||
            column >= ColumnCount(list)) {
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
        placeholders.erase(list);
    }
    void ListScrollIntoView(ListControl list, int row) override {
        scrolledLists.push_back(list);
        scrolledRows.push_back(row);
    }
    int ListGetCurrentRow(ListControl list) override {
        auto it = currentRows.find(list);
        return it == currentRows.end() ? -1 : it->second;
    }
    // A row that does not exist leaves no row current.
    void ListSetCurrentRow(ListControl list, int row) override {
        currentRows[list] = row >= 0 && row < ListRowCount(list) ? row : -1;
    }
    void ListSetPlaceholder(ListControl list, const Text& text) override {
        if (text.empty()) {
            placeholders.erase(list);
        } else {
            placeholders[list] = text;
        }
    }

    void LabelSetCaption(LabelControl label, const Text& text) override { labels[label] = text; }
    // The multi-line box keeps lines, not line ends: a lone CR is dropped, and every line end
    // reads back as CR LF.
    Text EditGetText(EditControl edit) override {
        if (edit != EditControl::ShareLink) {
            return edits[edit];
        }
        Text lines;
        for (char c : edits[edit]) {
            if (c == '\n') {
                lines += "\r\n";
            } else if (c != '\r') {
                lines += c;
            }
        }
        return lines;
    }
    void EditSetText(EditControl edit, const Text& text) override { edits[edit] = text; }
    int ComboGetSelection(ComboControl) override { return comboSelection; }
    // An index that names no item leaves no item selected.
    void ComboSetSelection(ComboControl, int index) override {
        comboSelection = index >= 0 && index < kPlayModes ? index : -1;
    }
    // A page that does not exist leaves the shown page as it was.
    void TabSelectPage(TabControl, int page) override {
        if (page >= 0 && page <= TabPage::UserWorks) {
            shownPages.push_back(page);
        }
    }

    void PlayerSetUrl(const Text& url) override {
        playerUrls.push_back(url);
        playerPositionMs = 0;
    }
    void PlayerSetUrlFrom(const Text& url, int startMs) override {
        playerUrls.push_back(url);
        playerStarts.emplace_back(url, startMs);
        playerPositionMs = HasPlayableMirror(url) ? std::max(startMs, 0) : 0;
    }
    int PlayerPositionMs() override { return playerPositionMs; }
    void ShowOffer(const Text& question, const Text& goOnLabel, std::function<void()> goOn,
                   std::function<void()> drop) override {
        offers.clear();
        offers.push_back({question, goOnLabel, std::move(goOn), std::move(drop)});
    }
    // Answers the line on show, as its buttons do: once, and the line goes. Without a line it
    // does nothing, as nobody can press a button that is not there.
    void AnswerOffer(bool goOn) {
        if (offers.empty()) {
            return;
        }
        Offer offer = std::move(offers.back());
        answeredOffers.push_back(offer.question);
        offers.pop_back();
        (goOn ? offer.goOn : offer.drop)();
    }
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
    // The work runs at once; its completion is an event of the loop, dropped once closing.
    void RunInBackground(std::function<void()> work, std::function<void()> done) override {
        ++backgroundJobs;
        work();
        Schedule(backgroundMilliseconds, [this, done = std::move(done)] {
            if (!closing) {
                done();
            }
        });
    }
    int StartTimer(int milliseconds, std::function<void()> fired) override {
        waits.push_back(milliseconds);
        if (onWait) {
            Schedule(0, [this, milliseconds] { onWait(milliseconds); });
        }
        return Schedule(std::max(milliseconds, 0), std::move(fired));
    }
    void CancelTimer(int timer) override {
        std::erase_if(events_, [timer](const auto& entry) { return entry.first.second == timer; });
    }
    // Runs the loop's events in the order of their time, moving the clock on, until none is left
    // or `limit` events have run; answers how many ran.
    int RunUntilIdle(int limit = 1000000) {
        int ran = 0;
        while (!events_.empty() && ran < limit) {
            auto first = events_.begin();
            now = std::max(now, first->first.first);
            std::function<void()> event = std::move(first->second);
            events_.erase(first);
            event();
            ++ran;
        }
        return ran;
    }
    int PendingEvents() const { return static_cast<int>(events_.size()); }
    int backgroundJobs = 0;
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

  private:
    int Schedule(int milliseconds, std::function<void()> event) {
        const int id = ++lastEvent_;
        events_.emplace(std::make_pair(now + milliseconds, id), std::move(event));
        return id;
    }

    // Keyed by (time, id): events of the same time run in the order they were scheduled.
    std::map<std::pair<long long, int>, std::function<void()>> events_;
    int lastEvent_ = 0;

    // 顺序播放, 随机播放, 单个循环.
    static constexpr int kPlayModes = 3;

    // As the window's player sees a joined URL text: mirrors split at ",", trimmed, and only
    // those the media streams take (http and https, no spaces or controls) played.
    static bool HasPlayableMirror(const Text& joined) {
        constexpr const char* kSpace = " \t\r\n";
        for (std::size_t start = 0;;) {
            const std::size_t comma = joined.find(',', start);
            const Text piece =
                joined.substr(start, comma == Text::npos ? Text::npos : comma - start);
            const std::size_t first = piece.find_first_not_of(kSpace);
            if (first != Text::npos && IsPlayableMediaUrl(piece.substr(
                                           first, piece.find_last_not_of(kSpace) - first + 1))) {
                return true;
            }
            if (comma == Text::npos) {
                return false;
            }
            start = comma + 1;
        }
    }

    static int ColumnCount(ListControl list) {
        switch (list) {
            case kVideoList:
                return VideoColumn::Count;
            case kHotTopicsList:
            case kRisingTopicsList:
                return TopicColumn::Count;
            case kHotSongsList:
                return SongColumn::Count;
            case kCustomList:
                return CustomColumn::Count;
            case kUserWorksList:
                break;
        }
        return WorksColumn::Count;
    }
};

}  // namespace trelvano::testing
