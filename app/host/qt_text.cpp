// GBK texts cross into the toolkit as UTF-8.
#include "app/host/qt_text.h"

#include "text/charset.h"

namespace trelvano {

QString ToQString(const Text& gbk) {
    return QString::fromStdString(GbkToUtf8(gbk));
}

Text ToText(const QString& text) {
    return Utf8ToGbk(text.toStdString());
}

}  // namespace trelvano
