// Clip selection: the four browse buttons against the recording control,
// and the rounding of probe results.
#include "HandlerFixture.h"

#include "compose/PageFilters.h"

#include <QAbstractButton>
#include <QCursor>
#include <QGuiApplication>
#include <QTest>

#include <cmath>
#include <limits>
#include <map>

using namespace pagetest;
using namespace res;

namespace {

// The cases fix the rule. A positive value rounds half up at the given places (12.345 gives 12.35,
// 0.004 gives 0.0), while a negative value with any fraction goes down one step (-1.231 gives
// -1.24, -0.001 gives -0.01), and -1.0 stays as it is. 1.005 gives 1.0 because the nearest double
// lies just below it. Negative places act as 0 (12.5 with -3 gives 13).
TEST(RoundToPlaces, HalfUpForPositivesDownForNegativeFractions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        int places;
        double expected;
    };
    const Case cases[] = {
        {12.345, 2, 12.35}, {0.005, 2, 0.01},  {0.004, 2, 0.0},    {2.5, 2, 2.5},      {1.005, 2, 1.0},
        {23.976, 2, 23.98}, {29.97, 2, 29.97}, {-1.231, 2, -1.24}, {-1.235, 2, -1.24}, {-0.001, 2, -0.01},
        {-1.0, 2, -1.0},    {12.5, 0, 13.0},   {12.4, 0, 12.0},    {12.5, -3, 13.0},   {0.0, 2, 0.0},
    };
    // The comparison is exact, so the result must be the very double the literal denotes, for
    // example 12.35.
    for (const auto& c : cases)
        EXPECT_EQ(CComposePage::RoundToPlaces(c.value, c.places), c.expected)
            << "RoundToPlaces(" << c.value << ", " << c.places << ")";
    // NaN never compares equal to itself, so it is checked with isnan outside the table.
    EXPECT_TRUE(std::isnan(CComposePage::RoundToPlaces(nan, 2)));
}

// What the probes answer for the chosen file.
struct Probe {
    // The fake's answer to GetMediaDuration; in the cases below a value that rounds to 0 at two
    // places (0.0 or 0.004) makes the file count as a still.
    double duration = 0;
    // int16_t because the fake hands these back as i2 variants.
    int16_t height = 0, width = 0;
    // The frame rate answer; a rate that rounds to 0, such as 0.004, leaves the output rate at 25
    // in the cases below.
    double rate = 0;
};

// One press of a browse button, with the probe answers, whether the dialog is cancelled, the exact
// control calls expected in order, and the boxes that must change.
struct BrowseCase {
    const char* name;
    int button;
    Probe probe;
    // When true the Open dialog is answered with an empty path and the probe answers are never
    // reached.
    bool cancel;
    Log expectedLog;                      // "$P" stands for the chosen path
    std::map<int, QString> changedBoxes;  // every other box keeps its earlier text
};

// A still has no sound to ask for; a movie's own sound fills its sound row
// only when it has some.
const Log kFirstStillProbes = {"HasPicture(VT_BSTR \"$P\")",        "GetMediaDuration(VT_BSTR \"$P\")",
                               "GetVideoHeight(VT_BSTR \"$P\")",    "GetVideoWidth(VT_BSTR \"$P\")",
                               "GetVideoFrameRate(VT_BSTR \"$P\")", "StopPlayback()"};
// A movie gets the still's probes plus HasSound, because only a movie may bring its own sound into
// the first sound row.
const Log kFirstVideoProbes = {"HasPicture(VT_BSTR \"$P\")",
                               "GetMediaDuration(VT_BSTR \"$P\")",
                               "GetVideoHeight(VT_BSTR \"$P\")",
                               "GetVideoWidth(VT_BSTR \"$P\")",
                               "GetVideoFrameRate(VT_BSTR \"$P\")",
                               "HasSound(VT_BSTR \"$P\")",
                               "StopPlayback()"};
// The second row asks no size or rate: in the cases below only the first clip sets the output's
// size and rate, and the second clip's poster keeps the earlier 480x640 at 30.
const Log kSecondStillProbes = {"HasPicture(VT_BSTR \"$P\")", "GetMediaDuration(VT_BSTR \"$P\")", "StopPlayback()"};
const Log kSecondVideoProbes = {"HasPicture(VT_BSTR \"$P\")", "GetMediaDuration(VT_BSTR \"$P\")",
                                "HasSound(VT_BSTR \"$P\")", "StopPlayback()"};
