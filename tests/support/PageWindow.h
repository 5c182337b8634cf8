// Finding the program's page and its items from outside, as the screenshot
// tools drive the whole program: by the item ids the page's template gives.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QString>
#include <QWidget>

namespace page_window {

inline QWidget* item(QWidget* window, int id) {
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->property("fwItemId").toInt() == id) return w;
    return nullptr;
}

// The visible top-level window that holds the item `marker` (the page's PLAY button).
inline QWidget* mainWindow(int marker) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && item(w, marker)) return w;
    return nullptr;
}

inline QString text(QWidget* window, int id) {
    auto* edit = qobject_cast<QLineEdit*>(item(window, id));
    return edit ? edit->text() : QString();
}

}  // namespace page_window
