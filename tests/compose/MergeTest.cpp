// The merge job: Start Merge, progress forwarding and completion, against
// the recording control.
#include "HandlerFixture.h"

#include "framework/Controls.h"

#include <QMessageBox>

#include <functional>

using namespace pagetest;
using namespace res;

namespace {

// How the progress dialog is left.
enum class Finish {
    None,                // it never opens
    UserCancels,         // Cancel pressed
    SaveCompletes,       // progress, then the control's completion
    SaveFailsLate,       // completion with a LastError
    CompleteThenCancel,  // completion does not close it; then Cancel
};

// One row of the merge table. The compose lambda edits the composition that composeAll set. The
// output name answers the save dialog. expectedMessages lists the prompts first and then the texts
// of the completion boxes.
struct MergeCase {
    const char* name;
    std::function<void(CComposePage&)> compose;  // changes to the full composition
    std::string output;                          // file name typed into the save dialog; "" cancels
    // "STOP", "PLAY" or "PAUSE", given to setTransport before Start Merge. It ends as "STOP"
    // unless the save dialog was cancelled.
    std::string startState;
    // What the fake's SaveToFile answers. With false the page reads LastError (kReason) and,
    // without a reason, shows "Save Fail", and no progress dialog opens.
    bool saveStarts;
    Finish finish;
    Log expectedLog;  // "$P" stands for the output path
    std::vector<QString> expectedMessages;
};

// The first writes of every merge that got past reading the boxes. A cancelled save dialog or a
// refused size leaves only these in the log.
const Log kGeneral = {"put OutputBitDepth VT_I2 24", "put OutputFormat VT_I4 8"};
// Logged only when the chosen name ends in a lowercase ".mov". It comes after kGeneral and after
// any StopPlayback that ends a running preview, and before the output size.
const Log kQuickTime = {"put OutputBitDepth VT_I2 24", "put OutputFormat VT_I4 10", "put AudioOptionA VT_I2 0",
                        "put AudioOptionB VT_I2 0",    "put AudioOptionC VT_I2 1",  "put AudioSampleRate VT_I4 44100",
                        "put OutputFrameRate VT_R4 24"};
// The defaults match composeAll's 160 x 120. Height is written before width, and the frame rate is
// logged as an r4, so 29.97 shows as its float value. ClearTimeline comes before any clip is
// added.
Log output(int height = 120, int width = 160) {
    return {"put OutputHeight VT_I2 " + std::to_string(height), "put OutputWidth VT_I2 " + std::to_string(width),
            "put OutputFrameRate " + r4(29.97), "ClearTimeline()"};
}
const std::string kFirstVideo = "AddVideoClip(VT_BSTR \"a.mp4\", VT_R8 0, VT_R8 2.5, VT_I2 3)";
const std::string kSecondVideo = "AddVideoClip(VT_BSTR \"b.mp4\", VT_R8 1, VT_R8 4, VT_I2 3)";
const std::string kFirstAudio = "AddAudioClip(VT_BSTR \"a.wav\", VT_R8 0, VT_R8 2.5)";
const std::string kSecondAudio = "AddAudioClip(VT_BSTR \"b.wav\", VT_R8 0.5, VT_R8 3)";
const std::string kTransition = "AddTransition(VT_I2 3, VT_R8 -1, VT_R8 2)";
// The feed order: both videos, then both sounds, then the transition. The refusal test counts
// calls of one member in this order.
const Log kFeed = {kFirstVideo, kSecondVideo, kFirstAudio, kSecondAudio, kTransition};
// withPath puts the full path of the chosen file in the test's folder in place of "$P".
const Log kSave = {"SaveToFile(VT_BSTR \"$P\")"};
// OnComplete of a merge: LastError, then ResetTransport; then the merge's own StopPlayback.
const Log kCompleted = {"get LastError", "StopPlayback()", "StopPlayback()"};

class Merge : public HandlerTest {
protected:
    // Sets every field a merge reads. Each case starts from here, so a field that one case's
    // compose lambda cleared does not carry into the next case.
    void composeAll() {
        page.m_firstVideoPath = "a.mp4", page.m_firstVideoStart = 0, page.m_firstVideoEnd = 2.5;
        page.m_secondVideoPath = "b.mp4", page.m_secondVideoStart = 1, page.m_secondVideoEnd = 4;
        page.m_firstAudioPath = "a.wav", page.m_firstAudioStart = 0, page.m_firstAudioEnd = 2.5;
        page.m_secondAudioPath = "b.wav", page.m_secondAudioStart = 0.5, page.m_secondAudioEnd = 3;
        page.m_transitionName = "Circle open", page.m_transitionId = 3;
        // The start of -1 is passed on as it is, as the VT_R8 -1 in kTransition shows.
        page.m_transitionStart = -1, page.m_transitionEnd = 2;
        page.m_outputWidth = 160, page.m_outputHeight = 120, page.m_frameRate = 29.97;
        page.m_resizeMode = 3;
    }

