// The compose page: its state after start, its data exchange with the
// controls of its template, its title, and how control failures end handlers.
#include "PageFixture.h"

#include "control/VideoEditContract.h"
#include "framework/DataExchange.h"

#include <QTest>

namespace {

using namespace res;

// Boxes bound to numbers; each shows "0" after start. IDC_TRANSITION_ID is also in kDisplayBoxes,
// as a number box the user cannot edit.
const int kNumberBoxes[] = {IDC_CURRENT_TIME,     IDC_FIRST_VIDEO_START,  IDC_FIRST_VIDEO_END,  IDC_FIRST_AUDIO_START,
                            IDC_FIRST_AUDIO_END,  IDC_SECOND_VIDEO_START, IDC_SECOND_VIDEO_END, IDC_SECOND_AUDIO_START,
                            IDC_SECOND_AUDIO_END, IDC_TRANSITION_START,   IDC_TRANSITION_END,   IDC_TRANSITION_ID,
                            IDC_OUTPUT_WIDTH,     IDC_OUTPUT_HEIGHT,      IDC_FRAME_RATE};
// Boxes that only display values and are disabled after start.
const int kDisplayBoxes[] = {IDC_FIRST_VIDEO_PATH,  IDC_FIRST_AUDIO_PATH, IDC_SECOND_VIDEO_PATH,
                             IDC_SECOND_AUDIO_PATH, IDC_TRANSITION_NAME,  IDC_TRANSITION_ID};

using ComposePage = PageFixture;

// Constructing the page creates no window and no control (the factory count stays 0). Both modes
// hold -1 until start, while the icon is already loaded.
TEST_F(ComposePage, ConstructionTouchesNoWindow) {
    CComposePage fresh;
    EXPECT_EQ(fresh.GetSafeHwnd(), nullptr);
    EXPECT_EQ(fresh.m_transportState, "STOP");
    EXPECT_EQ(fresh.m_aspectMode, -1);
    EXPECT_EQ(fresh.m_resizeMode, -1);
    EXPECT_FALSE(fresh.m_icon.isNull());
    EXPECT_EQ(factory->created(), 0);
}

// Start sets both modes to 0, which checks the first radio of each group, and makes StopPlayback
// as its only control call.
TEST_F(ComposePage, RightAfterStart) {
    createPage();
    EXPECT_EQ(control().log(), std::vector<std::string>{"StopPlayback()"});  // the first and only call
    EXPECT_EQ(page->m_transportState, "STOP");
    EXPECT_EQ(page->m_aspectMode, 0);
    EXPECT_EQ(page->m_resizeMode, 0);

    for (int id : kNumberBoxes) EXPECT_EQ(edit(id)->text(), "0") << id;
    for (int id : kDisplayBoxes) EXPECT_FALSE(edit(id)->isEnabled()) << id;
    for (int id : {IDC_FIRST_VIDEO_PATH, IDC_FIRST_AUDIO_PATH, IDC_SECOND_VIDEO_PATH, IDC_SECOND_AUDIO_PATH,
                   IDC_TRANSITION_NAME})
        EXPECT_TRUE(edit(id)->text().isEmpty()) << id;
    // Time boxes are right-aligned, and the output width box is not.
    for (int id : {IDC_FIRST_VIDEO_START, IDC_CURRENT_TIME, IDC_TRANSITION_END})
        EXPECT_TRUE(edit(id)->alignment() & Qt::AlignRight) << id;
    EXPECT_FALSE(edit(IDC_OUTPUT_WIDTH)->alignment() & Qt::AlignRight);

    // Two groups: IDC_ASPECT_RATIO and IDC_FIT_TO_WINDOW form the aspect group, and the other four
    // radios form the resize group.
    EXPECT_TRUE(radio(IDC_ASPECT_RATIO)->isChecked());
    EXPECT_FALSE(radio(IDC_FIT_TO_WINDOW)->isChecked());
    EXPECT_TRUE(radio(IDC_STRETCH_TO_FIT)->isChecked());
    for (int id : {IDC_NO_RESIZE, IDC_RESIZE_PRESERVE_ASPECT, IDC_RESIZE_CROP}) EXPECT_FALSE(radio(id)->isChecked());

    EXPECT_FALSE(button(IDC_PAUSE)->isEnabled());
    EXPECT_FALSE(button(IDC_STOP)->isEnabled());
    EXPECT_TRUE(button(IDC_PLAY)->isEnabled());

    // The control was made from the template's item with its initial state.
    // Its size and the keep-aspect byte written out, not taken from the shared
    // header: the preview starts letterboxed, as "Aspect ratio" is checked.
    const QByteArray state = control().initialState();
    EXPECT_EQ(state.size(), 129);
    EXPECT_TRUE(state.startsWith("SVEC"));
    EXPECT_EQ(state[5], 1);
    EXPECT_EQ(control().controlId(), IDC_VIDEO_EDIT);
    // The control occupies its template rectangle, here in pixels.
    EXPECT_EQ(page->GetDlgItem(IDC_VIDEO_EDIT)->geometry(), QRect(28, 232, 346, 170));
    EXPECT_TRUE(answers.messages().empty());
}

TEST_F(ComposePage, TabWalksTheBoxesRowByRow) {
    createPage();
    QWidget* window = page->GetSafeHwnd();
    // The window must be shown and active before focus and Tab can move between widgets.
    window->window()->show();
    QApplication::setActiveWindow(window->window());
    // Row by row from the top; the disabled path and name boxes, the radio
    // buttons and the picture area are no stops.
    const std::vector<int> expected = {IDC_BROWSE_FIRST_VIDEO,
                                       IDC_FIRST_VIDEO_START,
                                       IDC_FIRST_VIDEO_END,
                                       IDC_BROWSE_FIRST_AUDIO,
                                       IDC_FIRST_AUDIO_START,
                                       IDC_FIRST_AUDIO_END,
                                       IDC_BROWSE_SECOND_VIDEO,
                                       IDC_SECOND_VIDEO_START,
                                       IDC_SECOND_VIDEO_END,
                                       IDC_BROWSE_SECOND_AUDIO,
                                       IDC_SECOND_AUDIO_START,
                                       IDC_SECOND_AUDIO_END,
                                       IDC_PLAY,
                                       IDC_PAUSE,
                                       IDC_STOP,
                                       IDC_CURRENT_TIME,
                                       IDC_ADD_TRANSITION,
                                       IDC_TRANSITION_START,
                                       IDC_TRANSITION_END,
                                       IDC_OUTPUT_WIDTH,
                                       IDC_OUTPUT_HEIGHT,
                                       IDC_FRAME_RATE,
                                       IDC_START_MERGE,
                                       fw::IDCANCEL,
                                       IDC_BROWSE_FIRST_VIDEO};
    // PAUSE and STOP take part when a preview runs.
    page->m_pauseButton.EnableWindow(true);
    // Pause and Stop are disabled after start, and disabled buttons are skipped by Tab.
    page->m_stopButton.EnableWindow(true);
    page->GetDlgItem(IDC_BROWSE_FIRST_VIDEO)->setFocus(Qt::TabFocusReason);
    std::vector<int> visited = {IDC_BROWSE_FIRST_VIDEO};
    for (size_t i = 1; i < expected.size(); ++i) {
        // Each Tab is sent to whichever widget has focus at that moment, as a keyboard user would
        // press it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        // fwItemId leads a widget back to its template id; 0 stands in when nothing has focus and
        // makes the comparison fail.
        visited.push_back(focused ? focused->property("fwItemId").toInt() : 0);
    }
    // The last expected stop wraps back to the first browse button.
    EXPECT_EQ(visited, expected);
}

TEST_F(ComposePage, ItemsStandAtTheirTemplateRectangles) {
    createPage();
    for (const auto& item : page->dialogTemplate().items) {
        // Items without an id cannot be found by GetDlgItem, so they are skipped.
        if (item.id == fw::kNoId) continue;
        const QRect want = fw::dialogUnitsToPixels(item.rect);
        const QRect have = page->GetDlgItem(item.id)->geometry();
        EXPECT_EQ(have.topLeft(), want.topLeft()) << item.id;
        EXPECT_EQ(have.height(), want.height()) << item.id;
        // A radio button may be wider than its template rectangle; every other item must match it
        // exactly.
        if (item.kind == fw::ItemKind::AutoRadio) EXPECT_GE(have.width(), want.width()) << item.id;
        else EXPECT_EQ(have.width(), want.width()) << item.id;
    }
}

// Clicking button 2, pressing Enter in a number box and pressing Esc in another must call nothing,
// leave the page shown and show no message.
TEST_F(ComposePage, CancelEnterAndEscChangeNothing) {
    createPage();
    control().clearLog();
    button(2)->click();
    QTest::keyClick(edit(IDC_FIRST_VIDEO_START), Qt::Key_Return);
    QTest::keyClick(edit(IDC_FRAME_RATE), Qt::Key_Escape);
    EXPECT_TRUE(control().log().empty());
    EXPECT_TRUE(page->GetSafeHwnd()->isVisible());
    EXPECT_TRUE(answers.messages().empty());
}

TEST_F(ComposePage, PushShowsFieldsInTheirFormats) {
    createPage();
    page->m_currentTime = 7.5;
    page->m_firstVideoPath = "/tmp/a b.mov";
    page->m_firstVideoEnd = 12.35;
    page->m_transitionEnd = 3.25;
    page->m_frameRate = 29.97;
    // 1/3 must show as "0.333333333333333", with 15 significant digits.
    page->m_secondAudioEnd = 1.0 / 3.0;
    page->m_outputWidth = -5;
    page->m_transitionId = -32768;
    page->m_transitionName = "Wipe left";
    // Resize mode 3 checks the crop radio. Aspect mode -1 checks no aspect radio at all, while an
    // unchecked group is not forced back to 0.
    page->m_resizeMode = 3;
    page->m_aspectMode = -1;
    page->UpdateData(false);

    // 7.5 shows without trailing zeros, a negative width and the 16-bit minimum show as they are,
    // and the untouched start shows "0".
    const std::pair<int, const char*> shown[] = {
        {IDC_CURRENT_TIME, "7.5"},          {IDC_FIRST_VIDEO_PATH, "/tmp/a b.mov"},
        {IDC_FIRST_VIDEO_END, "12.35"},     {IDC_TRANSITION_END, "3.25"},
        {IDC_FRAME_RATE, "29.97"},          {IDC_SECOND_AUDIO_END, "0.333333333333333"},
        {IDC_OUTPUT_WIDTH, "-5"},           {IDC_TRANSITION_ID, "-32768"},
        {IDC_TRANSITION_NAME, "Wipe left"}, {IDC_FIRST_VIDEO_START, "0"},
    };
    for (const auto& [id, text] : shown) EXPECT_EQ(edit(id)->text(), text) << id;
    EXPECT_TRUE(radio(IDC_RESIZE_CROP)->isChecked());
    EXPECT_FALSE(radio(IDC_STRETCH_TO_FIT)->isChecked());
    EXPECT_FALSE(radio(IDC_ASPECT_RATIO)->isChecked() || radio(IDC_FIT_TO_WINDOW)->isChecked());
}

// Types a new text into every box (and picks other radios), as a user
// would, so a pull can show which fields took their box's value.
const std::pair<int, const char*>* typedTexts(size_t* count) {
    // Listed in typing order, which differs from the binding order of taken().
    const std::pair<int, const char*> texts[] = {
        {IDC_CURRENT_TIME, "1.5"},     {IDC_FIRST_VIDEO_PATH, "v1"},  {IDC_FIRST_VIDEO_START, "2"},
        {IDC_FIRST_VIDEO_END, "3"},    {IDC_SECOND_VIDEO_START, "4"}, {IDC_SECOND_VIDEO_PATH, "v2"},
        {IDC_SECOND_VIDEO_END, "5"},   {IDC_TRANSITION_END, "6"},     {IDC_TRANSITION_START, "-1"},
        {IDC_FIRST_AUDIO_PATH, "a1"},  {IDC_SECOND_AUDIO_PATH, "a2"}, {IDC_FIRST_AUDIO_END, "7"},
        {IDC_SECOND_AUDIO_END, "8"},   {IDC_FIRST_AUDIO_START, "9"},  {IDC_SECOND_AUDIO_START, "10"},
        {IDC_TRANSITION_NAME, "Fade"}, {IDC_TRANSITION_ID, "2"},      {IDC_OUTPUT_WIDTH, "640"},
        {IDC_OUTPUT_HEIGHT, "480"},    {IDC_FRAME_RATE, "23.98"},
    };
    // A static copy keeps the returned pointer valid after the local array is gone, and it is
    // built only once.
    static const auto kept = std::vector<std::pair<int, const char*>>(std::begin(texts), std::end(texts));
    *count = kept.size();
    return kept.data();
}

class PullTest : public PageFixture {
protected:
    // Every box holds a typed value that differs from its field, so a pull shows which fields took
    // their box.
    void SetUp() override {
        PageFixture::SetUp();
        createPage();
        typeEverythingHere();
        // Checked without a click, so no radio handler runs a pull of its own.
        radio(IDC_FIT_TO_WINDOW)->setChecked(true);
        radio(IDC_NO_RESIZE)->setChecked(true);
    }
    void typeEverythingHere() {
        size_t count = 0;
        const auto* texts = typedTexts(&count);
        for (size_t i = 0; i < count; ++i) edit(texts[i].first)->setText(texts[i].second);
    }
    // Which fields hold the typed values, in binding order.
    std::vector<bool> taken() const {
        // The aspect radio is binding 4 and the resize radio is binding 20, between the boxes.
        const CComposePage& p = *page;
        return {p.m_currentTime == 1.5,      p.m_firstVideoPath == "v1",   p.m_firstVideoStart == 2,
                p.m_firstVideoEnd == 3,      p.m_aspectMode == 1,          p.m_secondVideoStart == 4,
                p.m_secondVideoPath == "v2", p.m_secondVideoEnd == 5,      p.m_transitionEnd == 6,
                p.m_transitionStart == -1,   p.m_firstAudioPath == "a1",   p.m_secondAudioPath == "a2",
                p.m_firstAudioEnd == 7,      p.m_secondAudioEnd == 8,      p.m_firstAudioStart == 9,
                p.m_secondAudioStart == 10,  p.m_transitionName == "Fade", p.m_transitionId == 2,
                p.m_outputWidth == 640,      p.m_outputHeight == 480,      p.m_resizeMode == 1,
                p.m_frameRate == 23.98};
    }
    // Binding positions (within taken()) of some boxes.
    static constexpr size_t kCurrentTime = 0, kFirstVideoEnd = 3, kTransitionId = 17, kOutputHeight = 19;

