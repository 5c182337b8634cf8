// The open and save file dialogs, set up from the framework's filter text:
// "|"-separated description/pattern pairs ending in "||" (or "|"), e.g.
// "All Files (*.*)|*.*|QuickTime (*.mov) | *.mov|". Patterns are trimmed and
// split at ";"; "*.*" means every file, names without an extension included.
//
// The save dialog may name a new file, appends the selected filter's
// extension to a name typed without one, and asks before it replaces an
// existing file. The open dialog with OFN_FILEMUSTEXIST takes existing files only.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QWidget;

namespace fw {

inline constexpr uint32_t OFN_FILEMUSTEXIST = 0x1000;

struct FileFilter {
    QString description;   // as given, spaces included
    QStringList patterns;  // trimmed, "*.*" turned into "*"
};

// Parses the filter text; pairs without a pattern are dropped.
std::vector<FileFilter> parseFileFilter(const QString& filterText);

class CFileDialog {
public:
    CFileDialog(bool openFileDialog, const QString& defaultExtension, const QString& fileName, uint32_t flags,
                const QString& filter, QWidget* owner);

    // The folder the dialog opens in; without one it opens in the process's
    // working folder. A name given to the constructor is shown inside it.
    void SetInitialDirectory(const QString& folder) { initialDirectory_ = folder; }

    // Runs the dialog modally: IDOK with a file chosen, IDCANCEL otherwise.
    int DoModal();
    QString GetPathName() const { return path_; }
    // The text after the last dot of the file name, empty when there is none.
    QString GetFileExt() const;

private:
    bool open_;
    QString defaultExtension_;
    QString fileName_;
    QString initialDirectory_;
    uint32_t flags_;
    std::vector<FileFilter> filters_;
    QWidget* owner_;
    QString path_;
};

}  // namespace fw
