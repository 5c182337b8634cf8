// A compose page created inside a stand-in main window, hosting the
// recording fake control, with a private version store.
#pragma once

#include "compose/ComposePage.h"
#include "res/Resource.h"

#include "FakeVideoEdit.h"
#include "ModalAnswerer.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Each test gets its own temporary settings folder holding version "2.1", set in SetUp before
// anything reads it; the page itself is made only when a test calls createPage, which may follow a
// different storeVersion or removeVersionStore.
class PageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        // Points the settings location at this test's temporary folder, so storeVersion below
        // writes there and not into the user's own settings.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        storeVersion("2.1");
    }

    // Creates the page as the main window does: main window first, then the page.
    void createPage() {
        mainWindow = std::make_unique<fw::Dialog>(res::dialogTemplate(res::IDD_MAIN));
        ASSERT_TRUE(mainWindow->Create(nullptr));
        // The global is set before the page is created, so it is already in place while Create
        // runs.
        g_mainWindow = mainWindow.get();
        page = std::make_unique<CComposePage>();
        ASSERT_TRUE(page->Create(mainWindow->GetSafeHwnd()));
    }

    void TearDown() override {
        // Teardown runs in the reverse order of createPage: the page, whose parent handle is the
        // main window, goes first, and the global is cleared before the main window it points to
        // is destroyed.
        page.reset();
        g_mainWindow = nullptr;
        mainWindow.reset();
    }

    void storeVersion(const QByteArray& value) {
        QDir().mkpath(config.path() + "/splicora");
        QFile f(config.path() + "/splicora/registry");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One key=value line; for "2.1" the line is Software\Splicora\Version=2.1.
        f.write("Software\\Splicora\\Version=" + value + "\n");
    }
    void removeVersionStore() { QFile::remove(config.path() + "/splicora/registry"); }

    QLineEdit* edit(int id) const { return qobject_cast<QLineEdit*>(page->GetDlgItem(id)); }
    QPushButton* button(int id) const { return qobject_cast<QPushButton*>(page->GetDlgItem(id)); }
    QRadioButton* radio(int id) const { return qobject_cast<QRadioButton*>(page->GetDlgItem(id)); }
    // Dereferences the factory's last control, so it is only usable once the page has made one.
    fake::FakeVideoEdit& control() const { return *factory->last(); }

    QTemporaryDir config;
    std::unique_ptr<fake::FakeVideoEditFactory> factory = std::make_unique<fake::FakeVideoEditFactory>();
    fake::ModalAnswerer answers;
    std::unique_ptr<fw::Dialog> mainWindow;
    std::unique_ptr<CComposePage> page;
};
