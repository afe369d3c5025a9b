// Conversions between the program's GBK texts and the toolkit's strings.
#pragma once

#include <QString>

#include "text/text_types.h"

namespace trelvano {

QString ToQString(const Text& gbk);
Text ToText(const QString& text);

}  // namespace trelvano