// A sound row asks HasSound first and the duration after it; it never rebuilds the preview, so no
// poster follows.
const Log kSoundProbes = {"HasSound(VT_BSTR \"$P\")", "GetMediaDuration(VT_BSTR \"$P\")", "StopPlayback()"};
// Even a cancelled dialog stops the playing preview.
const Log kStopOnly = {"StopPlayback()"};

// After a video row's browse the preview area shows the movie's first
// picture: the output, the two video clips ("path", start, end) and ShowPicture at 0.
Log poster(int height, int width, const std::string& rate, const std::string& first, const std::string& second) {
    // Height comes before width. The rate goes out as VT_R4, a float, so 29.97 prints as
    // "29.9699993133545" and 23.98 prints as "23.9799995422363". The 8 is expected exactly as
    // written.
    return {"put OutputFormat VT_I4 8",
            "put OutputHeight VT_I2 " + std::to_string(height),
            "put OutputWidth VT_I2 " + std::to_string(width),
            "put OutputFrameRate VT_R4 " + rate,
            "ClearTimeline()",
            "AddVideoClip(" + first + ", VT_I2 0)",
            "AddVideoClip(" + second + ", VT_I2 0)",
            "ShowPicture(VT_R8 0)"};
}
// These match the trims that fillEarlierValues gives to "old-a.mp4" (4 to 8) and "old-b.mp4" (6 to
// 7), so the untouched clip must reach the timeline unchanged.
const std::string kOldFirst = "VT_BSTR \"old-a.mp4\", VT_R8 4, VT_R8 8";
const std::string kOldSecond = "VT_BSTR \"old-b.mp4\", VT_R8 6, VT_R8 7";
// A freshly chosen clip starts at 0 and ends at the given text; withPath later puts the real path
// in place of "$P".
std::string chosen(const char* end) { return std::string("VT_BSTR \"$P\", VT_R8 0, VT_R8 ") + end; }

class Browse : public HandlerTest {
protected:
    // Every slot, the transition and the output hold earlier values, and a
    // preview is playing.
    void fillEarlierValues() {
        // Every earlier value differs from what a browse would write, so any field the handler
        // touches shows up in the box comparison.
        page.m_firstVideoPath = "old-a.mp4";
        page.m_firstVideoStart = 4, page.m_firstVideoEnd = 8;
        page.m_firstAudioPath = "old-a.wav";
        page.m_firstAudioStart = 5, page.m_firstAudioEnd = 9;
        page.m_secondVideoPath = "old-b.mp4";
        page.m_secondVideoStart = 6, page.m_secondVideoEnd = 7;
        page.m_secondAudioPath = "old-b.wav";
        page.m_secondAudioStart = 1.5, page.m_secondAudioEnd = 2.5;
        page.m_transitionStart = -0.5, page.m_transitionEnd = 7;
        page.m_outputWidth = 640, page.m_outputHeight = 480, page.m_frameRate = 30;
        // Pushes the fields into the boxes, so the boxes and the fields agree before each handler
        // runs.
        page.UpdateData(false);
        // A playing preview makes the handler's stop visible in the transport state and in the
        // three button states.
        setTransport("PLAY");
    }
    // Maps the text of every Edit item in the template by its id. The whole map is compared, so a
    // box changed outside changedBoxes fails the test.
    std::map<int, QString> allBoxes() const {
        std::map<int, QString> boxes;
        for (const auto& item : page.dialogTemplate().items)
            if (item.kind == fw::ItemKind::Edit) boxes[item.id] = boxText(item.id);
        return boxes;
    }
};

