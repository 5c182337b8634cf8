// The per-user version store and the install step that records the version.
#include "framework/VersionStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class VersionStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        // The store path is derived from XDG_CONFIG_HOME, so each test reads and writes only its
        // own temporary folder.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    }
    void write(const QByteArray& content) {
        // write replaces the whole store file at splicora/registry with the given bytes.
        QDir().mkpath(config.path() + "/splicora");
        QFile f(config.path() + "/splicora/registry");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QTemporaryDir config;
};

TEST_F(VersionStore, ReadsTheKeysValue) {
    EXPECT_EQ(fw::versionStorePath(), config.path() + "/splicora/registry");
    // A missing file gives no value rather than an error.
    EXPECT_FALSE(fw::RegQueryValue(fw::kVersionKey));  // no file

    // The store holds key=value lines. '#' lines and other keys are skipped, and the trailing "\r"
    // is removed from the value.
    write("# comment\nSoftware\\Other=9\nSoftware\\Splicora\\Version=2.1\r\n");
    EXPECT_EQ(fw::RegQueryValue(fw::kVersionKey), "2.1");
    write("Software\\Splicora\\Version=\n");
    // A present but empty value is returned as an empty string, distinct from a missing key.
    EXPECT_EQ(fw::RegQueryValue(fw::kVersionKey), "");
    write("Software\\Splicora\\Version=a=b;c\n");
    // Only the first '=' separates key from value; later '=' and ';' stay in the value.
    EXPECT_EQ(fw::RegQueryValue(fw::kVersionKey), "a=b;c");
    write("Software\\Splicora\\Versions=3\n");
    // The key must match exactly, so "Versions" is not "Version".
    EXPECT_FALSE(fw::RegQueryValue(fw::kVersionKey));
}

TEST_F(VersionStore, AValueThatDoesNotFitIsMissing) {
    write("Software\\Splicora\\Version=" + QByteArray(511, '7') + "\n");
    // With a limit of 512, a 511-character value fits, while 512 or more counts as missing.
    EXPECT_EQ(fw::RegQueryValue(fw::kVersionKey, 512)->size(), 511u);
    write("Software\\Splicora\\Version=" + QByteArray(512, '7') + "\n");
    EXPECT_FALSE(fw::RegQueryValue(fw::kVersionKey, 512));
}

TEST_F(VersionStore, TheInstallStepRecordsTheVersionAndKeepsOtherLines) {
    write("# mine\nSoftware\\Other=keep;me\nSoftware\\Splicora\\Version=0.9\n");
    auto record = [this](const QString& version) {
        QProcess cmake;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config.path());
        // DESTDIR is removed so that the script writes into the store under XDG_CONFIG_HOME.
        env.remove("DESTDIR");
        cmake.setProcessEnvironment(env);
        cmake.start(SPLICORA_CMAKE, {"-DSPLICORA_RECORD_VERSION=" + version, "-P", SPLICORA_RECORD_SCRIPT});
        ASSERT_TRUE(cmake.waitForFinished(60000));
        ASSERT_EQ(cmake.exitCode(), 0) << cmake.readAllStandardError().toStdString();
    };
    record("1.0.0.1");
    record("1.0.0.2");
    EXPECT_EQ(fw::RegQueryValue(fw::kVersionKey), "1.0.0.2");
    QFile f(fw::versionStorePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    EXPECT_TRUE(content.contains("Software\\Other=keep;me\n"));
    EXPECT_TRUE(content.contains("# mine\n"));
    // Two runs leave a single Version line holding the later value, with the comment and the other
    // key kept.
    EXPECT_EQ(content.count("Software\\Splicora\\Version="), 1);
}

}  // namespace
