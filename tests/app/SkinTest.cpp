// The skinning object: loading a style sheet and applying it, never failing
// start-up for a missing file.
#include "app/StyleSheetSkin.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class Skin : public ::testing::Test {
protected:
    // Clears the application style sheet so that a test which applied a skin leaves no look behind
    // for the next one.
    void TearDown() override { qApp->setStyleSheet(QString()); }
    // Invokes a dispid as a method on the object directly, without going through a ProgID or a
    // driver.
    fw::Variant call(fw::DispatchObject& skin, int dispid, fw::VariantList args = {}) {
        return skin.invoke(dispid, fw::InvokeKind::Method, args);
    }
};

TEST_F(Skin, TheProgIdGivesAnObjectThatAppliesTheFile) {
    QTemporaryDir dir;
    QFile file(dir.filePath("festive.skf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("QDialog { background-color: #1d4a2c; }");
    file.close();

    fw::ObjectRegistry registry;
    registerSkinClass(registry);
    fw::DispatchDriver driver;
    ASSERT_TRUE(driver.CreateDispatch(kSkinProgId, registry));
    // Flag A is 0 and flag B is 1; with B at 1 the loaded file is applied verbatim as the
    // application style sheet.
    driver.InvokeHelper(skin_dispid::SetSkinFlagA, {fw::Variant::i4(0)});
    driver.InvokeHelper(skin_dispid::SetSkinFlagB, {fw::Variant::i4(1)});
    driver.InvokeHelper(skin_dispid::LoadSkinFile, {fw::Variant::bstr(file.fileName().toStdString())});
    driver.InvokeHelper(skin_dispid::ActivateSkin);
    EXPECT_EQ(qApp->styleSheet(), "QDialog { background-color: #1d4a2c; }");

    fw::DispatchDriver unknown;
    // An unregistered ProgID creates nothing, and a driver with no object throws AutomationError
    // on a call.
    EXPECT_FALSE(unknown.CreateDispatch("Other.Skin", registry));
    EXPECT_THROW(unknown.InvokeHelper(skin_dispid::ActivateSkin), fw::AutomationError);
}

TEST_F(Skin, AMissingFileOrFlagBZeroLeavesTheSystemLook) {
    StyleSheetSkin skin;
    // A missing file is not an error: activation simply leaves the style sheet empty.
    call(skin, skin_dispid::LoadSkinFile, {fw::Variant::bstr("/nonexistent/Christmas_2006.skf")});
    call(skin, skin_dispid::ActivateSkin);
    EXPECT_TRUE(qApp->styleSheet().isEmpty());

    QTemporaryDir dir;
    QFile file(dir.filePath("a.skf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("QLabel { color: red; }");
    file.close();
    // Flag B at 0 keeps even a readable file from being applied.
    call(skin, skin_dispid::SetSkinFlagB, {fw::Variant::i4(0)});
    call(skin, skin_dispid::LoadSkinFile, {fw::Variant::bstr(file.fileName().toStdString())});
    call(skin, skin_dispid::ActivateSkin);
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

TEST_F(Skin, WrongCallsAreAutomationErrors) {
    StyleSheetSkin skin;
    // A string where an int4 is expected, a missing file argument and an unknown dispid each throw
    // AutomationError.
    EXPECT_THROW(call(skin, skin_dispid::SetSkinFlagA, {fw::Variant::bstr("0")}), fw::AutomationError);
    EXPECT_THROW(call(skin, skin_dispid::LoadSkinFile), fw::AutomationError);
    EXPECT_THROW(call(skin, 99), fw::AutomationError);
}

}  // namespace
