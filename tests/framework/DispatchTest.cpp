// Variants, the control factory and the site that hosts a created control.
#include "framework/Controls.h"
#include "framework/Dispatch.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Typed reads accept only the exact stored type, so i4 as i2 and r4 as r8 both throw, as does
// reading an empty Variant. Equality also compares type, so i2(1) and i4(1) differ.
TEST(Variant, TypedReadsRefuseOtherTypes) {
    EXPECT_EQ(fw::Variant::i2(-5).toI2(), -5);
    EXPECT_EQ(fw::Variant::r4(24.0f).toR4(), 24.0f);
    EXPECT_EQ(fw::Variant::bstr("a.mov").toBStr(), "a.mov");
    EXPECT_THROW(fw::Variant::i4(5).toI2(), fw::AutomationError);
    EXPECT_THROW(fw::Variant::r4(1).toR8(), fw::AutomationError);
    EXPECT_THROW(fw::Variant().toBool(), fw::AutomationError);
    EXPECT_EQ(fw::Variant::r8(12.5).describe(), "VT_R8 12.5");
    EXPECT_EQ(fw::Variant::boolean(true).describe(), "VT_BOOL TRUE");
    EXPECT_NE(fw::Variant::i2(1), fw::Variant::i4(1));
}

// A minimal Control whose widget is a plain QWidget under the given parent; advise and invoke do
// nothing.
class NullControl : public fw::Control {
public:
    explicit NullControl(QWidget* parent) : widget_(new QWidget(parent)) {}
    QWidget* widget() override { return widget_; }
    void advise(fw::EventSink*, int) override {}
    fw::Variant invoke(int, fw::InvokeKind, const fw::VariantList&) override { return {}; }
    QWidget* widget_;
};

TEST(ControlSite, HostsARegisteredClassOrSaysWhyNot) {
    fw::ControlFactory factory;
    QByteArray seen;
    // The creator records the state bytes it receives so the test can check that they are passed
    // through unchanged.
    factory.registerClass("{AB}", [&seen](QWidget* parent, const QByteArray& state) {
        seen = state;
        return std::make_unique<NullControl>(parent);
    });
    factory.registerClass("{BROKEN}", [](QWidget*, const QByteArray&) -> std::unique_ptr<fw::Control> {
        throw std::runtime_error("no sound device");
    });

    QWidget page;
    fw::ControlSite hosted(&page);
    // The lookup ignores case, so "{ab}" finds "{AB}". The created widget is reparented under the
    // site itself.
    hosted.create(factory, "{ab}", QByteArray("state"));  // class ids ignore case
    ASSERT_NE(hosted.control(), nullptr);
    EXPECT_EQ(hosted.control()->widget()->parentWidget(), &hosted);
    EXPECT_EQ(seen, QByteArray("state"));

    fw::ControlSite missing(&page);
    // An unregistered id leaves control null, and whyNot names the id.
    missing.create(factory, "{CD}", {});
    EXPECT_EQ(missing.control(), nullptr);
    EXPECT_NE(missing.whyNot().find("{CD}"), std::string::npos);

    fw::ControlSite broken(&page);
    // An exception from the creator is turned into whyNot text, and no control is kept.
    broken.create(factory, "{BROKEN}", {});
    EXPECT_EQ(broken.control(), nullptr);
    EXPECT_NE(broken.whyNot().find("no sound device"), std::string::npos);

    factory.unregisterClass("{AB}");
    EXPECT_FALSE(factory.isRegistered("{AB}"));
}

}  // namespace
