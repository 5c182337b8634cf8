/*
 * Runs the test-report and screenshot hooks from a 50 ms timer, which the constructor starts only
 * when either environment variable is non-empty. Each tick first accepts an active modal message
 * box and logs its text. Otherwise it waits until the main window has been visible for four ticks.
 * It then stops the timer, saves the screenshot, prints the report and raises help as asked, and
 * closes the window.
 */
#include "app/StartupHooks.h"

#include "app/MainDialog.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>

#include <iostream>

StartupHooks::StartupHooks(CMainDialog& dialog)
    : dialog_(dialog), report_(qEnvironmentVariable("SPLICORA_TEST_REPORT")),
      screenshot_(qEnvironmentVariable("SPLICORA_SCREENSHOT")) {
    if (report_.isEmpty() && screenshot_.isEmpty()) return;
    timer_.setInterval(50);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
}

void StartupHooks::tick() {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        std::cerr << "message box: " << box->text().toStdString() << '\n';
        box->accept();
        return;
    }
    QWidget* window = dialog_.GetSafeHwnd();
    if (!window || !window->isVisible()) return;
    // settle_ counts only ticks that find the window visible, so the fourth such tick, about 150
    // ms after the first, is the one that proceeds.
    if (++settle_ < 4) return;  // let the first layout and paint pass
    timer_.stop();
    if (!screenshot_.isEmpty()) {
        const bool saved = window->grab().save(screenshot_, "PNG");
        std::cout << (saved ? "screenshot=" : "screenshot failed=") << screenshot_.toStdString() << std::endl;
    }
    if (!report_.isEmpty()) {
        std::cout << "programDirectory=" << g_programDirectory << '\n'
                  << "currentDirectory=" << QDir::currentPath().toStdString() << "/\n"
                  << "skin=" << (qApp->styleSheet().isEmpty() ? "none" : "applied") << '\n'
                  << "title=" << dialog_.GetWindowText().toStdString() << '\n'
                  << "firstVideo=" << dialog_.m_composePage.m_firstVideoPath << '\n'
                  << "secondVideo=" << dialog_.m_composePage.m_secondVideoPath << std::endl;
        dialog_.OnCommand(fw::ID_HELP);
    }
    window->close();
}
