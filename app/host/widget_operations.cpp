// The UI operations carried out on the widgets of MainWindow, on the GUI thread.
#include "app/host/widget_operations.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/host/qt_text.h"
#include "app/player/media_player_widget.h"
#include "app/window/main_window.h"
#include "app/window/offer_line.h"
#include "features/ui/window_roles.h"

namespace trelvano {

namespace {

// Each operation packs its work into a lambda and hands it to the dispatcher: RunGui for those
// that answer nothing, CallGui with a fallback for those that return a value. Texts are converted
// to Qt strings before the hand-over, so the lambda owns its data, and the widget is looked up
// through window_ only inside the lambda. RowItem is the shared range check: a row outside the
// list gives null, which the callers turn into no action or an empty answer. The number -1 stands
// for no row or no selection throughout.
QTreeWidgetItem* RowItem(QTreeWidget* list, int row) {
    if (row < 0 || row >= list->topLevelItemCount()) {
        return nullptr;
    }
    return list->topLevelItem(row);
}

}  // namespace

// Only stores the references. The lambdas below also capture `this`, so this object must outlive
// the tasks it hands over.
WidgetOperations::WidgetOperations(MainWindow& window, GuiThreadDispatcher& dispatcher)
    : window_(window), dispatcher_(dispatcher) {}

int WidgetOperations::ListRowCount(ListControl list) {
    // The fallback 0 looks the same as an empty list, so a caller cannot tell a closed dispatcher
    // from a list without rows.
    return CallGui<int>([this, list] { return window_.List(list)->topLevelItemCount(); }, 0);
}

int WidgetOperations::ListAppendRow(ListControl list) {
    // Answers the index of the new row: a list of 4 rows gets a fifth one and the answer is 4. The
    // fallback -1 fails RowItem's check, so passing it on to ListSetCell does nothing.
    return CallGui<int>(
        [this, list] {
            ReportList* widget = window_.List(list);
            widget->SetPlaceholder(QString());
            // The list takes ownership of the item and deletes it when it is cleared or destroyed.
            widget->addTopLevelItem(new QTreeWidgetItem);
            return widget->topLevelItemCount() - 1;
        },
        -1);
}

void WidgetOperations::ListSetCell(ListControl list, int row, int column, const Text& text) {
    // The converted text is captured by value, so the task does not depend on the caller's `text`
    // still existing.
    RunGui([this, list, row, column, value = ToQString(text)] {
        QTreeWidget* widget = window_.List(list);
        // Cells outside the list are ignored. With 3 rows the valid rows are 0 to 2, so row 3
        // gives null. The column is checked here because RowItem knows only about rows.
        if (QTreeWidgetItem* item = RowItem(widget, row);
            item != nullptr && column >= 0 && column < widget->columnCount()) {
            item->setText(column, value);
        }
    });
}

bool WidgetOperations::ListAppendRows(ListControl list, const std::vector<ListRow>& rows,
                                      const std::function<bool()>& stillWanted) {
    QList<QStringList> texts;
    texts.reserve(static_cast<qsizetype>(rows.size()));
    for (const ListRow& row : rows) {
        QStringList cells;
        cells.reserve(static_cast<qsizetype>(row.size()));
        for (const Text& cell : row) {
            cells.append(ToQString(cell));
        }
        texts.append(std::move(cells));
    }
    // The lambda is mutable because it shortens the captured rows in place. It takes its own copy
    // of `stillWanted`, which arrives only as a reference.
    return CallGui<bool>(
        [this, list, texts = std::move(texts), stillWanted]() mutable {
            // An empty `stillWanted` counts as yes. A refusal leaves both rows and placeholder as
            // they were and answers false, the same as a closed dispatcher.
            if (stillWanted && !stillWanted()) {
                return false;
            }
            // An empty batch succeeds before the placeholder is touched, so a message shown in an
            // empty list stays.
            if (texts.isEmpty()) {
                return true;
            }
            ReportList* widget = window_.List(list);
            QList<QTreeWidgetItem*> items;
            items.reserve(texts.size());
            for (QStringList& cells : texts) {
                // Cells beyond the last column are dropped: 7 cells in a list of 5 columns keep
                // the first 5. A shorter row stays short and its remaining columns show blank.
                if (cells.size() > widget->columnCount()) {
                    cells.resize(widget->columnCount());
                }
                // The items have no owner until addTopLevelItems takes them, so nothing between
                // here and there may return early.
                items.append(new QTreeWidgetItem(cells));
            }
            widget->SetPlaceholder(QString());
            // One insertion: the list lays out and repaints once for the whole step.
            widget->addTopLevelItems(items);
            return true;
        },
        false);
}

Text WidgetOperations::ListGetCell(ListControl list, int row, int column) {
    return CallGui<Text>(
        [this, list, row, column] {
            QTreeWidget* widget = window_.List(list);
            QTreeWidgetItem* item = RowItem(widget, row);
            // A cell that does not exist answers an empty text, just like a cell that is blank.
            if (item == nullptr || column < 0 || column >= widget->columnCount()) {
                return Text();
            }
            return ToText(item->text(column));
        },
        Text());
}

void WidgetOperations::ListDeleteAllRows(ListControl list) {
    RunGui([this, list] {
        ReportList* widget = window_.List(list);
        // This deletes the items, so no item pointer may be kept across it. The placeholder is
        // emptied too, which means a message for the empty list has to be set after this call, not
        // before.
        widget->clear();
        widget->SetPlaceholder(QString());
    });
}

void WidgetOperations::ListScrollIntoView(ListControl list, int row) {
    RunGui([this, list, row] {
        QTreeWidget* widget = window_.List(list);
        if (QTreeWidgetItem* item = RowItem(widget, row); item != nullptr) {
            widget->scrollToItem(item);
        }
    });
}

int WidgetOperations::ListGetCurrentRow(ListControl list) {
    return CallGui<int>(
        [this, list] {
            QTreeWidget* widget = window_.List(list);
            const QList<QTreeWidgetItem*> selected = widget->selectedItems();
            // Reads the selection, not the current item, because Qt keeps the two apart and an
            // item can be current without being selected. With several rows selected, the first in
            // Qt's list is answered.
            return selected.isEmpty() ? -1 : widget->indexOfTopLevelItem(selected.first());
        },
        -1);
}

void WidgetOperations::ListSetCurrentRow(ListControl list, int row) {
    RunGui([this, list, row] {
        QTreeWidget* widget = window_.List(list);
        if (QTreeWidgetItem* item = RowItem(widget, row); item != nullptr) {
            widget->setCurrentItem(item);
        } else {
            // Selection and current item are separate in Qt, so both are reset. ListGetCurrentRow
            // then answers -1, and code that asks for currentItem gets null.
            widget->clearSelection();
            widget->setCurrentItem(nullptr);
        }
    });
}

void WidgetOperations::ListSetPlaceholder(ListControl list, const Text& text) {
    RunGui([this, list, value = ToQString(text)] { window_.List(list)->SetPlaceholder(value); });
}

void WidgetOperations::LabelSetCaption(LabelControl label, const Text& text) {
    RunGui([this, label, value = ToQString(text)] {
        window_.Label(label)->setText(value);
        // Emitted after the label is changed, so a directly connected slot that reads the label
        // finds the new caption.
        emit window_.captionChanged(label, value);
    });
}

Text WidgetOperations::EditGetText(EditControl edit) {
    return CallGui<Text>(
        [this, edit] {
            // Every control other than kMediaUrlEdit is taken to be the share-link box, here and
            // in EditSetText.
            if (edit == kMediaUrlEdit) {
                return ToText(window_.MediaUrlEdit()->text());
            }
            // The multi-line box answers its lines separated by CR LF, as the features split them.
            return ToText(window_.ShareLinkEdit()->toPlainText().replace(QLatin1Char('\n'),
                                                                         QLatin1String("\r\n")));
        },
        Text());
}

void WidgetOperations::EditSetText(EditControl edit, const Text& text) {
    RunGui([this, edit, value = ToQString(text)] {
        if (edit == kMediaUrlEdit) {
            window_.MediaUrlEdit()->setText(value);
        } else {
            // Carriage returns are removed so that "a\r\nb" goes in as "a\nb"; EditGetText puts
            // them back. The copy is needed because the captured value is const in this lambda.
            window_.ShareLinkEdit()->setPlainText(QString(value).remove(QLatin1Char('\r')));
        }
    });
}

int WidgetOperations::ComboGetSelection(ComboControl) {
    // The control argument is ignored: the play mode box is the one combo served. An answer of -1
    // means either nothing selected or a closed dispatcher.
    return CallGui<int>([this] { return window_.PlayModeBox()->currentIndex(); }, -1);
}

void WidgetOperations::ComboSetSelection(ComboControl, int index) {
    RunGui([this, index] {
        QComboBox* combo = window_.PlayModeBox();
        // An index outside the box clears the selection: with 3 entries, 0 to 2 are taken and 3
        // becomes -1.
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    });
}

void WidgetOperations::TabSelectPage(TabControl, int page) {
    RunGui([this, page] {
        // Unlike the combo, an index out of range changes nothing, so the present page stays
        // shown.
        if (page >= 0 && page < window_.Pages()->count()) {
            window_.Pages()->setCurrentIndex(page);
        }
    });
}

void WidgetOperations::PlayerSetUrl(const Text& url) {
    RunGui([this, value = ToQString(url)] { window_.Player()->SetUrl(value); });
}

void WidgetOperations::PlayerSetUrlFrom(const Text& url, int startMs) {
    RunGui([this, value = ToQString(url), startMs] { window_.Player()->SetUrl(value, startMs); });
}

int WidgetOperations::PlayerPositionMs() {
    // An int of milliseconds reaches a little under 25 days, so the narrowing matters only for
    // positions beyond that.
    return CallGui<int>([this] { return static_cast<int>(window_.Player()->Position()); }, 0);
}

void WidgetOperations::ShowOffer(const Text& question, const Text& goOnLabel,
                                 std::function<void()> goOn, std::function<void()> drop) {
    // Mutable so that the two callbacks can be moved out of the captures; in a const lambda
    // std::move would silently copy them. The task can therefore serve only one run.
    RunGui([this, question = ToQString(question), label = ToQString(goOnLabel),
            goOn = std::move(goOn), drop = std::move(drop)]() mutable {
        window_.Offer()->Ask(question, label, std::move(goOn), std::move(drop));
    });
}

}  // namespace trelvano
