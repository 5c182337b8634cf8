// CVideoEdit and CTransitionCollection against the recording fake, which
// checks each call against its own table of the contract.
#include "PageFixture.h"

#include "control/VideoEditContract.h"
#include "framework/Controls.h"

namespace {

using VideoEditClient = PageFixture;
using fw::Variant;
namespace dispid = contract::dispid;

// Each result is set before clearLog, so the log and the dispid list below hold only the calls
// made by the members under test, one entry per member.
TEST_F(VideoEditClient, EachMemberIsOneCallOfTheContract) {
    createPage();
    CVideoEdit& v = page->m_videoEdit;
    fake::FakeVideoEdit& c = control();
    c.setResult(dispid::GetMediaDuration, Variant::r8(12.345));
    c.setResult(dispid::GetVideoHeight, Variant::i2(240));
    c.setResult(dispid::GetVideoWidth, Variant::i2(-320));
    c.setResult(dispid::GetVideoFrameRate, Variant::r8(29.97));
    c.setResult(dispid::SaveToFile, Variant::boolean(false));
    c.setResult(dispid::LastError, Variant::bstr("disk full"));
    c.clearLog();

    // The -1 is sent as VT_I2 -1, as the first expected entry shows; the setter refuses nothing.
    v.SetOutputHeight(-1);
    v.SetOutputWidth(640);
    v.SetOutputBitDepth(24);
    v.SetOutputFormat(10);
    // The setter puts this as VT_R4, so the log shows the float's double value, 23.9759998321533,
    // not 23.976.
    v.SetOutputFrameRate(23.976f);
    v.SetKeepAspectRatio(false);
    v.SetAudioOptionA(0);
    v.SetAudioOptionB(0);
    v.SetAudioOptionC(1);
    v.SetAudioSampleRate(44100);
    // The false set for SaveToFile reaches the caller as is.
    EXPECT_FALSE(v.SaveToFile("/tmp/out.mov"));
    EXPECT_EQ(v.GetMediaDuration("a.mp4"), 12.345);
    EXPECT_TRUE(v.StartPreview());
    EXPECT_TRUE(v.AddAudioClip("a.m4a", 0, 2.5));
    EXPECT_TRUE(v.AddVideoClip("a.mp4", 0.5, 2, 3));
    EXPECT_TRUE(v.AddTransition(2, -1, 3));
    EXPECT_EQ(v.GetVideoHeight("a.mp4"), 240);
    EXPECT_EQ(v.GetVideoWidth("a.mp4"), -320);
    EXPECT_EQ(v.GetVideoFrameRate("a.mp4"), 29.97);
    v.ClearTimeline();
    v.StopPlayback();
    v.PausePlayback();
    v.ResumePlayback();
    EXPECT_EQ(v.LastError(), "disk full");
    // SeekPreview's false is given through queueResult just before the call, not through setResult
    // like the others.
    c.queueResult(dispid::SeekPreview, Variant::boolean(false));
    EXPECT_FALSE(v.SeekPreview(2.25));

    // The order must equal the call order: setters log as "put", the LastError property as "get",
    // and methods log with each argument's variant type.
    const std::vector<std::string> expected = {
        "put OutputHeight VT_I2 -1",
        "put OutputWidth VT_I2 640",
        "put OutputBitDepth VT_I2 24",
        "put OutputFormat VT_I4 10",
        "put OutputFrameRate VT_R4 23.9759998321533",
        "put KeepAspectRatio VT_BOOL FALSE",
        "put AudioOptionA VT_I2 0",
        "put AudioOptionB VT_I2 0",
        "put AudioOptionC VT_I2 1",
        "put AudioSampleRate VT_I4 44100",
        "SaveToFile(VT_BSTR \"/tmp/out.mov\")",
        "GetMediaDuration(VT_BSTR \"a.mp4\")",
        "StartPreview()",
        "AddAudioClip(VT_BSTR \"a.m4a\", VT_R8 0, VT_R8 2.5)",
        "AddVideoClip(VT_BSTR \"a.mp4\", VT_R8 0.5, VT_R8 2, VT_I2 3)",
        "AddTransition(VT_I2 2, VT_R8 -1, VT_R8 3)",
        "GetVideoHeight(VT_BSTR \"a.mp4\")",
        "GetVideoWidth(VT_BSTR \"a.mp4\")",
        "GetVideoFrameRate(VT_BSTR \"a.mp4\")",
        "ClearTimeline()",
        "StopPlayback()",
        "PausePlayback()",
        "ResumePlayback()",
        "get LastError",
        "SeekPreview(VT_R8 2.25)",
    };
    EXPECT_EQ(c.log(), expected);
    // The numbers themselves, as the control's interface fixes them (LastError
    // and SeekPreview are this program's own additions): written out here, not
    // taken from the shared header, so a changed number there fails this test.
    const std::vector<int> numbers = {11, 12, 13, 15, 16, 24, 26, 27, 28, 29, 30, 32, 34,
                                      35, 36, 38, 41, 42, 43, 44, 45, 48, 49, 60, 61};
    // There are 25 numbers, one for each of the 25 log entries above, in the same order.
    EXPECT_EQ(c.dispids(), numbers);
    // None of these calls shows the user a message, not even the "disk full" error.
    EXPECT_TRUE(answers.messages().empty());
}

TEST_F(VideoEditClient, EventsArriveByTheirOwnNumbers) {
    createPage();
    page->m_currentTimeEdit.SetWindowText(QStringLiteral("x"));
    // Event 4 carries 1.25, which replaces the "x" put in the current-time field just before.
    EXPECT_TRUE(control().fire(4, {Variant::r8(1.25)}));  // OnPositionChanged
    EXPECT_EQ(fw::itemText(page->GetDlgItem(res::IDC_CURRENT_TIME)), "1.25");
    EXPECT_TRUE(control().fire(2, {Variant::r8(1), Variant::r8(100)}));  // OnProgress
    // The log is cleared here, so only OnComplete's calls are compared below.
    control().clearLog();
    EXPECT_TRUE(control().fire(1));  // OnComplete: a save's end reads LastError, then resets the transport
    EXPECT_EQ(control().log(), (std::vector<std::string>{"get LastError", "StopPlayback()"}));
    // Event number 3 is not taken, so fire reports false.
    EXPECT_FALSE(control().fire(3));
    // The one message comes from OnComplete; the progress and position events show none.
    EXPECT_EQ(answers.messages(), std::vector<QString>{"Save Completed"});
}

TEST_F(VideoEditClient, TheCollectionIsReadAndReleased) {
    createPage();
    control().transitionNames = {"Fade", "Wipe left", "Dissolve"};
    control().logReleases = true;
    control().clearLog();
    {
        CTransitionCollection all = page->m_videoEdit.GetTransitions();
        EXPECT_EQ(all.Count(), 3);
        // This temporary collection is released at the end of the statement, which gives the first
        // "Release" before "Item(VT_I2 3)".
        EXPECT_EQ(page->m_videoEdit.GetTransitions().Item(2), "Dissolve");  // a fresh one, released at once
        // Items are counted from 0, so with three names index 3 is out of range; the call still
        // appears in the log before it throws.
        EXPECT_THROW(all.Item(3), fw::AutomationError);
        all.ReleaseDispatch();
        // After ReleaseDispatch, Count makes no call: the log ends at the second "Release".
        EXPECT_THROW(all.Count(), fw::AutomationError);  // nothing to read once released
    }
    const std::vector<std::string> expected = {"get Transitions", "Count",         "get Transitions", "Item(VT_I2 2)",
                                               "Release",         "Item(VT_I2 3)", "Release"};
    EXPECT_EQ(control().log(), expected);
    // Releases carry no dispid, so there are five numbers for five logged calls.
    EXPECT_EQ(control().dispids(), (std::vector<int>{10, 1, 10, 3, 3}));  // Transitions, Count, Item
}

TEST_F(VideoEditClient, AWrongResultTypeIsAnAutomationError) {
    createPage();
    // The result is a VT_I4 where the member expects a VT_I2, and that type mismatch must throw.
    control().setResult(dispid::GetVideoHeight, Variant::i4(240));
    control().queueResult(dispid::Transitions, Variant::bstr("Fade"));
    EXPECT_THROW(page->m_videoEdit.GetVideoHeight("a.mp4"), fw::AutomationError);
    EXPECT_THROW(page->m_videoEdit.GetTransitions(), fw::AutomationError);
    // No value at all is no collection: nothing to list, and no error.
    control().queueResult(dispid::Transitions, Variant());
    // An empty variant yields an unconnected collection rather than an exception.
    EXPECT_FALSE(page->m_videoEdit.GetTransitions().isConnected());
}

}  // namespace
