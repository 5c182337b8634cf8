/*
 * Shows a help page in its own top-level window: a text browser that fills a borderless layout and
 * displays the file, or a plain-text note when the file cannot be read.
 */
#include "app/HelpWindow.h"

#include <QDialog>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

QWidget* showHelpWindow(const QString& path, QWidget* owner) {
    // Qt::Window makes this a separate top-level window that the owner still parents;
    // WA_DeleteOnClose frees it on close, so the caller never deletes the returned pointer.
    auto* window = new QDialog(owner, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Splicora Help"));
    auto* browser = new QTextBrowser(window);
    browser->setObjectName(QStringLiteral("helpPage"));
    browser->setOpenExternalLinks(true);
    // A missing or unreadable path gets a message naming it instead of a source.
    if (QFileInfo(path).isReadable()) {
        browser->setSource(QUrl::fromLocalFile(path));
    } else {
        browser->setPlainText(QStringLiteral("The help page %1 is missing or cannot be read.").arg(path));
    }
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    window->resize(720, 640);
    window->show();
    return window;
}