    // Every binding before position took its typed value, and the failing one and all after it did
    // not, so the pull stops at the first bad box. There is one prompt, and focus moves to that
    // box.
    void expectStoppedAt(size_t position, int id, const char* prompt) {
        const auto t = taken();
        for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i], i < position) << "binding " << i;
        ASSERT_EQ(answers.messages().size(), 1u);
        EXPECT_EQ(answers.messages()[0].toStdString(), prompt);
        EXPECT_EQ(page->GetSafeHwnd()->focusWidget(), page->GetDlgItem(id));
    }
};

TEST_F(PullTest, EveryBoxIsTakenWhenAllAreNumbers) {
    EXPECT_TRUE(page->UpdateData(true));
    const auto t = taken();
    // All 22 bindings must hold their typed values.
    EXPECT_EQ(std::count(t.begin(), t.end(), true), static_cast<long>(t.size()));
    EXPECT_TRUE(answers.messages().empty());
}

TEST_F(PullTest, ABadCurrentTimeStopsEveryField) {
    // Shown so that focus can move to the bad box.
    page->GetSafeHwnd()->show();
    // The current time is binding 0, so its failure leaves every field unchanged.
    edit(IDC_CURRENT_TIME)->setText("7.50s");
    EXPECT_FALSE(page->UpdateData(true));
    expectStoppedAt(kCurrentTime, IDC_CURRENT_TIME, fw::kPromptNumber);
}

