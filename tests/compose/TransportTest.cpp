// The preview transport: PLAY, PAUSE, STOP, the completion of a preview,
// the aspect radios and the position display, against the recording control.
#include "HandlerFixture.h"

#include <QRadioButton>

using namespace pagetest;
using namespace res;

namespace {

constexpr int kPreviewEnds = -1;  // a step that fires the control's OnComplete

struct TransportCase {
    const char* name;
    std::string startState;
    bool firstVideo;
    bool transitionName;
    std::vector<int> steps;  // commands, or kPreviewEnds
    Log expectedLog;
    std::string endState;
};

// PLAY from "STOP" with the composition set up in Transport::compose().
Log startOfPreview(bool withTransition) {
    Log log = {"put OutputFormat VT_I4 8",
               "put OutputHeight VT_I2 120",
               "put OutputWidth VT_I2 8192",  // the widest the engine makes
               "put OutputFrameRate " + r4(23.98),
               "ClearTimeline()",
               "AddVideoClip(VT_BSTR \"a.mp4\", VT_R8 0.5, VT_R8 2, VT_I2 2)",
               "AddAudioClip(VT_BSTR \"a.wav\", VT_R8 0, VT_R8 2)",
               "AddVideoClip(VT_BSTR \"\", VT_R8 0, VT_R8 0, VT_I2 2)",
               "AddAudioClip(VT_BSTR \"b.wav\", VT_R8 1, VT_R8 3)"};
    if (withTransition) log.push_back("AddTransition(VT_I2 0, VT_R8 -1, VT_R8 1.25)");
    log.push_back("StartPreview()");
    return log;
}

class Transport : public HandlerTest {
protected:
    // Typed into the boxes, as a user would; PLAY reads them.
    void compose(bool firstVideo, bool transitionName) {
        page.m_firstVideoPath = firstVideo ? "a.mp4" : "";
        page.m_firstVideoStart = 0.5, page.m_firstVideoEnd = 2;
        page.m_firstAudioPath = "a.wav", page.m_firstAudioEnd = 2;
        page.m_secondAudioPath = "b.wav", page.m_secondAudioStart = 1, page.m_secondAudioEnd = 3;
        page.m_transitionName = transitionName ? "Fade" : "";
        page.m_transitionId = 0;
        page.m_transitionStart = -1;
        page.m_resizeMode = 2;
        page.UpdateData(false);
        setBoxText(IDC_TRANSITION_END, "1.25");
        setBoxText(IDC_OUTPUT_WIDTH, "8192");
        setBoxText(IDC_OUTPUT_HEIGHT, "120");
        setBoxText(IDC_FRAME_RATE, "23.98");
    }
};

TEST_F(Transport, StateTableWithTheControlCallsInOrder) {
    const auto play = startOfPreview(true);
    const TransportCase cases[] = {
        {"PLAY without a first video", "STOP", false, true, {IDC_PLAY}, {}, "STOP"},
        {"PLAY without a first video while paused", "PAUSE", false, true, {IDC_PLAY}, {}, "PAUSE"},
        {"PLAY with a transition of index 0", "STOP", true, true, {IDC_PLAY}, play, "PLAY"},
        {"PLAY without a transition name", "STOP", true, false, {IDC_PLAY}, startOfPreview(false), "PLAY"},
        {"PLAY while playing", "PLAY", true, true, {IDC_PLAY}, {}, "PLAY"},
        {"PLAY while paused resumes, twice",
         "PAUSE",
         true,
         true,
         {IDC_PLAY, IDC_PLAY},
         {"ResumePlayback()", "ResumePlayback()"},
         "PAUSE"},
        {"PAUSE, resume, PAUSE again, STOP",
         "STOP",
         true,
         true,
         {IDC_PLAY, IDC_PAUSE, IDC_PLAY, IDC_PAUSE, IDC_STOP},
         play + Log{"PausePlayback()", "ResumePlayback()", "PausePlayback()", "StopPlayback()"},
         "STOP"},
        {"STOP while stopped", "STOP", true, true, {IDC_STOP}, {"StopPlayback()"}, "STOP"},
        // The end of a preview reads whether it stopped on a fault.
        {"a preview ends by itself",
         "STOP",
         true,
         true,
         {IDC_PLAY, kPreviewEnds},
         play + Log{"get LastError", "StopPlayback()"},
         "STOP"},
        {"a paused preview ends", "PAUSE", true, true, {kPreviewEnds}, {"get LastError", "StopPlayback()"}, "STOP"},
        {"PLAY after the end starts afresh",
         "STOP",
         true,
         true,
         {IDC_PLAY, kPreviewEnds, IDC_PLAY},
         play + Log{"get LastError", "StopPlayback()"} + play,
         "PLAY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        compose(c.firstVideo, c.transitionName);
        setTransport(c.startState);
        fake->clearLog();
        for (int step : c.steps) {
            if (step == kPreviewEnds) EXPECT_TRUE(fake->fire(event::OnComplete));
            else page.OnCommand(step);
        }
        EXPECT_EQ(fake->log(), c.expectedLog);
        EXPECT_EQ(page.m_transportState, c.endState);
        // PAUSE and STOP are disabled exactly in "STOP"; PLAY never.
        EXPECT_EQ(enabled(IDC_PAUSE), c.endState != "STOP");
        EXPECT_EQ(enabled(IDC_STOP), c.endState != "STOP");
        EXPECT_TRUE(enabled(IDC_PLAY));
    }
    EXPECT_TRUE(answers.messages().empty());  // neither a preview's end nor the buttons show a message
}

// The first n calls of a preview's start, then the read of the reason.
Log playUpTo(size_t n) {
    const Log play = startOfPreview(true);
    Log log(play.begin(), play.begin() + n);
    log.push_back("get LastError");
    return log;
}

TEST_F(Transport, PlayStopsAtABadBoxOrARefusedAdd) {
    struct Case {
        const char* name;
        int badBox;     // a box typed with text that is not a number, or 0
        int refused;    // the member that answers FALSE, or 0
        int callIndex;  // which call of it
        std::string reason;
        Log expectedLog;
        std::vector<QString> expectedMessages;
        std::string endState;
    };
    Log heldSlot = startOfPreview(true);
    heldSlot.insert(heldSlot.begin() + 8, "get LastError");  // after the empty second video
    const Case cases[] = {
        {"a trim that is not a number", IDC_FIRST_VIDEO_END, 0, 0, "", {}, {fw::kPromptNumber}, "STOP"},
        {"an emptied frame rate", IDC_FRAME_RATE, 0, 0, "", {}, {fw::kPromptNumber}, "STOP"},
        {"first video gone",
         0,
         dispid::AddVideoClip,
         0,
         "a.mp4 does not exist",
         playUpTo(6),
         {"First File, video cannot be used:\na.mp4 does not exist"},
         "STOP"},
        {"second audio unreadable",
         0,
         dispid::AddAudioClip,
         1,
         "Cannot open b.wav: Permission denied",
         playUpTo(9),
         {"Second File, audio cannot be used:\nCannot open b.wav: Permission denied"},
         "STOP"},
        {"transition window outside the movie",
         0,
         dispid::AddTransition,
         0,
         "The transition lies outside the movie",
         playUpTo(10),
         {"Transition cannot be used:\nThe transition lies outside the movie"},
         "STOP"},
        // The empty second video answers FALSE without a reason: it holds its slot.
        {"an empty slot is no refusal", 0, dispid::AddVideoClip, 1, "", heldSlot, {}, "PLAY"},
        // The reason is said in a box of its own: the reset that follows wipes what the control paints.
        {"the preview refuses to start",
         0,
         dispid::StartPreview,
         0,
         "The output frame rate must be between 1 and 120 frames per second",
         startOfPreview(true) + Log{"get LastError", "StopPlayback()"},
         {"The preview cannot play:\nThe output frame rate must be between 1 and 120 frames per second"},
         "STOP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        compose(true, true);
        setTransport("STOP");
        if (c.badBox) setBoxText(c.badBox, c.badBox == IDC_FRAME_RATE ? "" : "2,5");
        if (c.refused) {
            for (int i = 0; i < c.callIndex; ++i) fake->queueResult(c.refused, fw::Variant::boolean(true));
            fake->queueResult(c.refused, fw::Variant::boolean(false));
            fake->queueResult(dispid::LastError, fw::Variant::bstr(c.reason));
        }
        fake->clearLog();
        const size_t messagesBefore = answers.messages().size();
        page.OnCommand(IDC_PLAY);

        EXPECT_EQ(fake->log(), c.expectedLog);
        const std::vector<QString> shown(answers.messages().begin() + messagesBefore, answers.messages().end());
        EXPECT_EQ(shown, c.expectedMessages);
        EXPECT_EQ(page.m_transportState, c.endState);
        EXPECT_EQ(enabled(IDC_PAUSE), c.endState != "STOP");
        if (c.badBox) EXPECT_EQ(page.GetSafeHwnd()->focusWidget(), page.GetDlgItem(c.badBox));
    }
}

TEST_F(Transport, APreviewThatStopsOnAFaultSaysWhy) {
    compose(true, true);
    setTransport("STOP");
    page.OnCommand(IDC_PLAY);
    ASSERT_EQ(page.m_transportState, "PLAY");
    fake->setResult(dispid::LastError, fw::Variant::bstr("Cannot read b.wav: it changed while it was being read"));
    EXPECT_TRUE(fake->fire(event::OnComplete));
    EXPECT_EQ(answers.messages(),
              std::vector<QString>{"The preview stopped:\nCannot read b.wav: it changed while it was being read"});
    EXPECT_EQ(page.m_transportState, "STOP");
}

// Sizes are checked against what the engine makes before they are narrowed
// to the control's 16 bits: 66176 would otherwise become 640, 40000 -25536.
TEST_F(Transport, PlayAndMergeRefuseSizesTheEngineCannotMake) {
    struct Case {
        const char* width;
        const char* height;
        QString message;  // empty: accepted
        int badBox;
    };
    const Case cases[] = {
        {"66176", "480", "File Width must be from 2 to 8192 pixels; 66176 is outside that range.", IDC_OUTPUT_WIDTH},
        {"640", "66016", "File Height must be from 2 to 8192 pixels; 66016 is outside that range.", IDC_OUTPUT_HEIGHT},
        {"40000", "480", "File Width must be from 2 to 8192 pixels; 40000 is outside that range.", IDC_OUTPUT_WIDTH},
        {"8193", "480", "File Width must be from 2 to 8192 pixels; 8193 is outside that range.", IDC_OUTPUT_WIDTH},
        {"1", "480", "File Width must be from 2 to 8192 pixels; 1 is outside that range.", IDC_OUTPUT_WIDTH},
        {"640", "-480", "File Height must be from 2 to 8192 pixels; -480 is outside that range.", IDC_OUTPUT_HEIGHT},
        {"2", "8192", "", 0},
    };
    // A page that let a size through ends at "Save Fail", never in a progress dialog nobody closes.
    fake->setResult(dispid::SaveToFile, fw::Variant::boolean(false));
    for (int command : {IDC_PLAY, IDC_START_MERGE}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.width) + " x " + c.height + (command == IDC_PLAY ? " PLAY" : " Start Merge"));
            compose(true, false);
            setTransport("STOP");
            setBoxText(IDC_OUTPUT_WIDTH, c.width);
            setBoxText(IDC_OUTPUT_HEIGHT, c.height);
            fake->clearLog();
            const size_t messagesBefore = answers.messages().size();
            // The save dialog comes first; the sizes are read when the file is chosen.
            if (command == IDC_START_MERGE)
                answerFileDialog(c.message.isEmpty() ? std::string() : std::string("out.avi"));
            page.OnCommand(command);
            const std::vector<QString> shown(answers.messages().begin() + messagesBefore, answers.messages().end());
            if (c.message.isEmpty()) {
                EXPECT_TRUE(shown.empty());
                if (command == IDC_PLAY) {
                    EXPECT_EQ(fake->callsOf(dispid::OutputWidth), Log{"put OutputWidth VT_I2 2"});
                    EXPECT_EQ(fake->callsOf(dispid::OutputHeight), Log{"put OutputHeight VT_I2 8192"});
                }
                page.ResetTransport();
                continue;
            }
            EXPECT_EQ(shown, std::vector<QString>{c.message});
            const Log beforeTheDialog = {"put OutputBitDepth VT_I2 24", "put OutputFormat VT_I4 8"};
            EXPECT_EQ(fake->log(), command == IDC_PLAY ? Log{} : beforeTheDialog) << "no size may reach the control";
            EXPECT_EQ(page.GetSafeHwnd()->focusWidget(), page.GetDlgItem(c.badBox));
        }
    }
    EXPECT_EQ(answers.pending(), 0);
}

