// The operations through which the program reaches its window, controls, threads and files.
// Feature code sees only this interface, so it runs without a display in tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "text/text_types.h"

namespace trelvano {

// The window's controls by role (features/ui/window_roles.h names each one). The names the help
// text gives them are in app/window/form_names.h, the one place that ties a role to them.
enum class ListControl { HotSongs, Custom, UserWorks, HotTopics, RisingTopics, Video };
enum class LabelControl { NowPlaying, Likes, Comments, Help, Author };
enum class EditControl { MediaUrl, ShareLink };
enum class ComboControl { PlayMode };
enum class TabControl { Pages };

// The cells of one row, from column 0 on.
using ListRow = std::vector<Text>;

// What a file write answered: `reason` (GBK text) says why it failed, empty on success.
struct FileWriteResult {
    bool ok = false;
    Text reason;
};

// What the features call. Rows and columns are 0-based; texts are GBK and a returned text
// belongs to the caller. The program's own lifetime (running the window, exit routines, pending
// events for the transport) belongs to the toolkit host, not to this interface.
class UiHost {
  public:
    virtual ~UiHost() = default;

    virtual int ListRowCount(ListControl list) = 0;
    // Appends an empty row after the last and returns its index.
    virtual int ListAppendRow(ListControl list) = 0;
    virtual void ListSetCell(ListControl list, int row, int column, const Text& text) = 0;
    // Appends the rows after the last, in their order, in one step of the window, unless
    // `stillWanted` (when given) answers false. It is asked inside that step, where the window's
    // own handlers run, so that nothing they do falls between its answer and the rows. Answers
    // whether the rows were added. Cells past the list's last column are dropped; appending at
    // least one row takes the placeholder away.
    virtual bool ListAppendRows(ListControl list, std::vector<ListRow> rows,
                                const std::function<bool()>& stillWanted) = 0;
    // A row or column that does not exist reads as "".
    virtual Text ListGetCell(ListControl list, int row, int column) = 0;
    virtual void ListDeleteAllRows(ListControl list) = 0;
    virtual void ListScrollIntoView(ListControl list, int row) = 0;
    // -1 when no row is current.
    virtual int ListGetCurrentRow(ListControl list) = 0;
    virtual void ListSetCurrentRow(ListControl list, int row) = 0;
    // One line shown inside the list while it has no rows, such as why its load failed; ""
    // shows nothing. Appending a row or emptying the list takes the line away.
    virtual void ListSetPlaceholder(ListControl list, const Text& text) = 0;

    virtual void LabelSetCaption(LabelControl label, const Text& text) = 0;
    virtual Text EditGetText(EditControl edit) = 0;
    virtual void EditSetText(EditControl edit, const Text& text) = 0;
    virtual int ComboGetSelection(ComboControl combo) = 0;
    virtual void ComboSetSelection(ComboControl combo, int index) = 0;
    virtual void TabSelectPage(TabControl tab, int page) = 0;

    // Opens the URL in the player and starts playing; returns at once. The text may hold several
    // URLs joined by ","; "" stops playback.
    virtual void PlayerSetUrl(const Text& url) = 0;
    // As PlayerSetUrl, the item starting `startMs` in (the player seeks there as it loads).
    virtual void PlayerSetUrlFrom(const Text& url, int startMs) = 0;
    // How far into its item the player is (ms), 0 when nothing plays; once the window is closing,
    // where it was as closing began.
    virtual int PlayerPositionMs() = 0;
    // One line in the window asking `question` with the buttons `goOnLabel` and 不用了, without
    // waiting for the answer; `goOn` or `drop` then runs once on the GUI thread. A later offer
    // takes the line over.
    virtual void ShowOffer(const Text& question, const Text& goOnLabel, std::function<void()> goOn,
                           std::function<void()> drop) = 0;
    // Modal box with one OK button; returns when closed.
    virtual void ShowMessage(const Text& text) = 0;
    // Opens the text as a shell open would (a URL in the browser); returns at once.
    virtual void OpenWithDefaultHandler(const Text& text) = 0;
    // Returns after the time. Only background threads call it: the GUI thread never waits, it
    // starts a timer instead.
    virtual void WaitResponsive(int milliseconds) = 0;
    // Runs the routine on a thread of its own; UiHost calls it makes reach the window as queued
    // calls, and it learns of the window closing through IsClosing.
    virtual void StartBackgroundThread(std::function<void()> routine) = 0;
    // GUI thread: runs `work` on another thread, then `done` back on the GUI thread as a queued
    // call. `done` is dropped once the window is closing; `work` must own what it touches.
    virtual void RunInBackground(std::function<void()> work, std::function<void()> done) = 0;
    // GUI thread: calls `fired` on the GUI thread once the time has passed (0 and less: at the
    // next turn of the event loop), unless cancelled first. Answers the timer's id, never 0.
    virtual int StartTimer(int milliseconds, std::function<void()> fired) = 0;
    // GUI thread: the timer will not fire. An id that already fired or was cancelled is ignored.
    virtual void CancelTimer(int timer) = 0;
    // Creates or replaces the file so that it holds exactly the bytes. The name is GBK text.
    virtual FileWriteResult WriteFileBytes(const Text& fileName, const ByteBuffer& bytes) = 0;
    // Asks the user where to save a file, offering `suggestedName` in the documents folder; the
    // chosen path (GBK), "" when the user cancelled.
    virtual Text ChooseSaveFileName(const Text& suggestedName) = 0;
    // A random integer from `low` to `high`, both included.
    virtual int RandomInt(int low, int high) = 0;
    // True once the window is closing: long runs (playback, paging, batch add) stop at their
    // next step so that the program can end promptly.
    virtual bool IsClosing() = 0;
};

}  // namespace trelvano
