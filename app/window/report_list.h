// The lists of the main window: report view with titled columns of fixed widths, and a line of
// its own to show while a list is empty.
#pragma once

#include <QString>
#include <QTreeWidget>
#include <initializer_list>

namespace trelvano {

struct ListColumn {
    const char* title;  // UTF-8
    int width;          // 0 hides the column while it still holds text
};

class ReportList : public QTreeWidget {
    Q_OBJECT
  public:
    explicit ReportList(QWidget* parent = nullptr);

    // One line painted inside the list while it has no rows, such as why a load failed;
    // "" paints nothing. No box, and nothing else of the list changes.
    void SetPlaceholder(const QString& text);
    const QString& Placeholder() const { return placeholder_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString placeholder_;
};

// A list in report view: one row per item, whole rows selected, one row at a time.
ReportList* MakeReportList(QWidget* parent, std::initializer_list<ListColumn> columns);

}  // namespace trelvano
