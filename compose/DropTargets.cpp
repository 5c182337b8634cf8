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

    const QStringList files = droppedFiles(drop->mimeData());
    const QPoint pos = drop->position().toPoint();
    if (type == QEvent::DragEnter) {
        // Taken wherever it enters: a drag from a file manager crosses a
        // label, a frame or the preview before it reaches a row, and a drag
        // refused on entry is not asked about again as it moves on. Whether
        // the files may be let go is decided at each position below.
        if (files.isEmpty() || files.size() > kMostFiles) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        return true;
    }

    auto* receiver = static_cast<QWidget*>(watched);
    QWidget* under = window_->childAt(receiver->mapTo(window_, pos));
    std::function<void()> action = files.isEmpty() ? nullptr : plan_(files, under ? under : window_.data());
    // The answer holds for this one point, so every further move is asked again.
    const QRect here(pos, QSize(1, 1));
    if (!action) {
        if (type == QEvent::DragMove) static_cast<QDragMoveEvent*>(drop)->ignore(here);
        else drop->ignore();
        return true;  // refused here, so no box takes the link as text either
    }
    drop->setDropAction(Qt::CopyAction);
    if (type == QEvent::DragMove) {
        static_cast<QDragMoveEvent*>(drop)->accept(here);
        return true;
    }
    drop->accept();
    QMetaObject::invokeMethod(
        this, [action = std::move(action)] { fw::HandlerGuard::run(action); }, Qt::QueuedConnection);
    return true;
}

}  // namespace clip_drop