    // Answers the progress dialog as the case says; records the bar it saw.
    void answerProgress(Finish finish, std::pair<int, int>* range, int* position) {
        // No answer is queued, so answers.pending() stays 0 only if no progress dialog opens in
        // such a case.
        if (finish == Finish::None) return;
        // Runs when the next modal window opens, which must be the page's own progress dialog.
        answers.next([this, finish, range, position](QWidget* modal) {
            EXPECT_EQ(modal, page.m_progressDialog.GetSafeHwnd());
            if (finish == Finish::UserCancels) {
                fake::pressCancel(modal);
                return;
            }
            // 12.9 of 100.7 arrives truncated: 12 of 100.
            fake->fire(event::OnProgress, {fw::Variant::r8(12.9), fw::Variant::r8(100.7)});
            // Delivers the events queued for the dialog, so the bar shows this progress before its
            // range and position are read.
            QCoreApplication::sendPostedEvents(modal);
            // 100.7 arrives as 100, so a completed case expects a range of 0 to 100 and a position
            // of 12.
            if (range) *range = page.m_progressDialog.m_progressBar.GetRange();
            if (position) *position = page.m_progressDialog.m_progressBar.GetPos();
            // The completion reads this text, so the box shows "Save Fail\nThe disk is full."
            // instead of "Save Completed".
            if (finish == Finish::SaveFailsLate)
                fake->queueResult(dispid::LastError, fw::Variant::bstr("The disk is full."));
            // The completion's box comes after the dialog was told to close,
            // so the dialog is gone while the box is up.
            if (finish != Finish::CompleteThenCancel)
                answers.next([this, modal = QPointer<QWidget>(modal)](QWidget* box) {
                    auto* message = qobject_cast<QMessageBox*>(box);
                    ASSERT_NE(message, nullptr);
                    completionBoxes.push_back(message->text());
                    // Delivers posted events, so a close that the completion queued has taken
                    // effect before the dialog's visibility is checked.
                    QCoreApplication::sendPostedEvents();
                    EXPECT_TRUE(!modal || !modal->isVisible()) << "the box came before the progress dialog closed";
                    fake::pressOk(box);
                });
            fake->fire(event::OnComplete);
            // Here the completion must leave the dialog up, and the Cancel ends it.
            if (finish == Finish::CompleteThenCancel) {
                EXPECT_TRUE(modal->isVisible());
                fake::pressCancel(modal);
                return;
            }
            // The completion must have closed the dialog; never leave the test waiting in it.
            QTimer::singleShot(500, modal, [modal] {
                ADD_FAILURE() << "the completion left the progress dialog open";
                fake::pressCancel(modal);
            });
        });
    }

