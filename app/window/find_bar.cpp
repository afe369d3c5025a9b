// Laying out the find bar.
#include "app/window/find_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace trelvano {

FindBar::FindBar(QWidget* parent)
    : QWidget(parent), query_(new QLineEdit(this)), count_(new QLabel(this)) {
    query_->setPlaceholderText(QString::fromUtf8("查找（回车或 F3 下一个，Shift+F3 上一个）"));
    query_->setClearButtonEnabled(true);
    // Wide enough for "3000 / 3000" without the bar changing its layout as the count changes.
    count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance(QStringLiteral("0000 / 0000")));
    count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->addWidget(query_, 1);
    layout->addWidget(count_);
    setFocusProxy(query_);
}

void FindBar::SetCount(const QString& count) {
    count_->setText(count);
}

QString FindBar::Count() const {
    return count_->text();
}

}  // namespace trelvano
