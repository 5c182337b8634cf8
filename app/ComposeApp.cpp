#include "app/ComposeApp.h"

#include "app/MainDialog.h"
#include "app/StartupHooks.h"
#include "app/StyleSheetSkin.h"
#include "framework/Dispatch.h"
#include "framework/HandlerGuard.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyleFactory>
#include <QTimer>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#ifdef SPLICORA_HAVE_VIDEOEDIT
#include "videoedit/VideoEditControl.h"
#endif

fw::DispatchDriver SkinEngine;

namespace {

// Registers the controls the pages can host. Without the video edit control
// the page gets an empty frame and every control call fails with a message.
void AfxEnableControlContainer() {
#ifdef SPLICORA_HAVE_VIDEOEDIT
    videoedit::registerVideoEditControl(fw::ControlFactory::instance());
#endif
}

void skinCall(int dispid, const fw::VariantList& args) {
    try {
        SkinEngine.InvokeHelper(dispid, args);
    } catch (const fw::AutomationError& e) {
        // The skin never stops start-up; the reason still reaches the log.
        std::cerr << "splicora: skin: " << e.what() << '\n';
    }
}

}  // namespace

std::string programDirectoryOfExecutable() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    std::string dir = exe.parent_path().string();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

QStringList filesFromArguments(const QStringList& arguments) {
    QStringList files;
    for (qsizetype i = 1; i < arguments.size(); ++i) files << QFileInfo(arguments[i]).absoluteFilePath();
    return files;
}

bool CComposeApp::InitInstance() {
    AfxEnableControlContainer();

    g_programDirectory = programDirectoryOfExecutable();
    if (!g_programDirectory.empty() && chdir(g_programDirectory.c_str()) != 0)
        std::cerr << "splicora: cannot change to " << g_programDirectory << '\n';

    // One look on every desktop, so the skin draws the same everywhere.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);

    registerSkinClass(fw::ObjectRegistry::instance());

    if (SkinEngine.CreateDispatch(QString::fromLatin1(kSkinProgId))) {
        skinCall(skin_dispid::SetSkinFlagA, {fw::Variant::i4(0)});
        skinCall(skin_dispid::SetSkinFlagB, {fw::Variant::i4(1)});
        skinCall(skin_dispid::LoadSkinFile, {fw::Variant::bstr("Christmas_2006.skf")});
        skinCall(skin_dispid::ActivateSkin, {});
    }

    {
        CMainDialog dlg;
        m_pMainWnd = &dlg;
        if (!m_filesToOpen.isEmpty()) {
            // From the dialog's own loop, once its window and page are up.
            std::vector<std::string> files;
            for (const QString& file : m_filesToOpen) files.push_back(file.toStdString());
            QTimer::singleShot(
                0, [&dlg, files] { fw::HandlerGuard::run([&dlg, &files] { dlg.m_composePage.OnOpenFiles(files); }); });
        }
        StartupHooks hooks(dlg);
        dlg.DoModal();
        m_pMainWnd = nullptr;
    }
    return false;
}
