#include "app/MainDialog.h"

#include "app/AboutDialog.h"
#include "app/HelpWindow.h"
#include "framework/DesktopOpen.h"
#include "res/Resource.h"

#include <QMenu>
#include <QShortcut>

std::string g_programDirectory;

CMainDialog::CMainDialog(QWidget* parent)
    : fw::Dialog(res::dialogTemplate(res::IDD_MAIN), parent), m_icon(res::loadIcon(res::IDR_MAINFRAME)) {
    addCommand(fw::ID_HELP, [this] { OpenHelpPage(); });
    m_composePage.setAboutBox([] {
        CAboutDialog about;
        about.DoModal();
    });
}

CMainDialog::~CMainDialog() {
    if (g_mainWindow == this) g_mainWindow = nullptr;
}

bool CMainDialog::OnInitDialog() {
    fw::Dialog::OnInitDialog();
    SetIcon(m_icon, true);
    SetIcon(m_icon, false);
    g_mainWindow = this;
    MoveWindow(0, 0, 800, 720);
    m_composePage.Create(GetSafeHwnd());
    m_composePage.MoveWindow(2, 2, 798, 718);
    m_composePage.ShowWindow(true);

    // F1 raises the help command wherever the focus is in this window.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), GetSafeHwnd());
    help->setContext(Qt::WindowShortcut);
    QObject::connect(help, &QShortcut::activated, GetSafeHwnd(), [this] { OnCommand(fw::ID_HELP); });

    // The page has no window menu here; its context menu carries the About entry.
    if (QWidget* page = m_composePage.GetSafeHwnd()) {
        page->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(page, &QWidget::customContextMenuRequested, page, [this, page](const QPoint& at) {
            QMenu menu(page);
            QAction* about = menu.addAction(res::loadString(res::IDS_ABOUTBOX));
            if (menu.exec(page->mapToGlobal(at)) == about)
                m_composePage.SendMessage(fw::WM_SYSCOMMAND, res::IDM_ABOUTBOX, 0);
        });
    }
    return true;
}

void CMainDialog::OpenHelpPage() {
    const QString page = QString::fromStdString(g_programDirectory + "help/help.html");
    // Where the desktop cannot open it, the page still shows, in our own window.
    if (!fw::ShellOpen(page)) showHelpWindow(page, GetSafeHwnd());
}
