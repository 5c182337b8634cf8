#include "app/ComposeApp.h"
#include "app/TerminationSignals.h"

#include <QApplication>

#include <csignal>

// The application object. The skin's client (SkinEngine) is defined with
// the application class.
CComposeApp theApp;

int main(int argc, char** argv) {
    // A file-size limit reached while saving fails that save with "File too
    // large" (the write returns EFBIG) instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Splicora"));
    // SIGTERM and SIGHUP close the windows, cancelling a merge, as a close would.
    TerminationSignals terminationSignals;
    theApp.m_filesToOpen = filesFromArguments(QApplication::arguments());
    theApp.InitInstance();
    SkinEngine.ReleaseDispatch();  // before the application object goes
    terminationSignals.endBySignalReceived();
    return 0;
}