TEST_F(Browse, EachButtonProbesFillsItsSlotsPushesAndStops) {
    // Durations are rounded to two places, so 12.345 ends at "12.35". A duration of 0.004 rounds
    // to 0 and is handled as a still that ends at "1" without HasSound. A rate of 0.004 also
    // rounds to 0 and falls back to "25". The first video sets the transition end to "3" for a
    // movie and "1" for a still, whatever its length. A cancelled first video clears its path and
    // the preview, while a cancelled second video keeps its trims in the poster with an empty
    // path.
    const BrowseCase cases[] = {
        {"first video 12.345 s",
         IDC_BROWSE_FIRST_VIDEO,
         {12.345, 120, 160, 29.97},
         false,
         kFirstVideoProbes + poster(120, 160, "29.9699993133545", chosen("12.35"), kOldSecond),
         {{IDC_FIRST_VIDEO_PATH, "$P"},
          {IDC_FIRST_VIDEO_START, "0"},
          {IDC_FIRST_VIDEO_END, "12.35"},
          {IDC_TRANSITION_END, "3"},
          {IDC_FIRST_AUDIO_PATH, "$P"},
          {IDC_FIRST_AUDIO_START, "0"},
          {IDC_FIRST_AUDIO_END, "12.35"},
          {IDC_OUTPUT_HEIGHT, "120"},
          {IDC_OUTPUT_WIDTH, "160"},
          {IDC_FRAME_RATE, "29.97"}}},
        {"first video still image",
         IDC_BROWSE_FIRST_VIDEO,
         {0.0, 64, 96, 0.0},
         false,
         kFirstStillProbes + poster(64, 96, "25", chosen("1"), kOldSecond),
         {{IDC_FIRST_VIDEO_PATH, "$P"},
          {IDC_FIRST_VIDEO_START, "0"},
          {IDC_FIRST_VIDEO_END, "1"},
          {IDC_TRANSITION_END, "1"},
          {IDC_OUTPUT_HEIGHT, "64"},
          {IDC_OUTPUT_WIDTH, "96"},
          {IDC_FRAME_RATE, "25"}}},
        {"first video under 5 ms, rate 23.976",
         IDC_BROWSE_FIRST_VIDEO,
         {0.004, 120, 160, 23.976},
         false,
         kFirstStillProbes + poster(120, 160, "23.9799995422363", chosen("1"), kOldSecond),
         {{IDC_FIRST_VIDEO_PATH, "$P"},
          {IDC_FIRST_VIDEO_START, "0"},
          {IDC_FIRST_VIDEO_END, "1"},
          {IDC_TRANSITION_END, "1"},
          {IDC_OUTPUT_HEIGHT, "120"},
          {IDC_OUTPUT_WIDTH, "160"},
          {IDC_FRAME_RATE, "23.98"}}},
        {"first video rate under 0.005",
         IDC_BROWSE_FIRST_VIDEO,
         {2.0, 120, 160, 0.004},
         false,
         kFirstVideoProbes + poster(120, 160, "25", chosen("2"), kOldSecond),
         {{IDC_FIRST_VIDEO_PATH, "$P"},
          {IDC_FIRST_VIDEO_START, "0"},
          {IDC_FIRST_VIDEO_END, "2"},
          {IDC_TRANSITION_END, "3"},
          {IDC_FIRST_AUDIO_PATH, "$P"},
          {IDC_FIRST_AUDIO_START, "0"},
          {IDC_FIRST_AUDIO_END, "2"},
          {IDC_OUTPUT_HEIGHT, "120"},
          {IDC_OUTPUT_WIDTH, "160"},
          {IDC_FRAME_RATE, "25"}}},
        {"first video cancelled",
         IDC_BROWSE_FIRST_VIDEO,
         {},
         true,
         kStopOnly + Log{"ClearTimeline()", "ShowPicture(VT_R8 0)"},
         {{IDC_FIRST_VIDEO_PATH, ""}}},
        {"second video 12.345 s",
         IDC_BROWSE_SECOND_VIDEO,
         {12.345, 120, 160, 25},
         false,
         kSecondVideoProbes + poster(480, 640, "30", kOldFirst, chosen("12.35")),
         {{IDC_SECOND_VIDEO_PATH, "$P"},
          {IDC_SECOND_VIDEO_START, "0"},
          {IDC_SECOND_VIDEO_END, "12.35"},
          {IDC_SECOND_AUDIO_PATH, "$P"},
          {IDC_SECOND_AUDIO_START, "0"},
          {IDC_SECOND_AUDIO_END, "12.35"}}},
        {"second video still image",
         IDC_BROWSE_SECOND_VIDEO,
         {0.0, 120, 160, 25},
         false,
         kSecondStillProbes + poster(480, 640, "30", kOldFirst, chosen("1")),
         {{IDC_SECOND_VIDEO_PATH, "$P"}, {IDC_SECOND_VIDEO_START, "0"}, {IDC_SECOND_VIDEO_END, "1"}}},
        {"second video cancelled",
         IDC_BROWSE_SECOND_VIDEO,
         {},
         true,
         kStopOnly + poster(480, 640, "30", kOldFirst, "VT_BSTR \"\", VT_R8 6, VT_R8 7"),
         {{IDC_SECOND_VIDEO_PATH, ""}}},
        {"first audio d = 0",
         IDC_BROWSE_FIRST_AUDIO,
         {0.0, 0, 0, 0},
         false,
         kSoundProbes,
         {{IDC_FIRST_AUDIO_PATH, "$P"}, {IDC_FIRST_AUDIO_START, "0"}, {IDC_FIRST_AUDIO_END, "0"}}},
        {"first audio 3.14159 s",
         IDC_BROWSE_FIRST_AUDIO,
         {3.14159, 0, 0, 0},
         false,
         kSoundProbes,
         {{IDC_FIRST_AUDIO_PATH, "$P"}, {IDC_FIRST_AUDIO_START, "0"}, {IDC_FIRST_AUDIO_END, "3.14"}}},
        {"second audio d = 0",
         IDC_BROWSE_SECOND_AUDIO,
         {0.001, 0, 0, 0},
         false,
         kSoundProbes,
         {{IDC_SECOND_AUDIO_PATH, "$P"}, {IDC_SECOND_AUDIO_START, "0"}, {IDC_SECOND_AUDIO_END, "0"}}},
        {"second audio cancelled", IDC_BROWSE_SECOND_AUDIO, {}, true, kStopOnly, {{IDC_SECOND_AUDIO_PATH, ""}}},
    };
    // No extension: the first filter, "All Files", must list every file.
    const std::string path = touch("clip");
    // One path is shared by all cases because the file dialog answers with it each time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same earlier values, so no case depends on the one before it.
        fillEarlierValues();
        // This box is captured by allBoxes on the next line, so any push of the stale field value
        // -0.5 would break the comparison.
        setBoxText(IDC_TRANSITION_START, "-0.75");  // typed, not yet read: the browse keeps it
        std::map<int, QString> expected = allBoxes();
        // "$P" in the expected texts becomes the real path; every other box keeps the text
        // allBoxes saw.
        for (const auto& [id, text] : c.changedBoxes) expected[id] = text == "$P" ? QString::fromStdString(path) : text;

        // setResult makes every call of a probe give the same answer; a case whose probe is
        // zero-filled still passes its values here, even though cancelled cases never probe.
        fake->setResult(dispid::GetMediaDuration, fw::Variant::r8(c.probe.duration));
        fake->setResult(dispid::GetVideoHeight, fw::Variant::i2(c.probe.height));
        fake->setResult(dispid::GetVideoWidth, fw::Variant::i2(c.probe.width));
        fake->setResult(dispid::GetVideoFrameRate, fw::Variant::r8(c.probe.rate));
        // Clears the log so it holds only the calls this handler makes.
        fake->clearLog();
        QStringList filters;
        // Queues the answer for the next Open dialog (an empty path for cancelled cases) and
        // collects the filters that dialog shows.
        answerFileDialog(c.cancel ? std::string() : path, &filters);
        page.OnCommand(c.button);

        // withPath puts the path in place of "$P" in each entry, and the log must then match call
        // for call, in order.
        EXPECT_EQ(fake->log(), withPath(c.expectedLog, path));
        EXPECT_EQ(allBoxes(), expected);
        // Every case, cancelled ones included, must end stopped, with only Play enabled.
        EXPECT_EQ(page.m_transportState, "STOP");
        EXPECT_FALSE(enabled(IDC_PAUSE));
        EXPECT_FALSE(enabled(IDC_STOP));
        EXPECT_TRUE(enabled(IDC_PLAY));
        // Eleven filters, then the one in force: "All Files", which lists every file.
        const QStringList shown = {"All Files (*.*) (*)",    "QuickTime (*.mov) (*.mov)",  "MP4 (*.mp4) (*.mp4)",
                                   "3GP (*.3gp) (*.3gp)",    "mpg (*.mpg) (*.mpg *.mpeg)", "avi (*.avi) (*.avi)",
                                   "wmv (*.wmv) (*.wmv)",    "asf (*.asf) (*.asf)",        "JPEG (*.jpg) (*.jpg)",
                                   "Bitmap (*.bmp) (*.bmp)", "Gif (*.gif) (*.gif)",        "All Files (*.*)"};
        // Each entry of kOpen is shown as "name (patterns)". The stray spaces around the patterns
        // are dropped, ";" becomes a space, and "*.*" becomes "*". The last element is the filter
        // in force.
        EXPECT_EQ(filters, shown);
    }
    // Every queued dialog answer was used, and no message box appeared.
    EXPECT_EQ(answers.pending(), 0);
    EXPECT_TRUE(answers.messages().empty());
}

