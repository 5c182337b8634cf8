// Files dropped on a window (the page). A drop of local files is taken only
// when each one exists and is not a folder and the window's plan has a use
// for them where they are dropped; anything else (a web link, a folder, too
// many files) is refused while it is dragged (the pointer shows it cannot
// drop) and ignored if it is dropped anyway, so nothing changes. Drags
// without files (plain text) go on to the boxes as before.
//
// A drag of one or two such files is taken wherever it enters the window;
// whether it may be let go is decided at every position it moves to.
//
// The plan runs after the drop has ended, from the event loop and inside the
// handler boundary, so it may open message boxes and dialogs.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QMimeData;
class QWidget;

namespace clip_drop {

// The local files a drop carries, as absolute paths in their order; empty
// when it carries no URL, or any URL that is not an existing local file.
QStringList droppedFiles(const QMimeData* data);

// The most files a drop on the page can use (the two videos).
inline constexpr int kMostFiles = 2;

// What the window will do with `files` dropped over `under` (its deepest
// child under the pointer, or the window itself), or an empty function when
// it refuses them there.
using Plan = std::function<std::function<void()>(const QStringList& files, QWidget* under)>;

class DropTargets : public QObject {
public:
    // Takes drops anywhere inside `window` (created with all its children).
    DropTargets(QWidget* window, Plan plan);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    Plan plan_;
};

}  // namespace clip_drop
