#include "compose/DropTargets.h"

#include "framework/HandlerGuard.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace clip_drop {

QStringList droppedFiles(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    QStringList files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) return {};
        const QFileInfo file(url.toLocalFile());
        // What the Open dialog lets a user pick: something that exists and is not a folder.
        if (!file.exists() || file.isDir()) return {};
        files << file.absoluteFilePath();
    }
    return files;
}

DropTargets::DropTargets(QWidget* window, Plan plan) : window_(window), plan_(std::move(plan)) {
    if (!window) return;
    // A drag goes to the widget under the pointer when it takes drops, else
    // to its nearest parent that does. Boxes that take text drops are
    // watched too; a disabled one gets no drag at all, so it lets the drag
    // through to the window instead of swallowing it.
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (!child->acceptDrops()) continue;
        if (child->isEnabled()) child->installEventFilter(this);
        else child->setAcceptDrops(false);
    }
}

bool DropTargets::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event);  // drag enter and drag move events are drop events too
    if (!window_ || !drop->mimeData() || !drop->mimeData()->hasUrls()) return false;

    auto* receiver = static_cast<QWidget*>(watched);
    const QPoint at = receiver->mapTo(window_, drop->position().toPoint());
    QWidget* under = window_->childAt(at);
    const QStringList files = droppedFiles(drop->mimeData());
    std::function<void()> action = files.isEmpty() ? nullptr : plan_(files, under ? under : window_.data());
    if (!action) {
        drop->ignore();
        return true;  // refused here, so no box takes the link as text either
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop)
        QMetaObject::invokeMethod(
            this, [action = std::move(action)] { fw::HandlerGuard::run(action); }, Qt::QueuedConnection);
    return true;
}

}  // namespace clip_drop
