#include "app/ComposeApp.h"

#include <QApplication>

// The application object. The skin's client (SkinEngine) is defined with
// the application class.
CComposeApp theApp;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Splicora"));
    theApp.InitInstance();
    SkinEngine.ReleaseDispatch();  // before the application object goes
    return 0;
}
