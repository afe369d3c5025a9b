// The find bar shown under a list: a line for the text to find and the count of its matches.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace trelvano {

class FindBar : public QWidget {
    Q_OBJECT
  public:
    explicit FindBar(QWidget* parent = nullptr);

    QLineEdit* Query() const { return query_; }
    // "3 / 17"; "" while there is nothing to find.
    void SetCount(const QString& count);
    QString Count() const;

  private:
    QLineEdit* query_;
    QLabel* count_;
};

}  // namespace trelvano
