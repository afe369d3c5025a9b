// A line at the foot of the main window that asks one question and does not wait for the answer:
// the question, a button to go on and 不用了. The answer is taken once and the line goes.
#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace trelvano {

class OfferLine : public QWidget {
    Q_OBJECT
  public:
    explicit OfferLine(QWidget* parent = nullptr);

    // Shows the line; a question still on show gives way to this one unanswered.
    void Ask(const QString& question, const QString& goOnLabel, std::function<void()> goOn,
             std::function<void()> drop);

    QLabel* Question() const { return question_; }
    QPushButton* GoOnButton() const { return goOn_; }
    QPushButton* DropButton() const { return drop_; }

  private:
    void Answer(bool goOn);

    QLabel* question_;
    QPushButton* goOn_;
    QPushButton* drop_;
    std::function<void()> goOnAction_;
    std::function<void()> dropAction_;
};

}  // namespace trelvano