TEST_F(PullTest, AnEmptiedBoxIsNotANumber) {
    page->GetSafeHwnd()->show();
    edit(IDC_FIRST_VIDEO_END)->clear();
    EXPECT_FALSE(page->UpdateData(true));
    expectStoppedAt(kFirstVideoEnd, IDC_FIRST_VIDEO_END, fw::kPromptNumber);
}

TEST_F(PullTest, AnEmptiedSizeBoxAsksForAnInteger) {
    page->GetSafeHwnd()->show();
    // A single blank counts as empty, and an integer box asks for an integer rather than for a
    // number.
    edit(IDC_OUTPUT_HEIGHT)->setText(" ");
    EXPECT_FALSE(page->UpdateData(true));
    expectStoppedAt(kOutputHeight, IDC_OUTPUT_HEIGHT, fw::kPromptInteger);
}

TEST_F(PullTest, TransitionIdMustFitSixteenBits) {
    page->GetSafeHwnd()->show();
    // 32768 and -32769 fall outside 16 bits, while 1.5 and "two" are no integers. Each must fail
    // with the short prompt and leave the id at its start value 0.
    for (const char* bad : {"32768", "-32769", "1.5", "two"}) {
        edit(IDC_TRANSITION_ID)->setText(bad);
        EXPECT_FALSE(page->UpdateData(true)) << bad;
        EXPECT_EQ(page->m_transitionId, 0) << bad;
        // The output width is binding 18, after the id, so it keeps 0, while the name (binding 16)
        // has already taken "Fade".
        EXPECT_EQ(page->m_outputWidth, 0) << bad;  // later fields keep their values
        EXPECT_EQ(page->m_transitionName, "Fade") << bad;
    }
    EXPECT_EQ(answers.messages().size(), 4u);
    for (const auto& m : answers.messages()) EXPECT_EQ(m.toStdString(), fw::kPromptShort);
    // The two ends of the 16-bit range are accepted.
    for (const auto& [text, value] : {std::pair{"32767", 32767}, std::pair{"-32768", -32768}}) {
        edit(IDC_TRANSITION_ID)->setText(text);
        EXPECT_TRUE(page->UpdateData(true));
        EXPECT_EQ(page->m_transitionId, value);
    }
}

