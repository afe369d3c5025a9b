// "设置 Cookie": the small window that takes the person's own cookie for the service.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace trelvano {

class CookieDialog : public QDialog {
    Q_OBJECT
  public:
    // `cookieIsSet` says so in the window without showing the cookie.
    CookieDialog(QWidget* parent, bool cookieIsSet);

    QLineEdit* Field() const { return field_; }
    QPushButton* ClearButton() const { return clear_; }

  signals:
    // The pasted cookie after 确定 (an empty field changes nothing), or "" after 清除.
    void cookieChosen(const QString& cookie);

  private:
    QLineEdit* field_;
    QPushButton* clear_;
};

}  // namespace trelvano
