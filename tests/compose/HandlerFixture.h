// A compose page hosted in a plain window with the recording fake control
// at item 1005, and helpers to answer its modal windows from the test.
#pragma once

#include "compose/ComposePage.h"
#include "control/VideoEditContract.h"
#include "framework/DataExchange.h"
#include "res/Resource.h"

#include "FakeVideoEdit.h"
#include "ModalAnswerer.h"
#include "QtPrinters.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pagetest {

namespace dispid = contract::dispid;
namespace event = contract::event;
using Log = std::vector<std::string>;

// The log text of an argument as the fake writes it, e.g. r4(23.98).
inline std::string r4(double v) { return fw::Variant::r4(static_cast<float>(v)).describe(); }

// Replaces every "$P" in the lines by `path`.
inline Log withPath(Log lines, const std::string& path) {
    for (auto& line : lines)
        for (size_t at = line.find("$P"); at != std::string::npos; at = line.find("$P", at + path.size()))
            line.replace(at, 2, path);
    return lines;
}

inline Log operator+(Log a, const Log& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Counts and closes every dialog other than a message box that opens while it
// is armed, so a handler that should have ended at a prompt fails the test
// instead of leaving it waiting in a dialog nobody answers.
class DialogTrap {
public:
    explicit DialogTrap(bool armed) {
        if (!armed) return;
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog && !qobject_cast<QMessageBox*>(dialog) && dialog->isVisible()) {
                ++caught_;
                dialog->reject();
            }
        });
        timer_.start(20);
    }
    int caught() const { return caught_; }

private:
    QTimer timer_;
    int caught_ = 0;
};

// Fails the running case when one modal window stays open longer than a
// handler ever needs (nobody answers it: a handler went on where it should
// have ended) and closes it, and every one that follows, so the case ends
// in seconds with a failed assertion instead of waiting for the run's
// timeout. The failure carries the case's SCOPED_TRACE.
class ModalWatchdog {
public:
    static constexpr int kLimitMs = 10000;

    ModalWatchdog() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { check(); });
        timer_.start(50);
    }

private:
    void check() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) {
            watched_ = nullptr;
            return;
        }
        if (modal != watched_) {
            watched_ = modal;
            openFor_.start();
            return;
        }
        if (openFor_.elapsed() < kLimitMs) return;
        ADD_FAILURE() << "a " << modal->metaObject()->className() << " (\"" << modal->windowTitle().toStdString()
                      << "\") has been waiting for an answer for " << kLimitMs / 1000 << " s; the watchdog closes it";
        watched_ = nullptr;
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        else modal->close();
    }

    QTimer timer_;
    QPointer<QWidget> watched_;
    QElapsedTimer openFor_;
};

class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        host.resize(800, 720);
        host.show();
        ASSERT_TRUE(page.Create(&host));
        fake = factory.last();
        ASSERT_NE(fake, nullptr);
        fake->clearLog();
    }

    QString boxText(int id) const { return fw::itemText(page.GetDlgItem(id)); }
    void setBoxText(int id, const QString& text) { fw::setItemText(page.GetDlgItem(id), text); }
    bool enabled(int id) const { return page.GetDlgItem(id)->isEnabled(); }

    // Puts the transport into `state` as the handlers would leave it.
    void setTransport(const std::string& state) {
        page.m_transportState = state;
        page.m_pauseButton.EnableWindow(state != "STOP");
        page.m_stopButton.EnableWindow(state != "STOP");
    }

    // An existing file in the test's folder; answers its full path.
    std::string touch(const QString& name) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return dir.filePath(name).toStdString();
    }

    // The next file dialog picks `path` (a name typed into the test's folder)
    // and accepts; with an empty path it is cancelled. `filtersSeen` gets
    // the dialog's filters followed by the one in force.
    void answerFileDialog(const std::string& path, QStringList* filtersSeen = nullptr) {
        answers.next([this, path, filtersSeen](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr) << "expected a file dialog";
            if (filtersSeen) *filtersSeen = dialog->nameFilters() << dialog->selectedNameFilter();
            if (path.empty()) {
                dialog->reject();
                return;
            }
            // Typed into the name box, as a user would: selectFile() leaves a
            // name box alone once it has the focus, which a busy machine may
            // give it before the answer runs.
            fake::chooseFile(dialog, dir.path(), QString::fromStdString(path));
        });
    }

    fake::FakeVideoEditFactory factory;  // outlives the page, which creates the fake
    fake::ModalAnswerer answers;
    ModalWatchdog watchdog;
    QTemporaryDir dir;
    QWidget host;
    CComposePage page;
    fake::FakeVideoEdit* fake = nullptr;
};

}  // namespace pagetest
