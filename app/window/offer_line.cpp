// The offer line: a label and two buttons in a row.
#include "app/window/offer_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <utility>

namespace trelvano {

// Shows one question at a time with two buttons and runs the callback that belongs to the button
// clicked. Ask replaces the texts and both callbacks and shows the line; either button leads to
// Answer, which hides it again.
OfferLine::OfferLine(QWidget* parent)
    : QWidget(parent),
      question_(new QLabel),
      goOn_(new QPushButton),
      drop_(new QPushButton(QStringLiteral("不用了"))) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    question_->setTextFormat(Qt::PlainText);
    row->addWidget(question_, 1);
    row->addWidget(goOn_);
    row->addWidget(drop_);
    connect(goOn_, &QPushButton::clicked, this, [this] { Answer(true); });
    connect(drop_, &QPushButton::clicked, this, [this] { Answer(false); });
    hide();
}

void OfferLine::Ask(const QString& question, const QString& goOnLabel, std::function<void()> goOn,
                    std::function<void()> drop) {
    question_->setText(question);
    goOn_->setText(goOnLabel);
    goOnAction_ = std::move(goOn);
    dropAction_ = std::move(drop);
    show();
}

void OfferLine::Answer(bool goOn) {
    hide();
    // The chosen callback is moved out and both members are cleared before it runs. If it calls
    // Ask, hiding or clearing afterwards would wipe out the new question.
    std::function<void()> chosen = std::move(goOn ? goOnAction_ : dropAction_);
    goOnAction_ = nullptr;
    dropAction_ = nullptr;
    // It may ask the next question on this very line.
    if (chosen) {
        chosen();
    }
}

}  // namespace trelvano
