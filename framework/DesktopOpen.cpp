/*
 * Opens a path with the desktop's default program, or appends the path to a log file named by
 * SPLICORA_OPEN_LOG when that variable is set.
 */
#include "framework/DesktopOpen.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>

namespace fw {

bool ShellOpen(const QString& path) {
    const QByteArray log = qgetenv("SPLICORA_OPEN_LOG");
    if (!log.isEmpty()) {
        QFile file(QString::fromLocal8Bit(log));
        if (!file.open(QIODevice::Append)) return false;
        file.write(path.toUtf8() + '\n');
        return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace fw
