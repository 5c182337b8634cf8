/*
 * Maps resource ids to the main icon, the About menu string and one static version record; any
 * other id yields an empty string or a null icon.
 */
#include "res/Resource.h"

namespace res {

QString iconPath(int id) { return id == IDR_MAINFRAME ? QStringLiteral(":/splicora/splicora.png") : QString(); }

QIcon loadIcon(int id) {
    const QString path = iconPath(id);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QString loadString(int id) {
    if (id == IDS_ABOUTBOX) return QStringLiteral("&About " SPLICORA_PRODUCT "...");
    return {};
}

const VersionInfo& versionInfo() {
    // Built once, on the first call.
    static const VersionInfo info{{SPLICORA_VERSION_PARTS}, {SPLICORA_VERSION_PARTS}, SPLICORA_VERSION,
                                  SPLICORA_VERSION,         SPLICORA_PRODUCT,         1033};
    return info;
}

}  // namespace res
