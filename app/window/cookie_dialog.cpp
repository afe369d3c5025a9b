// The cookie window: one hidden field, 确定, 清除 and 取消.
#include "app/window/cookie_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace trelvano {

// Lets the person paste a cookie, replace the one already set, or clear it, and reports the choice
// only through cookieChosen; the dialog stores nothing itself. Whether a cookie is set arrives as
// a flag, which picks the placeholder and enables the clear button, so the present value is never
// shown here. Both ways of choosing emit the signal before the dialog is accepted.
CookieDialog::CookieDialog(QWidget* parent, bool cookieIsSet) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("设置 Cookie"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QString::fromUtf8("粘贴浏览器中登录后的 Cookie。它只发给服务自己的网址（https），"
                          "保存在只有您能读的设置文件里。"),
        this));
    field_ = new QLineEdit(this);
    // A secret: shown only while it is being typed or pasted.
    field_->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    field_->setPlaceholderText(cookieIsSet ? QString::fromUtf8("已设置；粘贴新的以替换")
                                           : QString::fromUtf8("未设置"));
    field_->setMinimumWidth(360);
    layout->addWidget(field_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
    // ResetRole triggers neither accepted nor rejected, so this button needs its own clicked
    // connection below.
    clear_ = buttons->addButton(QString::fromUtf8("清除"), QDialogButtonBox::ResetRole);
    clear_->setEnabled(cookieIsSet);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // An empty string means clearing, so a blank or whitespace-only field closes the dialog
        // without a signal.
        if (!field_->text().trimmed().isEmpty()) {
            emit cookieChosen(field_->text());
        }
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(clear_, &QPushButton::clicked, this, [this] {
        emit cookieChosen(QString());
        accept();
    });
}

}  // namespace trelvano
