// The find bar's keys and what they select. Matching is the features' RowFinder over the shown
// columns' texts in UTF-8; what an input method composes counts once it is committed.
#include "app/input/find_gestures.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/window/find_bar.h"
#include "app/window/main_window.h"
#include "features/ui/ui_host.h"
#include "features/ui/window_roles.h"

namespace trelvano {

namespace {

// Keeps one ListFind per list and picks the one to work on from the page shown or from the widget
// that received a key. Shortcuts, typing and Return all end in Find, which refreshes the folded
// rows if they are stale, asks the finder for matches, steps from the current row and shows the
// count. Changes in a list only mark its rows stale, so a burst of them costs one refresh at the
// next search. The bars are made on demand, so code reaching one must first know that it exists.
void OnKeys(MainWindow& window, const QKeySequence& keys, std::function<void()> handler) {
    auto* shortcut = new QShortcut(keys, &window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &window, std::move(handler));
}

// The texts of every row, the columns a person can see only: a hidden link would match
// everywhere and select rows for no reason shown.
std::vector<RowCells> ShownTexts(const QTreeWidget& list) {
    // The columns are chosen once, before the rows are read. A column squeezed to zero width
    // counts as hidden, even if Qt does not flag it so.
    std::vector<int> columns;
    for (int column = 0; column < list.columnCount(); ++column) {
        if (!list.isColumnHidden(column) && list.header()->sectionSize(column) > 0) {
            columns.push_back(column);
        }
    }
    std::vector<RowCells> rows;
    rows.reserve(static_cast<std::size_t>(list.topLevelItemCount()));
    for (int row = 0; row < list.topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = list.topLevelItem(row);
        RowCells cells;
        cells.reserve(columns.size());
        for (const int column : columns) {
            cells.push_back(item->text(column).toUtf8().toStdString());
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

}  // namespace

// The window is the QObject parent, so it deletes this object.
FindGestures::FindGestures(MainWindow& window) : QObject(&window), window_(window) {
    for (const ListControl list : kAllLists) {
        ListFind find;
        find.list = list;
        finds_.push_back(std::move(find));
        QTreeWidget* widget = window_.List(list);
        QAbstractItemModel* model = widget->model();
        // Captures the index, not a pointer: finds_ still grows in this loop, and a reallocation
        // would leave pointers to its elements dangling.
        auto stale = [this, at = finds_.size() - 1] { finds_[at].stale = true; };
        connect(model, &QAbstractItemModel::rowsInserted, this, stale);
        connect(model, &QAbstractItemModel::rowsRemoved, this, stale);
        connect(model, &QAbstractItemModel::dataChanged, this, stale);
        connect(model, &QAbstractItemModel::modelReset, this, stale);
        // Sorting moves rows without inserting or removing any, yet the row numbers held by the
        // finder would then be wrong.
        connect(model, &QAbstractItemModel::layoutChanged, this, stale);
        widget->installEventFilter(this);
    }
    OnKeys(window_, QKeySequence::Find, [this] { Open(); });
    OnKeys(window_, QKeySequence(Qt::Key_F3), [this] { StepShown(FindStep::Next); });
    OnKeys(window_, QKeySequence(Qt::SHIFT | Qt::Key_F3),
           [this] { StepShown(FindStep::Previous); });
}

// The pointer answered goes into finds_ and stays valid because the vector is filled in the
// constructor and does not grow afterwards.
FindGestures::ListFind* FindGestures::Shown() {
    const QWidget* page = window_.Pages()->currentWidget();
    for (ListFind& find : finds_) {
        if (page != nullptr && page->isAncestorOf(window_.List(find.list))) {
            return &find;
        }
    }
    return nullptr;  // the share-link page has no list
}

// Maps a watched object back to its list. A query field can match only once its bar has been made.
FindGestures::ListFind* FindGestures::Of(QObject* watched) {
    for (ListFind& find : finds_) {
        if (watched == window_.List(find.list) ||
            (find.bar != nullptr && watched == find.bar->Query())) {
            return &find;
        }
    }
    return nullptr;
}

bool FindGestures::IsOpen(const ListFind& find) const {
    return find.bar != nullptr && find.bar->isVisible();
}

void FindGestures::Open() {
    ListFind* find = Shown();
    if (find == nullptr) {
        return;
    }
    // Runs once per list; installing the connection at each opening would make every typed letter
    // search several times.
    if (find->bar == nullptr) {
        find->bar = window_.FindBarOf(find->list);
        find->bar->Query()->installEventFilter(this);
        connect(find->bar->Query(), &QLineEdit::textChanged, this,
                [this, at = find - finds_.data()] { Find(finds_[at], FindStep::Here); });
    }
    // A bar reopened with an old query searches again, since the list may have changed meanwhile.
    // If the bar is already open, only the focus and the text selection below are renewed.
    if (!IsOpen(*find)) {
        window_.ShowFindBar(find->list, true);
        if (!find->bar->Query()->text().isEmpty()) {
            Find(*find, FindStep::Here);
        }
    }
    find->bar->Query()->setFocus(Qt::ShortcutFocusReason);
    // With the old query selected, typing replaces it, while Return can still repeat it.
    find->bar->Query()->selectAll();
}

void FindGestures::Close(ListFind& find) {
    window_.ShowFindBar(find.list, false);
    // Gives the keyboard back to the list, so its own keys work straight after closing.
    window_.List(find.list)->setFocus(Qt::OtherFocusReason);
}

void FindGestures::StepShown(FindStep step) {
    if (ListFind* find = Shown(); find != nullptr && IsOpen(*find)) {
        Find(*find, step);
    }
}

void FindGestures::Refold(ListFind& find) {
    if (find.stale) {
        find.finder.SetRows(ShownTexts(*window_.List(find.list)));
        find.stale = false;
    }
}

void FindGestures::Find(ListFind& find, FindStep step) {
    // Must come before matching: the matches are row numbers and are used below as positions in
    // the widget.
    Refold(find);
    const QString query = find.bar->Query()->text();
    const std::vector<int> matches = find.finder.MatchingRows(query.toUtf8().toStdString());
    QTreeWidget* list = window_.List(find.list);
    QTreeWidgetItem* current = list->currentItem();
    // Without a current row the step starts from -1, which is no row at all.
    const int from = current != nullptr ? list->indexOfTopLevelItem(current) : -1;
    const int row = StepToMatch(matches, from, step);
    // A negative row means there is nothing to go to, so the current row is left alone and only
    // the count changes.
    if (row >= 0) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        list->setCurrentItem(item);
        list->scrollToItem(item);
    }
    // The last argument tells an empty query from one that was typed but found nothing.
    find.bar->SetCount(QString::fromStdString(MatchCountText(matches, row, !query.isEmpty())));
}

bool FindGestures::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    ListFind* find = Of(watched);
    // While the bar is closed, keys pass through untouched, so Esc and Return keep their usual
    // meaning in the list.
    if (find == nullptr || !IsOpen(*find)) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter carries a keypad flag; without removing it, Shift with that key would not
    // equal ShiftModifier below.
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        Close(*find);
        return true;
    }
    // Return is taken only in the query field. In the list it passes on, so that KeyboardGestures
    // can play the row.
    const bool inQuery = watched != window_.List(find->list);
    if (inQuery && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        // Only Shift alone goes backwards; any other combination, such as Ctrl+Return, goes to the
        // next match.
        Find(*find, modifiers == Qt::ShiftModifier ? FindStep::Previous : FindStep::Next);
        return true;
    }
    return false;
}

}  // namespace trelvano