TEST_F(ComposePage, TitleShowsTheStoredVersion) {
    createPage();
    EXPECT_EQ(mainWindow->GetWindowText(), "Splicora V2.1");  // set while the page was created
    EXPECT_EQ(g_version, "2.1");

    const QString longVersion = QString(300, QLatin1Char('9'));
    struct Case {
        std::optional<QByteArray> stored;
        QString title;
    };
    // A missing store or an empty one leaves only the prefix. The version keeps at most 256
    // characters, so 300 or 511 bytes are cut to 256, but 512 bytes give no version at all. The
    // stored bytes are read as UTF-8.
    const Case cases[] = {
        {std::nullopt, "Splicora V"},
        {QByteArray(""), "Splicora V"},
        {QByteArray("1.0.0.1"), "Splicora V1.0.0.1"},
        {QByteArray(256, 'x'), "Splicora V" + QString(256, 'x')},
        {longVersion.toLatin1(), "Splicora V" + QString(256, '9')},  // keeps the first 256 characters
        {QByteArray(511, '5'), "Splicora V" + QString(256, '5')},
        {QByteArray(512, '5'), "Splicora V"},  // does not fit in 512 bytes: no version
        {QByteArray("\xc3\xa9t\xc3\xa9"), QString::fromUtf8("Splicora V\xc3\xa9t\xc3\xa9")},
    };
    for (const auto& c : cases) {
        if (c.stored) storeVersion(*c.stored);
        else removeVersionStore();
        page->UpdateTitle();
        // The stored size labels a failure, with -1 for no store.
        EXPECT_EQ(mainWindow->GetWindowText(), c.title) << (c.stored ? c.stored->size() : -1);
        // g_title must always match the window's text.
        EXPECT_EQ(g_title, c.title.toStdString());
    }
}

