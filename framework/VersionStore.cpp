/*
 * Reads the store file line by line and keeps the value from the last uncommented line that begins
 * with the key and "=".
 */
#include "framework/VersionStore.h"

#include <QFile>
#include <QStandardPaths>

namespace fw {

QString versionStorePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/splicora/registry");
}

std::optional<std::string> RegQueryValue(const QString& key, size_t capacity) {
    QFile file(versionStorePath());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Putting "=" in the prefix keeps a key from matching a longer key it begins.
    const QByteArray wanted = key.toUtf8() + '=';
    std::optional<std::string> value;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        if (line.startsWith('#') || !line.startsWith(wanted)) continue;
        value = line.mid(wanted.size()).toStdString();
    }
    // The extra byte counts the terminator: with capacity 512, a 511-byte value fits and a
    // 512-byte one gives nothing.
    if (value && value->size() + 1 > capacity) return std::nullopt;
    return value;
}

}  // namespace fw
