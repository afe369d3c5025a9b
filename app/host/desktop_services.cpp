// Links handed to the desktop, atomic file writes and random numbers.
#include "app/host/desktop_services.h"

#include <QDesktopServices>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUrl>
#include <utility>

#include "app/host/qt_text.h"

namespace trelvano {

void DesktopServices::OpenWithDefaultHandler(const Text& text) {
    dispatcher_.Run([value = ToQString(text)] {
        // Only a whole URL with its scheme is handed over: a bare name is never taken for a
        // local file, and a text that is no valid URL opens nothing.
        const QUrl url(value.trimmed(), QUrl::StrictMode);
        if (url.isValid() && !url.isRelative()) {
            QDesktopServices::openUrl(url);
        }
    });
}

FileWriteResult DesktopServices::WriteFileBytes(const Text& fileName, const ByteBuffer& bytes) {
    // Written to a temporary file beside the target and renamed over it: a failed write never
    // leaves a truncated or half-replaced file behind.
    QSaveFile file(ToQString(fileName));
    const auto size = static_cast<qint64>(bytes.size());
    // Unbuffered, so a write that breaks off is seen here and not lost in a later flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), size) != size || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return {false, ToText(reason)};
    }
    return {true, {}};
}

int DesktopServices::RandomInt(int low, int high) {
    if (low > high) {
        std::swap(low, high);
    }
    return static_cast<int>(
        QRandomGenerator::global()->bounded(static_cast<qint64>(low), qint64{high} + 1));
}

}  // namespace trelvano
