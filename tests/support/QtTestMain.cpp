// GoogleTest main for widget tests: a QApplication on the offscreen platform
// unless the environment names another, and a configuration folder of the
// run's own, so no test reads or changes the user's settings (tests that
// need a particular one point XDG_CONFIG_HOME elsewhere themselves).
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    if (config.isValid()) qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