// The default window (0 to 3 s after the cut) before a 1 s still would end
// the movie on a blend: the page asks before it plays.
TEST_F(Transport, ATransitionPastTheEndOfTheMovieIsQuestionedBeforePlay) {
    struct Case {
        const char* name;
        double transitionStart, transitionEnd;
        const char* answer;  // the button pressed, or null when no question may come
        std::string addedTransition;
        QString endBox;
    };
    const Case cases[] = {
        {"shortened to fit", 0, 3, "Shorten it to fit", "AddTransition(VT_I2 0, VT_R8 0, VT_R8 1)", "1"},
        {"kept as it is", 0, 3, "Keep it", "AddTransition(VT_I2 0, VT_R8 0, VT_R8 3)", "3"},
        {"ends with the movie", -0.5, 1, nullptr, "AddTransition(VT_I2 0, VT_R8 -0.5, VT_R8 1)", "1"},
        {"starts past the end: the control's to refuse", 2, 3, nullptr, "AddTransition(VT_I2 0, VT_R8 2, VT_R8 3)",
         "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        compose(true, true);
        page.m_secondVideoPath = "still.png";
        page.m_secondVideoStart = 0, page.m_secondVideoEnd = 1;
        page.m_transitionStart = c.transitionStart, page.m_transitionEnd = c.transitionEnd;
        page.m_outputWidth = 640, page.m_outputHeight = 480, page.m_frameRate = 25;
        page.UpdateData(false);
        setTransport("STOP");
        fake->clearLog();
        QString question;
        if (c.answer)
            answers.next([&question, answer = QString::fromLatin1(c.answer)](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(box, nullptr);
                question = box->text();
                EXPECT_TRUE(fake::pressButton(modal, answer));
            });
        const size_t messagesBefore = answers.messages().size();
        page.OnCommand(IDC_PLAY);
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_EQ(answers.messages().size(), messagesBefore) << "no other message";
        if (c.answer)
            EXPECT_TRUE(question.contains("ends 3 s after the cut, but the movie ends 1 s after it"))
                << question.toStdString();
        EXPECT_EQ(fake->callsOf(dispid::AddTransition), Log{c.addedTransition});
        EXPECT_EQ(boxText(IDC_TRANSITION_END), c.endBox);
        EXPECT_EQ(page.m_transportState, "PLAY");
        page.ResetTransport();
    }
}

TEST_F(Transport, PositionShowsTwoDecimalsInTheBoxOnly) {
    const std::pair<double, const char*> cases[] = {{7.5, "7.50"}, {0.0, "0.00"}, {3.14159, "3.14"}, {62.999, "63.00"}};
    page.m_currentTime = 11;
    for (const auto& [seconds, shown] : cases) {
        EXPECT_TRUE(fake->fire(event::OnPositionChanged, {fw::Variant::r8(seconds)}));
        EXPECT_EQ(boxText(IDC_CURRENT_TIME), shown);
    }
    EXPECT_EQ(page.m_currentTime, 11);  // the field takes the shown value only at the next pull
    EXPECT_TRUE(fake->log().empty());
}

TEST_F(Transport, AspectRadiosWriteOnlyWhatTheGroupHolds) {
    struct Case {
        const char* name;
        int checked;   // index of the radio checked before the click
        int clicked;   // command
        bool badTime;  // the current-time box holds text that is not a number
        Log expected;
    };
    const Case cases[] = {
        {"Aspect ratio", 0, IDC_ASPECT_RATIO, false, {"put KeepAspectRatio VT_BOOL TRUE"}},
        {"Fit to window", 1, IDC_FIT_TO_WINDOW, false, {"put KeepAspectRatio VT_BOOL FALSE"}},
        {"Aspect ratio command while Fit is checked", 1, IDC_ASPECT_RATIO, false, {}},
        // The pull stops at the current-time box, before the radio group:
        // the group's field keeps "Aspect ratio" and Fit writes nothing.
        {"Fit after a bad number", 1, IDC_FIT_TO_WINDOW, true, {}},
        {"Aspect after a bad number", 0, IDC_ASPECT_RATIO, true, {"put KeepAspectRatio VT_BOOL TRUE"}},
    };
    size_t prompts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page.m_aspectMode = 0;
        page.UpdateData(false);
        page.radioGroup(IDC_ASPECT_RATIO).at(c.checked)->setChecked(true);
        if (c.badTime) setBoxText(IDC_CURRENT_TIME, "1,5s");
        fake->clearLog();
        page.OnCommand(c.clicked);
        EXPECT_EQ(fake->log(), c.expected);
        if (c.badTime) ++prompts;
        EXPECT_EQ(answers.messages().size(), prompts);  // the exchange's own prompt, once per bad pull
    }
}

}  // namespace