TEST_F(ComposePage, AFailedControlCallEndsTheHandlerWithItsMessage) {
    createPage();
    control().failOn(contract::dispid::StopPlayback, "The preview engine stopped responding.");
    // Set up as if a preview were playing, so the effect of the stop handler can be seen.
    page->m_pauseButton.EnableWindow(true);
    page->m_stopButton.EnableWindow(true);
    page->m_transportState = "PLAY";

    page->OnCommand(IDC_STOP);
    ASSERT_EQ(answers.messages().size(), 1u);
    EXPECT_EQ(answers.messages()[0], "The preview engine stopped responding.");
    // The state changes before the failing call, and the button steps after it are skipped.
    EXPECT_EQ(page->m_transportState, "STOP");    // set before the call
    EXPECT_TRUE(button(IDC_PAUSE)->isEnabled());  // the steps after it did not run
    EXPECT_TRUE(button(IDC_STOP)->isEnabled());
}

TEST_F(ComposePage, EventsAreRoutedAndBadOnesReported) {
    createPage();
    auto& c = control();
    // An OnProgress with two r8 arguments is routed and handled.
    EXPECT_TRUE(c.fire(contract::event::OnProgress, {fw::Variant::r8(1), fw::Variant::r8(2)}));
    // An unknown event id (99) returns false without any message.
    EXPECT_FALSE(c.fire(99));
    EXPECT_TRUE(answers.messages().empty());
    // A string where an r8 is expected is still routed, but it reports a message naming VT_R8.
    EXPECT_TRUE(c.fire(contract::event::OnProgress, {fw::Variant::bstr("half"), fw::Variant::r8(2)}));
    ASSERT_EQ(answers.messages().size(), 1u);
    EXPECT_TRUE(answers.messages()[0].contains("VT_R8")) << answers.messages()[0].toStdString();
}