    // Appended after the prompts that answers recorded when a case's messages are compared.
    std::vector<QString> completionBoxes;  // texts of the boxes the completion showed
};

// The sound slot a clip with a picture and no sound is given, so that the
// other clip's sound stays with its own picture.
std::string heldSound(const char* start, const char* end) {
    // An empty path with the cleared sound's own times. In the case where the first clip has no
    // sound, heldSound("0", "2.5") keeps the first audio's 0 to 2.5.
    return std::string("AddAudioClip(VT_BSTR \"\", VT_R8 ") + start + ", VT_R8 " + end + ")";
}
// Read after a call answers FALSE, to learn why.
const Log kReason = {"get LastError"};

TEST_F(Merge, WritesFeedsSavesAndReportsInOrder) {
    auto none = [](CComposePage&) {};
    const MergeCase cases[] = {
        {"mov: the whole write order, completed",
         none,
         "out.mov",
         "STOP",
         true,
         Finish::SaveCompletes,
         kGeneral + kQuickTime + output() + kFeed + kSave + kCompleted,
         {"Save Completed"}},
        {"MOV in capitals is not a mov output",
         none,
         "out.MOV",
         "STOP",
         true,
         Finish::UserCancels,
         kGeneral + output() + kFeed + kSave + Log{"StopPlayback()"},
         {}},
        {"no extension",
         none,
         "out.",
         "STOP",
         true,
         Finish::UserCancels,
         kGeneral + output() + kFeed + kSave + Log{"StopPlayback()"},
         {}},
        {"only the second video: its sound slot is held",
         [](CComposePage& p) { p.m_firstVideoPath.clear(), p.m_firstAudioPath.clear(), p.m_secondAudioPath.clear(); },
         "out.avi",
         "STOP",
         true,
         Finish::UserCancels,
         kGeneral + output() + Log{kSecondVideo, heldSound("0.5", "3"), kTransition} + kSave + Log{"StopPlayback()"},
         {}},
        {"first clip without sound: its slot is held before the second sound",
         [](CComposePage& p) { p.m_firstAudioPath.clear(); },
         "out.avi",
         "STOP",
         true,
         Finish::UserCancels,
         kGeneral + output() + Log{kFirstVideo, kSecondVideo, heldSound("0", "2.5"), kSecondAudio, kTransition} +
             kSave + Log{"StopPlayback()"},
         {}},
        {"second clip without sound",
         [](CComposePage& p) { p.m_secondAudioPath.clear(); },
         "out.avi",
         "STOP",
         true,
         Finish::UserCancels,
         kGeneral + output() + Log{kFirstVideo, kSecondVideo, kFirstAudio, heldSound("0.5", "3"), kTransition} + kSave +
             Log{"StopPlayback()"},
         {}},
        {"sound without a picture is added as it is",
         [](CComposePage& p) { p.m_firstVideoPath.clear(), p.m_secondVideoPath.clear(); },
         "out.avi",
         "STOP",
         true,
         Finish::UserCancels,
         kGeneral + output() + Log{kFirstAudio, kSecondAudio, kTransition} + kSave + Log{"StopPlayback()"},
         {}},
        {"no paths and no transition name, save refused without a reason",
         [](CComposePage& p) {
             p.m_firstVideoPath.clear(), p.m_secondVideoPath.clear();
             p.m_firstAudioPath.clear(), p.m_secondAudioPath.clear(), p.m_transitionName.clear();
         },
         "out.wmv",
         "STOP",
         false,
         Finish::None,
         kGeneral + output() + kSave + kReason,
         {"Save Fail"}},
        // Narrowed to 16 bits they would save a -25536 x 4464 request, or 66176 a 640-wide movie.
        {"sizes the engine cannot make are refused before they are narrowed",
         [](CComposePage& p) { p.m_outputWidth = 40000, p.m_outputHeight = 70000; },
         "out.mpg",
         "STOP",
         false,
         Finish::None,
         kGeneral,
         {"File Width must be from 2 to 8192 pixels; 40000 is outside that range."}},
        {"save refused",
         none,
         "out.mov",
         "STOP",
         false,
         Finish::None,
         kGeneral + kQuickTime + output() + kFeed + kSave + kReason,
         {"Save Fail"}},
        {"save dialog cancelled", none, "", "STOP", true, Finish::None, kGeneral, {}},
        // Cancelling the save dialog must not end a preview the user is watching.
        {"save dialog cancelled during a preview", none, "", "PLAY", true, Finish::None, kGeneral, {}},
        {"save dialog cancelled while paused", none, "", "PAUSE", true, Finish::None, kGeneral, {}},
        {"save fails after it started",
         none,
         "out.avi",
         "STOP",
         true,
         Finish::SaveFailsLate,
         kGeneral + output() + kFeed + kSave + kCompleted,
         {"Save Fail\nThe disk is full."}},
        // A merge chosen during a preview first stops it, so its completion is a save's.
        {"merge during a preview",
         none,
         "out.avi",
         "PLAY",
         true,
         Finish::SaveCompletes,
         kGeneral + Log{"StopPlayback()"} + output() + kFeed + kSave + kCompleted,
         {"Save Completed"}},
        {"merge while paused, cancelled",
         none,
         "out.mov",
         "PAUSE",
         true,
         Finish::UserCancels,
         kGeneral + Log{"StopPlayback()"} + kQuickTime + output() + kFeed + kSave + Log{"StopPlayback()"},
         {}},
    };
    // Each case rebuilds the composition and pushes it into the boxes, because Start Merge reads
    // the boxes before anything else.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        composeAll();
        c.compose(page);
        page.UpdateData(false);
        setTransport(c.startState);
        // Sets what SaveToFile answers for this case.
        fake->setResult(dispid::SaveToFile, fw::Variant::boolean(c.saveStarts));
        fake->clearLog();
        completionBoxes.clear();
        // answers keeps its messages across cases, so only those added from here on are compared.
        const size_t messagesBefore = answers.messages().size();

        answerFileDialog(c.output);
        std::pair<int, int> range{-1, -1};
        int position = -1;
        answerProgress(c.finish, &range, &position);
        page.OnCommand(IDC_START_MERGE);

        // A cancelled dialog has no path. Those logs then hold no "$P" to replace.
        const std::string path = c.output.empty() ? "" : dir.filePath(QString::fromStdString(c.output)).toStdString();
        EXPECT_EQ(fake->log(), withPath(c.expectedLog, path));
        std::vector<QString> shown(answers.messages().begin() + messagesBefore, answers.messages().end());
        shown.insert(shown.end(), completionBoxes.begin(), completionBoxes.end());
        EXPECT_EQ(shown, c.expectedMessages);
        // Every queued answer was used, so each dialog the case expected did open.
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_EQ(page.m_progressDialog.GetSafeHwnd(), nullptr);
        // Only these finishes reach the progress answer that records the bar.
        if (c.finish == Finish::SaveCompletes || c.finish == Finish::SaveFailsLate) {
            EXPECT_EQ(range, std::make_pair(0, 100));
            EXPECT_EQ(position, 12);
        }
        // A chosen name stops any preview. A cancelled save dialog leaves PLAY or PAUSE as it was,
        // as in "save dialog cancelled during a preview".
        const bool stopped = c.startState == "STOP" || !c.output.empty();
        EXPECT_EQ(page.m_transportState, stopped ? "STOP" : c.startState);
    }
}

