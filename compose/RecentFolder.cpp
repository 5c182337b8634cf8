/*
 * Reads and writes one INI key that holds a folder. startFolder falls back to the Videos folder,
 * or home, when the key is missing or names no folder. remember stores the chosen file's folder,
 * not the file itself.
 */
#include "compose/RecentFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace recent_folder {

namespace {

constexpr const char* kLastFolderKey = "folders/last";

bool isFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

QString firstRunFolder() {
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    return isFolder(videos) ? videos : QDir::homePath();
}

}  // namespace

QString settingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/splicora/settings.ini");
}

QString startFolder() {
    const QSettings settings(settingsPath(), QSettings::IniFormat);
    const QString last = settings.value(QLatin1String(kLastFolderKey)).toString();
    // A folder deleted since it was stored, or no value yet on a first run, counts as missing.
    return isFolder(last) ? last : firstRunFolder();
}

void remember(const QString& chosenFile) {
    if (chosenFile.isEmpty()) return;
    QSettings settings(settingsPath(), QSettings::IniFormat);
    // For /a/b/c.mp4 this stores /a/b.
    settings.setValue(QLatin1String(kLastFolderKey), QFileInfo(chosenFile).absolutePath());
    settings.sync();  // an unwritable settings file only costs the memory of the folder
}

}  // namespace recent_folder
