#include "res/Resource.h"

namespace res {

QString iconPath(int id) {
    return id == IDR_MAINFRAME ? QStringLiteral(":/splicora/splicora.png") : QString();
}

QIcon loadIcon(int id) {
    const QString path = iconPath(id);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QString loadString(int id) {
    if (id == IDS_ABOUTBOX) return QStringLiteral("&About Zentrio...");
    return {};
}

const VersionInfo& versionInfo() {
    static const VersionInfo info{{1, 0, 0, 1}, {1, 0, 0, 1}, "1, 0, 0, 1", "1, 0, 0, 1", "Zentrio", 1033};
    return info;
}

}  // namespace res