TEST_F(Merge, AReasonedRefusalEndsTheMergeBeforeTheSave) {
    struct Case {
        const char* name;
        int dispid;
        int callIndex;  // which call of that member is refused (0 the first)
        std::string reason;
        Log expectedLog;
        std::vector<QString> expectedMessages;
    };
    // No case here picks a .mov name, so kQuickTime never appears.
    const Log head = kGeneral + output();
    const Case cases[] = {
        {"first video gone",
         dispid::AddVideoClip,
         0,
         "/clips/a.mp4 does not exist",
         head + Log{kFirstVideo} + kReason,
         {"First File, video cannot be used:\n/clips/a.mp4 does not exist"}},
        {"second video unreadable",
         dispid::AddVideoClip,
         1,
         "Cannot open b.mp4: Permission denied",
         head + Log{kFirstVideo, kSecondVideo} + kReason,
         {"Second File, video cannot be used:\nCannot open b.mp4: Permission denied"}},
        {"first audio end before start",
         dispid::AddAudioClip,
         0,
         "The end time must be after the start time",
         head + Log{kFirstVideo, kSecondVideo, kFirstAudio} + kReason,
         {"First File, audio cannot be used:\nThe end time must be after the start time"}},
        {"second audio refused",
         dispid::AddAudioClip,
         1,
         "b.wav is not media",
         head + Log{kFirstVideo, kSecondVideo, kFirstAudio, kSecondAudio} + kReason,
         {"Second File, audio cannot be used:\nb.wav is not media"}},
        {"transition outside the movie",
         dispid::AddTransition,
         0,
         "The transition lies outside the movie",
         head + kFeed + kReason,
         {"Transition cannot be used:\nThe transition lies outside the movie"}},
        // FALSE without a reason holds a slot: the merge goes on to the save.
        {"FALSE without a reason is no refusal",
         dispid::AddAudioClip,
         0,
         "",
         head + Log{kFirstVideo, kSecondVideo, kFirstAudio} + kReason + Log{kSecondAudio, kTransition} + kSave +
             Log{"StopPlayback()"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        composeAll();
        page.UpdateData(false);
        setTransport("STOP");
        // Queues TRUE for the earlier calls of the member, so that call number callIndex answers
        // FALSE. For example, callIndex 1 for AddVideoClip lets the first video through and
        // refuses the second.
        for (int i = 0; i < c.callIndex; ++i) fake->queueResult(c.dispid, fw::Variant::boolean(true));
        fake->queueResult(c.dispid, fw::Variant::boolean(false));
        // Queued in every case. An empty reason makes the FALSE no refusal, and the merge goes on
        // to the save.
        fake->queueResult(dispid::LastError, fw::Variant::bstr(c.reason));
        fake->clearLog();
        const size_t messagesBefore = answers.messages().size();
        answerFileDialog("out.avi");
        // Only the case without a reason reaches the progress dialog. Its Cancel gives the
        // trailing StopPlayback.
        if (c.reason.empty()) answerProgress(Finish::UserCancels, nullptr, nullptr);
        page.OnCommand(IDC_START_MERGE);

        EXPECT_EQ(fake->log(), withPath(c.expectedLog, dir.filePath("out.avi").toStdString()));
        const std::vector<QString> shown(answers.messages().begin() + messagesBefore, answers.messages().end());
        EXPECT_EQ(shown, c.expectedMessages);
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_EQ(page.m_progressDialog.GetSafeHwnd(), nullptr);
    }
}

TEST_F(Merge, ReadsTheBoxesFirstAndStopsAtOneThatIsNotANumber) {
    struct Case {
        const char* name;
        int box;
        QString typed;
        Log expectedLog;
        std::vector<QString> expectedMessages;
    };
    // The typed 320 takes the place of composeAll's width of 160 in the output writes.
    const std::string typedWidth = "put OutputWidth VT_I2 320";
    const Case cases[] = {
        // What the user typed is what the control gets, without another command first.
        {"a typed width",
         IDC_OUTPUT_WIDTH,
         "320",
         kGeneral +
             Log{"put OutputHeight VT_I2 120", typedWidth, "put OutputFrameRate " + r4(29.97), "ClearTimeline()"} +
             kFeed + kSave + Log{"StopPlayback()"},
         {}},
        {"a typed trim",
         IDC_SECOND_VIDEO_END,
         "3.5",
         kGeneral + output() +
             Log{kFirstVideo, "AddVideoClip(VT_BSTR \"b.mp4\", VT_R8 1, VT_R8 3.5, VT_I2 3)", kFirstAudio, kSecondAudio,
                 kTransition} +
             kSave + Log{"StopPlayback()"},
         {}},
        {"a time that is not a number", IDC_TRANSITION_START, "-1s", {}, {fw::kPromptNumber}},
        {"an emptied size", IDC_OUTPUT_HEIGHT, "", {}, {fw::kPromptInteger}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        composeAll();
        page.UpdateData(false);
        setBoxText(c.box, c.typed);
        fake->clearLog();
        const size_t messagesBefore = answers.messages().size();
        // Cases that expect no prompt go on to the save and progress dialogs, so only they queue
        // answers for them.
        const bool proceeds = c.expectedMessages.empty();
        if (proceeds) {
            answerFileDialog("out.avi");
            answerProgress(Finish::UserCancels, nullptr, nullptr);
        }
        // Armed only for prompt cases. Any file or progress dialog that opens after the prompt is
        // counted and rejected, so the case fails instead of hanging.
        DialogTrap trap(!proceeds);
        page.OnCommand(IDC_START_MERGE);
        EXPECT_EQ(trap.caught(), 0) << "a dialog opened after the prompt";
        EXPECT_EQ(fake->log(), withPath(c.expectedLog, dir.filePath("out.avi").toStdString()));
        const std::vector<QString> shown(answers.messages().begin() + messagesBefore, answers.messages().end());
        EXPECT_EQ(shown, c.expectedMessages);
        EXPECT_EQ(answers.pending(), 0);  // no save dialog after a prompt
        // After a prompt, the focus is in the box whose text did not parse.
        if (!proceeds) EXPECT_EQ(page.GetSafeHwnd()->focusWidget(), page.GetDlgItem(c.box));
    }
}

TEST_F(Merge, TheSaveDialogOffersTheFourTypes) {
    QStringList filters;
    // An empty path cancels, so nothing happens after the filters are recorded.
    answerFileDialog("", &filters);
    page.OnCommand(IDC_START_MERGE);
    // The first four are the dialog's filters. The last is the filter in force, which
    // answerFileDialog appends, so the AVI filter is the one selected.
    const QStringList expected = {"AVI Files (*.avi) (*.avi)", "Mpeg files (*.mpg) (*.mpg)",
                                  "Windows Media files (*.wmv) (*.wmv)", "Quick Time Files (*.mov) (*.mov)",
                                  "AVI Files (*.avi)"};
    EXPECT_EQ(filters, expected);
}

TEST_F(Merge, CompletionOfASaveThatStartedBeforeAPreviewLeavesTheDialogToTheUser) {
    // The control finishes a save while the page believes a preview runs (the
    // preview was started from outside the page): no close, no message, and
    // the transport still resets.
    composeAll();
    page.UpdateData(false);
    fake->clearLog();
    answerFileDialog("out.avi");
    answers.next([this](QWidget* modal) {
        // Set while the progress dialog is up, as if a preview had started from elsewhere during
        // the save.
        setTransport("PLAY");
        fake->fire(event::OnComplete);
        QCoreApplication::sendPostedEvents(modal);
        EXPECT_TRUE(modal->isVisible());
        EXPECT_EQ(page.m_transportState, "STOP");
        fake::pressCancel(modal);
    });
    page.OnCommand(IDC_START_MERGE);
    const std::string path = dir.filePath("out.avi").toStdString();
    // The same three calls as kCompleted. The StopPlayback that follows the Cancel is the merge's
    // own.
    EXPECT_EQ(
        fake->log(),
        withPath(kGeneral + output() + kFeed + kSave + Log{"get LastError", "StopPlayback()", "StopPlayback()"}, path));
    EXPECT_TRUE(answers.messages().empty());
}

TEST_F(Merge, TheSaveDialogAsksBeforeReplacingAFile) {
    // touch writes "x" into the file, which is checked again after each round.
    const std::string old = touch("old.mov");
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "keep");
        composeAll();
        page.UpdateData(false);
        // With the save refused, a replace ends at the LastError read, and no progress dialog
        // needs an answer.
        fake->setResult(dispid::SaveToFile, fw::Variant::boolean(false));
        fake->clearLog();
        QString question;
        // Captures by reference the flag and the question text. This is valid because the answer
        // runs inside OnCommand within this iteration.
        answers.next([&, this](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            // Queued before the file is chosen, because the replace question opens modally while
            // the name is being accepted.
            answers.next([&, dialog](QWidget* box) {
                auto* ask = qobject_cast<QMessageBox*>(box);
                ASSERT_NE(ask, nullptr);
                question = ask->text();
                QAbstractButton* answer = ask->button(replace ? QMessageBox::Yes : QMessageBox::No);
                ASSERT_NE(answer, nullptr);
                answer->click();
                // After No the file dialog stays open, so it is rejected a little later. The timer
                // is parented to the dialog in case the dialog is gone by then.
                if (!replace) QTimer::singleShot(50, dialog, [dialog] { dialog->reject(); });
            });
            fake::chooseFile(dialog, dir.path(), QString::fromStdString(old));
        });
        page.OnCommand(IDC_START_MERGE);
        EXPECT_TRUE(question.contains("old.mov")) << question.toStdString();
        // Keeping the file cancels the merge after the dialog, leaving only kGeneral. Replacing it
        // goes on with the .mov writes up to the refused save.
        const Log expected = replace ? kGeneral + kQuickTime + output() + kFeed + kSave + kReason : kGeneral;
        EXPECT_EQ(fake->log(), withPath(expected, old));
        QFile file(QString::fromStdString(old));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "x");  // choosing a name never touches the file
    }
}

TEST_F(Merge, ProgressWithoutAnOpenDialogChangesNothing) {
    // fire() returns true even though there is no dialog to receive the progress.
    EXPECT_TRUE(fake->fire(event::OnProgress, {fw::Variant::r8(50), fw::Variant::r8(100)}));
    // Runs any event the progress may have posted before checking that nothing changed.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.m_progressDialog.GetSafeHwnd(), nullptr);
    EXPECT_TRUE(fake->log().empty());
    EXPECT_TRUE(answers.messages().empty());
}

}  // namespace
