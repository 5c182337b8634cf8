#include "framework/FileDialog.h"

#include "framework/Messages.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

#include <functional>

namespace fw {

std::vector<FileFilter> parseFileFilter(const QString& filterText) {
    std::vector<FileFilter> filters;
    const QStringList parts = filterText.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        FileFilter filter;
        filter.description = parts[i];
        for (const QString& raw : parts[i + 1].split(QLatin1Char(';'))) {
            QString pattern = raw.trimmed();
            if (pattern.isEmpty()) continue;
            if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
            filter.patterns << pattern;
        }
        if (filter.description.isEmpty() && filter.patterns.isEmpty()) break;  // the closing "||"
        if (!filter.patterns.isEmpty()) filters.push_back(filter);
    }
    return filters;
}

namespace {

// Qt reads the patterns from the last parentheses of a filter; the
// description stays as the user sees it (details are hidden).
QString qtFilter(const FileFilter& f) {
    return f.description.trimmed() + QStringLiteral(" (") + f.patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// "*.mov" gives "mov"; "*" and patterns with wildcards after the dot give none.
QString extensionOf(const FileFilter& f) {
    if (f.patterns.isEmpty()) return {};
    const QString& p = f.patterns.first();
    if (!p.startsWith(QLatin1String("*."))) return {};
    const QString ext = p.mid(2);
    if (ext.contains(QLatin1Char('*')) || ext.contains(QLatin1Char('?'))) return {};
    return ext;
}

// Sets the default suffix from the filter in force just before Qt checks the
// chosen name, so the overwrite question is asked about the real name.
class FileDialogWindow : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    std::function<QString(const QString&)> suffixFor;
    void accept() override {
        if (suffixFor) setDefaultSuffix(suffixFor(selectedNameFilter()));
        QFileDialog::accept();
    }
};

}  // namespace

CFileDialog::CFileDialog(bool openFileDialog, const QString& defaultExtension, const QString& fileName, uint32_t flags,
                         const QString& filter, QWidget* owner)
    : open_(openFileDialog), defaultExtension_(defaultExtension), fileName_(fileName), flags_(flags),
      filters_(parseFileFilter(filter)), owner_(owner) {}

int CFileDialog::DoModal() {
    QWidget* owner = owner_ ? owner_->window() : QApplication::activeWindow();
    FileDialogWindow dialog(owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setAcceptMode(open_ ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    if (open_) dialog.setFileMode((flags_ & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    else dialog.setFileMode(QFileDialog::AnyFile);  // saving names new files; Qt asks before replacing

    QStringList qtFilters;
    for (const auto& f : filters_) qtFilters << qtFilter(f);
    if (!qtFilters.isEmpty()) dialog.setNameFilters(qtFilters);

    if (!open_)
        dialog.suffixFor = [this, qtFilters](const QString& selected) {
            // A name typed without an extension gets the selected filter's.
            // Qt names the filter in force in full or, with details hidden, by its description.
            for (int i = 0; i < qtFilters.size(); ++i)
                if (selected == qtFilters[i] || selected == filters_[i].description.trimmed())
                    return extensionOf(filters_[i]);
            return defaultExtension_;
        };
    if (!initialDirectory_.isEmpty()) dialog.setDirectory(initialDirectory_);
    // A save dialog shows the name in its name box; when the user picks
    // another type, the dialog changes the name's extension to that type's.
    if (!fileName_.isEmpty()) dialog.selectFile(fileName_);

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        path_.clear();
        return IDCANCEL;
    }
    path_ = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
    return IDOK;
}

QString CFileDialog::GetFileExt() const {
    const QString name = QFileInfo(path_).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

}  // namespace fw
