// "设置 Cookie…" on the share-link page's menu, with real widgets: the menu offers it, the window
// it opens hands over what is pasted, clears on 清除, and never shows a cookie already set.
#include "app/input/cookie_gesture.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <vector>

#include "app/window/cookie_dialog.h"
#include "app/window/main_window.h"
#include "tests/app/window_gesture_test.h"

namespace trelvano {
namespace {

class CookieGestureTest : public testing::WindowGestureTest {
  protected:
    void SetUp() override {
        ConnectCookieGesture(
            window, {.isSet = [this] { return isSet; },
                     .chosen = [this](const QString& cookie) { chosen.push_back(cookie); }});
        ASSERT_NO_FATAL_FAILURE(ShowWindow());
    }

    // Right-clicks the share page's 批量添加 button and chooses `choice` in the menu; answers the
    // menu's captions.
    QStringList RightClickSharePage(const QString& choice) {
        window.Pages()->setCurrentWidget(window.ShareLinkEdit()->parentWidget());
        return ChooseInMenu(
            [this] { SendContextMenu(window.Button(WindowButton::BatchAdd), QPoint(5, 5)); },
            choice);
    }

    CookieDialog* OpenDialog() {
        EXPECT_EQ(RightClickSharePage(QString::fromUtf8("设置 Cookie…")),
                  QStringList{QString::fromUtf8("设置 Cookie…")});
        QTest::qWait(0);  // lets the window of an earlier round go
        auto* dialog = window.findChild<CookieDialog*>();
        EXPECT_NE(dialog, nullptr);
        if (dialog != nullptr) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        }
        return dialog;
    }

    static void Press(CookieDialog* dialog, QDialogButtonBox::StandardButton which) {
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
    }

    bool isSet = false;
    std::vector<QString> chosen;
};

TEST_F(CookieGestureTest, PastedCookieIsHandedOverOnOk) {
    CookieDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->ClearButton()->isEnabled());  // nothing to clear
    dialog->Field()->setFocus();
    QTest::keyClicks(dialog->Field(), QStringLiteral("sessionid=abc; d=1"));
    Press(dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(chosen, std::vector<QString>{QStringLiteral("sessionid=abc; d=1")});
    QTest::qWait(0);
    EXPECT_EQ(window.findChild<CookieDialog*>(), nullptr);  // closed and gone
}

TEST_F(CookieGestureTest, EmptyOkAndCancelChangeNothingAndClearForgets) {
    isSet = true;
    CookieDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->Field()->text().isEmpty());  // a cookie set is never shown
    Press(dialog, QDialogButtonBox::Ok);
    EXPECT_TRUE(chosen.empty());

    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->Field(), QStringLiteral("x=1"));
    Press(dialog, QDialogButtonBox::Cancel);
    EXPECT_TRUE(chosen.empty());

    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->ClearButton(), Qt::LeftButton);
    EXPECT_EQ(chosen, std::vector<QString>{QString()});
}

}  // namespace
}  // namespace trelvano