// A movie without sound leaves its sound row empty: the merge then holds the
// slot with silence instead of adding a file the control refuses as a sound.
TEST_F(Browse, AMovieWithoutSoundLeavesItsSoundRowEmpty) {
    for (const int button : {IDC_BROWSE_FIRST_VIDEO, IDC_BROWSE_SECOND_VIDEO}) {
        const bool first = button == IDC_BROWSE_FIRST_VIDEO;
        SCOPED_TRACE(first ? "first video" : "second video");
        fillEarlierValues();
        const std::string path = touch("silent.mp4");
        fake->setResult(dispid::GetMediaDuration, fw::Variant::r8(4.0));
        // queueResult answers only the next HasSound call, so just this browse sees a movie
        // without sound.
        fake->queueResult(dispid::HasSound, fw::Variant::boolean(false));
        answerFileDialog(path);
        page.OnCommand(button);
        EXPECT_EQ(first ? page.m_firstVideoPath : page.m_secondVideoPath, path);
        EXPECT_EQ(first ? page.m_firstAudioPath : page.m_secondAudioPath, "");
        EXPECT_EQ(boxText(first ? IDC_FIRST_AUDIO_PATH : IDC_SECOND_AUDIO_PATH), "");
        // The empty sound row ends at "0", not at the movie's 4 s.
        EXPECT_EQ(boxText(first ? IDC_FIRST_AUDIO_END : IDC_SECOND_AUDIO_END), "0");
        // The other clip's sound row is untouched.
        EXPECT_EQ(first ? page.m_secondAudioPath : page.m_firstAudioPath, first ? "old-b.wav" : "old-a.wav");
    }
    // A movie without sound is not an error, so no message is shown for either row.
    EXPECT_TRUE(answers.messages().empty());
}