// The page is built outside the fixture, with only a modal answerer and a main window.
TEST(ComposePageWithoutControl, EveryControlCallFailsWithAClearMessage) {
    fake::ModalAnswerer answers;
    fw::Dialog mainWindow(res::dialogTemplate(IDD_MAIN));
    mainWindow.Create(nullptr);
    // The page finds its main window through g_mainWindow, which points at a local here and is
    // cleared once the page is gone.
    g_mainWindow = &mainWindow;
    {
        // The inner scope destroys the page while the main window and g_mainWindow are still
        // valid.
        CComposePage page;
        page.Create(mainWindow.GetSafeHwnd());
        // The first call, StopPlayback, fails: one message, and the page still stands.
        ASSERT_EQ(answers.messages().size(), 1u);
        // The message names the control's class id, so the missing control can be identified.
        EXPECT_TRUE(answers.messages()[0].startsWith("The video edit control is not available"));
        EXPECT_TRUE(answers.messages()[0].contains(contract::kVideoEditClassId));
        // The control's item exists even though the control could not be made.
        EXPECT_NE(page.GetDlgItem(IDC_VIDEO_EDIT), nullptr);
        try {
            // A later call must throw AutomationError; returning normally fails the test.
            page.m_videoEdit.GetMediaDuration("a.mp4");
            ADD_FAILURE() << "no error";
        } catch (const fw::AutomationError& e) {
            EXPECT_NE(std::string(e.what()).find("not available"), std::string::npos);
        }
    }
    // Cleared so that no later test sees a pointer to the main window of this test, which is gone.
    g_mainWindow = nullptr;
}

}  // namespace