// A file a row cannot play is refused when it is chosen, with its name and
// the reason, and changes nothing: not the boxes, not the size, not the
// preview that plays.
TEST_F(Browse, AFileWithoutWhatTheRowPlaysIsRefusedAndChangesNothing) {
    struct Case {
        const char* name;
        int button;
        int lacking;  // the probe that answers FALSE
        const char* file;
        QString message;
    };
    // Each case names the probe that answers FALSE and the exact refusal text, which starts with
    // the bare file name.
    const Case cases[] = {
        {"sound only as the first video", IDC_BROWSE_FIRST_VIDEO, dispid::HasPicture, "song.mp3",
         "song.mp3 cannot be used as a video: it holds no picture."},
        {"sound only as the second video", IDC_BROWSE_SECOND_VIDEO, dispid::HasPicture, "song.mp3",
         "song.mp3 cannot be used as a video: it holds no picture."},
        {"a silent video as the first sound", IDC_BROWSE_FIRST_AUDIO, dispid::HasSound, "silent.mp4",
         "silent.mp4 cannot be used as a sound: it holds no sound."},
        {"a still as the second sound", IDC_BROWSE_SECOND_AUDIO, dispid::HasSound, "photo.jpg",
         "photo.jpg cannot be used as a sound: it holds no sound."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fillEarlierValues();
        const std::map<int, QString> before = allBoxes();
        // A fresh file is created for each case under that case's own name.
        const std::string path = touch(c.file);
        // A long duration makes sure a refusal cannot come from the file looking like a still.
        fake->setResult(dispid::GetMediaDuration, fw::Variant::r8(12.5));
        // Only the first call of the lacking probe answers FALSE, which is enough because each
        // handler asks it once.
        fake->queueResult(c.lacking, fw::Variant::boolean(false));
        fake->clearLog();
        // Counted so that only this case's messages are checked, not those of earlier cases.
        const size_t messagesBefore = answers.messages().size();
        answerFileDialog(c.file);
        page.OnCommand(c.button);

        // Picks out the messages shown during this case alone.
        const std::vector<QString> shown(answers.messages().begin() + messagesBefore, answers.messages().end());
        EXPECT_EQ(shown, std::vector<QString>{c.message});
        // The log holds a single call, the refusing probe: nothing else is asked, and playback is
        // not even stopped.
        EXPECT_EQ(fake->log(), Log{withPath({fake::nameOf(c.lacking) + "(VT_BSTR \"$P\")"}, path)});
        EXPECT_EQ(allBoxes(), before);
        // The refusal comes before the transport is reset, so the preview keeps playing.
        EXPECT_EQ(page.m_transportState, "PLAY");
        EXPECT_EQ(page.m_outputWidth, 640);
        EXPECT_EQ(page.m_firstVideoPath, "old-a.mp4");
        EXPECT_EQ(page.m_secondAudioPath, "old-b.wav");
    }
    // Every dialog answer queued by the cases was used.
    EXPECT_EQ(answers.pending(), 0);
}

// A clip's own sound keeps its picture's trims: trimming the picture to 2-6 s
// and leaving the sound at 0-8 would play the sound 2 s early.
TEST_F(Browse, TheClipsOwnSoundFollowsItsPictureTrims) {
    const std::string clip = touch("clip.mp4"), voice = touch("voice.wav"), other = touch("other.mp4"),
                      still = touch("still.png");
    // These answers hold for every file below, the sounds included, so each file reads as an 8 s
    // 160x120 movie until the duration is changed to 0.
    fake->setResult(dispid::GetMediaDuration, fw::Variant::r8(8));
    fake->setResult(dispid::GetVideoHeight, fw::Variant::i2(120));
    fake->setResult(dispid::GetVideoWidth, fw::Variant::i2(160));
    fake->setResult(dispid::GetVideoFrameRate, fw::Variant::r8(25));
    // qobject_cast gives null for a missing item or one that is not a button, hence the ASSERT
    // before either link is used.
    auto* firstLink = qobject_cast<QAbstractButton*>(page.GetDlgItem(IDC_FIRST_SOUND_LINK));
    auto* secondLink = qobject_cast<QAbstractButton*>(page.GetDlgItem(IDC_SECOND_SOUND_LINK));
    ASSERT_TRUE(firstLink && secondLink) << "each clip shows whether its sound follows its picture";
    // Selects all with Ctrl+A and types key by key, as a user would, so whatever the page does on
    // edits runs and the new text replaces the old.
    const auto typeInto = [this](int id, const char* text) {
        QWidget* box = page.GetDlgItem(id);
        box->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, text);
    };

    answerFileDialog(clip);
    page.OnCommand(IDC_BROWSE_FIRST_VIDEO);
    EXPECT_TRUE(firstLink->isChecked()) << "on for the clip's own sound";
    typeInto(IDC_FIRST_VIDEO_START, "2");
    typeInto(IDC_FIRST_VIDEO_END, "6");
    // While the link is on, the sound boxes take the picture's trims as they are typed.
    EXPECT_EQ(boxText(IDC_FIRST_AUDIO_START), "2");
    EXPECT_EQ(boxText(IDC_FIRST_AUDIO_END), "6");
    fake->clearLog();
    page.OnCommand(IDC_PLAY);
    // at(0) throws when no AddAudioClip was made, which fails the test; the first sound added must
    // carry the clip's own path with 2 and 6.
    EXPECT_EQ(fake->callsOf(dispid::AddAudioClip).at(0),
              withPath({"AddAudioClip(VT_BSTR \"$P\", VT_R8 2, VT_R8 6)"}, clip)[0]);
    page.ResetTransport();

    // Another sound is a sound of its own: the link goes off and the picture's trims leave it alone.
    answerFileDialog(voice);
    page.OnCommand(IDC_BROWSE_FIRST_AUDIO);
    EXPECT_FALSE(firstLink->isChecked());
    typeInto(IDC_FIRST_VIDEO_START, "3");
    // The sound keeps 0 to 8, its own full length as the fake gives it, although the picture now
    // starts at 3.
    EXPECT_EQ(boxText(IDC_FIRST_AUDIO_START), "0");
    EXPECT_EQ(boxText(IDC_FIRST_AUDIO_END), "8");

    // Ticking the link again gives the sound the picture's times.
    firstLink->click();
    // Start 3 comes from the typed picture start and end 6 from the earlier typed picture end.
    EXPECT_EQ(boxText(IDC_FIRST_AUDIO_START), "3");
    EXPECT_EQ(boxText(IDC_FIRST_AUDIO_END), "6");

    // A video replaced by a still takes its own sound with it.
    answerFileDialog(other);
    page.OnCommand(IDC_BROWSE_SECOND_VIDEO);
    EXPECT_TRUE(secondLink->isChecked());
    EXPECT_EQ(boxText(IDC_SECOND_AUDIO_PATH), QString::fromStdString(other));
    // A duration of 0 makes the next chosen file a still, as in the table above.
    fake->setResult(dispid::GetMediaDuration, fw::Variant::r8(0));
    answerFileDialog(still);
    page.OnCommand(IDC_BROWSE_SECOND_VIDEO);
    // The still has no sound of its own, so the row the earlier movie filled is emptied and its
    // link is turned off.
    EXPECT_EQ(boxText(IDC_SECOND_AUDIO_PATH), "");
    EXPECT_FALSE(secondLink->isChecked());
    EXPECT_EQ(answers.pending(), 0);
    EXPECT_TRUE(answers.messages().empty());
}

// What the user typed survives every handler that rewrites the boxes, and a
// box that is not a number ends the handler before any dialog opens.
TEST_F(Browse, TypedValuesAreReadFirstAndABadBoxEndsTheHandler) {
    struct Case {
        const char* name;
        int button;
        int typedBox;
        QString typed;
        // With the bad number kept, the page must prompt for a number and open no dialog.
        bool opensDialog;  // false: the prompt ends the handler
    };
    const Case cases[] = {
        {"clip 1 trim kept when clip 2 is chosen", IDC_BROWSE_SECOND_VIDEO, IDC_FIRST_VIDEO_END, "5.5", true},
        {"clip 2 start kept when clip 1's sound is chosen", IDC_BROWSE_FIRST_AUDIO, IDC_SECOND_VIDEO_START, "2.25",
         true},
        {"frame rate kept when clip 2's sound is chosen", IDC_BROWSE_SECOND_AUDIO, IDC_FRAME_RATE, "50", true},
        {"transition end kept when a transition is picked", IDC_ADD_TRANSITION, IDC_TRANSITION_END, "2.5", true},
        {"sound end kept when the first video's dialog is cancelled", IDC_BROWSE_FIRST_VIDEO, IDC_SECOND_AUDIO_END,
         "1.75", true},
        {"bad number: no Open dialog", IDC_BROWSE_FIRST_VIDEO, IDC_FIRST_VIDEO_START, "1.5.2", false},
        {"emptied box: no Open dialog", IDC_BROWSE_SECOND_AUDIO, IDC_TRANSITION_START, "", false},
        {"bad number: no picker", IDC_ADD_TRANSITION, IDC_OUTPUT_WIDTH, "wide", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fillEarlierValues();
        setBoxText(c.typedBox, c.typed);
        fake->clearLog();
        const size_t messagesBefore = answers.messages().size();
        int dialogs = 0;
        if (c.opensDialog) {
            // Whichever modal opens next, the Open dialog or the transition picker, is counted and
            // cancelled, so the typed box can be checked after a full run of the handler.
            answers.next([&dialogs](QWidget* modal) {
                ++dialogs;
                fake::pressCancel(modal);
            });
        }
        // Armed only for the bad-box cases; caught() then counts any dialog that opened anyway.
        DialogTrap trap(!c.opensDialog);
        page.OnCommand(c.button);
        EXPECT_EQ(answers.pending(), 0);
        // A good case opens exactly one dialog, and a bad case opens none, answered or trapped.
        EXPECT_EQ(dialogs + trap.caught(), c.opensDialog ? 1 : 0);
        if (c.opensDialog) {
            // The typed text survives the handler, so it was read into its field before anything
            // pushed fields back into the boxes.
            EXPECT_EQ(boxText(c.typedBox), c.typed);
            EXPECT_EQ(answers.messages().size(), messagesBefore);
        } else {
            // Exactly one prompt is shown, and it is the "Please enter" one.
            ASSERT_EQ(answers.messages().size(), messagesBefore + 1);
            EXPECT_TRUE(answers.messages().back().startsWith("Please enter"))
                << answers.messages().back().toStdString();
            EXPECT_EQ(boxText(c.typedBox), c.typed);
            // Focus goes back to the bad box so the user can correct it at once.
            EXPECT_EQ(page.GetSafeHwnd()->focusWidget(), page.GetDlgItem(c.typedBox));
            // The handler ends before any control call, not even StopPlayback.
            EXPECT_TRUE(fake->log().empty());
            EXPECT_EQ(page.m_transportState, "PLAY");  // the handler ended before the reset
        }
    }
}

TEST(PageFilters, AreThePagesOwnTextsWithTheirSpaces) {
    // The text is pinned byte for byte, keeping the uneven spaces around "|" (as in " | *.mov" and
    // "*.asf |") and the closing "||". The size of 232 catches any space added or dropped. The
    // save filter ends with a single "|".
    EXPECT_STREQ(page_filters::kOpen,
                 "All Files (*.*)|*.*|QuickTime (*.mov) | *.mov|MP4 (*.mp4) | *.mp4|3GP (*.3gp) | *.3gp|mpg (*.mpg) "
                 "| *.mpg;*.mpeg|avi (*.avi) | *.avi|wmv (*.wmv)| *.wmv|asf (*.asf) | *.asf |JPEG (*.jpg)|*.jpg|"
                 "Bitmap (*.bmp)|*.bmp|Gif (*.gif)|*.gif||");
    EXPECT_EQ(std::string(page_filters::kOpen).size(), 232u);
    EXPECT_STREQ(page_filters::kSave,
                 "AVI Files (*.avi)|*.avi|Mpeg files (*.mpg)|*.mpg|Windows Media files (*.wmv)|*.wmv|Quick Time "
                 "Files (*.mov)|*.mov|");
}

TEST_F(Browse, AudioChosenAfterTheVideoKeepsItsOwnFile) {
    const std::string video = touch("a.mp4"), sound = touch("music.wav");
    // Queued answers are used in order: 4.0 for the video's duration and 9.5 for the sound's.
    fake->queueResult(dispid::GetMediaDuration, fw::Variant::r8(4.0));
    fake->queueResult(dispid::GetMediaDuration, fw::Variant::r8(9.5));
    answerFileDialog(video);
    page.OnCommand(IDC_BROWSE_FIRST_VIDEO);
    answerFileDialog(sound);
    page.OnCommand(IDC_BROWSE_FIRST_AUDIO);
    // Choosing a sound after the video replaces only the sound row: the video keeps its path and
    // its 4 s end, and the sound gets its own file and 9.5 s end.
    EXPECT_EQ(page.m_firstVideoPath, video);
    EXPECT_EQ(page.m_firstAudioPath, sound);
    EXPECT_EQ(page.m_firstAudioEnd, 9.5);
    EXPECT_EQ(page.m_firstVideoEnd, 4.0);
}

TEST_F(Browse, AFailingProbeEndsTheHandlerWithItsMessage) {
    const std::string video = touch("broken.mp4");
    // Size 1x1 marks which size fields the handler wrote before the failure.
    page.m_outputHeight = 1, page.m_outputWidth = 1;
    page.UpdateData(false);
    setTransport("PLAY");
    fake->setResult(dispid::GetMediaDuration, fw::Variant::r8(5.0));
    fake->setResult(dispid::GetVideoHeight, fw::Variant::i2(120));
    // failOn makes GetVideoWidth fail with this text, which the handler must show unchanged.
    fake->failOn(dispid::GetVideoWidth, "broken.mp4 is not a movie.");
    fake->clearLog();
    answerFileDialog(video);
    page.OnCommand(IDC_BROWSE_FIRST_VIDEO);

    // The log ends at the failing call, so no frame rate probe and no StopPlayback follow it.
    EXPECT_EQ(fake->log(), withPath({"HasPicture(VT_BSTR \"$P\")", "GetMediaDuration(VT_BSTR \"$P\")",
                                     "GetVideoHeight(VT_BSTR \"$P\")", "GetVideoWidth(VT_BSTR \"$P\")"},
                                    video));
    EXPECT_EQ(answers.messages(), std::vector<QString>{"broken.mp4 is not a movie."});
    // The fields set before the failure keep their values; the boxes are not refreshed.
    EXPECT_EQ(page.m_firstVideoPath, video);
    // The height was written before the width failed, while the width keeps its marker 1.
    EXPECT_EQ(page.m_outputHeight, 120);
    EXPECT_EQ(page.m_outputWidth, 1);
    // The end is filled only after the size probes, so it keeps 0.
    EXPECT_EQ(page.m_firstVideoEnd, 0.0);
    // The boxes are never pushed, so the path box stays empty although the field holds the path.
    EXPECT_EQ(boxText(IDC_FIRST_VIDEO_PATH), "");
    EXPECT_EQ(page.m_transportState, "PLAY");
}

// Reading the chosen file may take a moment: the pointer waits during the
// probes and is itself again afterwards, also when a probe fails.
TEST_F(Browse, ThePointerWaitsWhileTheChosenFileIsRead) {
    const std::string video = touch("large.jpg");
    std::vector<bool> waiting;
    // Records for each control call whether the wait pointer was in force at that moment.
    fake->onInvoke = [&](int) {
        const QCursor* pointer = QGuiApplication::overrideCursor();
        waiting.push_back(pointer && pointer->shape() == Qt::WaitCursor);
    };
    // A duration of 0 makes the file a still, so the probe sequence is the short one without
    // HasSound.
    fake->setResult(dispid::GetMediaDuration, fw::Variant::r8(0.0));
    answerFileDialog(video);
    page.OnCommand(IDC_BROWSE_FIRST_VIDEO);
    ASSERT_GE(waiting.size(), 4u);  // duration, height, width, frame rate, then the transport's reset
    EXPECT_EQ(std::vector<bool>(waiting.begin(), waiting.begin() + 4), std::vector<bool>(4, true));
    // The last call is made after the wait pointer is gone.
    EXPECT_FALSE(waiting.back()) << "the transport's reset came while the pointer still waited";
    // No override pointer is left over, so every wait was undone.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // The second pass fails on a probe, and the pointer must be restored on that path as well.
    fake->failOn(dispid::GetVideoHeight, "large.jpg cannot be read.");
    answerFileDialog(video);
    page.OnCommand(IDC_BROWSE_FIRST_VIDEO);
    EXPECT_EQ(answers.messages().back(), "large.jpg cannot be read.");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
