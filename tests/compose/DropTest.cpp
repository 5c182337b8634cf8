// Files dropped on the page, through real drag and drop events: a file on a
// clip row does what choosing it with that row's "..." does, two files fill
// both videos, and every other drop is refused without changing anything.
#include "HandlerFixture.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <map>

using namespace pagetest;
using namespace res;

namespace {

// What a command left behind: the control's calls, every box, the messages
// shown and the transport.
struct Outcome {
    Log calls;
    std::map<int, QString> boxes;
    std::vector<QString> messages;
    std::string transport;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "transport " << o.transport << ", calls:";
    for (const auto& c : o.calls) *os << " [" << c << "]";
    *os << ", messages:";
    for (const auto& m : o.messages) *os << " [" << m.toStdString() << "]";
    *os << ", boxes:";
    for (const auto& [id, text] : o.boxes) *os << " " << id << "=" << text.toStdString();
}

QList<QUrl> filesAt(const std::vector<std::string>& paths) {
    QList<QUrl> urls;
    for (const auto& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    return urls;
}

class Drop : public HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        fake->setResult(dispid::GetMediaDuration, fw::Variant::r8(12.345));
        fake->setResult(dispid::GetVideoHeight, fw::Variant::i2(120));
        fake->setResult(dispid::GetVideoWidth, fw::Variant::i2(160));
        fake->setResult(dispid::GetVideoFrameRate, fw::Variant::r8(29.97));
    }

    // Earlier values in every slot, a preview playing, and `typed` in the
    // transition start box, not yet read.
    void prepare(const QString& typed) {
        page.m_firstVideoPath = "old-a.mp4", page.m_firstVideoStart = 4, page.m_firstVideoEnd = 8;
        page.m_firstAudioPath = "old-a.wav", page.m_firstAudioStart = 5, page.m_firstAudioEnd = 9;
        page.m_secondVideoPath = "old-b.mp4", page.m_secondVideoStart = 6, page.m_secondVideoEnd = 7;
        page.m_secondAudioPath = "old-b.wav", page.m_secondAudioStart = 1.5, page.m_secondAudioEnd = 2.5;
        page.m_transitionEnd = 7, page.m_outputWidth = 640, page.m_outputHeight = 480, page.m_frameRate = 30;
        page.UpdateData(false);
        setBoxText(IDC_TRANSITION_START, typed);
        setTransport("PLAY");
        fake->clearLog();
        messagesBefore = answers.messages().size();
    }

    Outcome outcome() const {
        Outcome o{fake->log(), {}, {}, page.m_transportState};
        for (const auto& item : page.dialogTemplate().items)
            if (item.kind == fw::ItemKind::Edit) o.boxes[item.id] = boxText(item.id);
        o.messages.assign(answers.messages().begin() + static_cast<long>(messagesBefore), answers.messages().end());
        return o;
    }

    // Drags `urls` over the middle of `over` and drops them there, as the
    // window system delivers a drop: to the widget under the pointer, or to
    // its nearest parent that takes drops. Answers whether the drop was
    // taken. The page acts on a drop once the event loop runs again.
    bool dragAndDrop(QWidget* over, const QList<QUrl>& urls) {
        QWidget* target = over;
        QPoint at = over->rect().center();
        while (!target->acceptDrops() && !target->isWindow()) {
            at = target->mapToParent(at);
            target = target->parentWidget();
        }
        QMimeData data;
        data.setUrls(urls);
        data.setText(urls.isEmpty() ? QString() : urls.first().toString());  // as file managers add
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // The window system asks again at every position the drag moves to.
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        if (enter.isAccepted()) QApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        EXPECT_EQ(drop.isAccepted(), enter.isAccepted() && move.isAccepted())
            << "the drop and the drag's answer where it is let go must agree";
        QCoreApplication::processEvents();
        return drop.isAccepted();
    }

    size_t messagesBefore = 0;
};

struct Row {
    const char* name;
    int button;
    int pathBox;
};
const Row kRows[] = {
    {"first video", IDC_BROWSE_FIRST_VIDEO, IDC_FIRST_VIDEO_PATH},
    {"first audio", IDC_BROWSE_FIRST_AUDIO, IDC_FIRST_AUDIO_PATH},
    {"second video", IDC_BROWSE_SECOND_VIDEO, IDC_SECOND_VIDEO_PATH},
    {"second audio", IDC_BROWSE_SECOND_AUDIO, IDC_SECOND_AUDIO_PATH},
};

// Each row's path box and "..." against the same row's "...": the same calls,
// the same boxes afterwards, the same messages, the same transport. Also
// when a box is not a number (the prompt ends both) and when the file cannot
// be probed (the control's reason ends both).
TEST_F(Drop, AFileOnARowDoesWhatItsBrowseButtonDoes) {
    const std::string file = touch("holiday.mp4");
    enum class Kind { Kept, NotANumber, ProbeFails };
    for (const Row& row : kRows) {
        for (const int target : {row.pathBox, row.button}) {
            for (const Kind variant : {Kind::Kept, Kind::NotANumber, Kind::ProbeFails}) {
                SCOPED_TRACE(std::string(row.name) + (target == row.button ? ", on \"...\"" : ", on the path box") +
                             (variant == Kind::Kept         ? ", typed value kept"
                              : variant == Kind::NotANumber ? ", box not a number"
                                                            : ", probe fails"));
                const QString typed = variant == Kind::NotANumber ? "1.5.2" : "-0.75";
                if (variant == Kind::ProbeFails) fake->failOn(dispid::GetMediaDuration, "holiday.mp4 is not a movie.");

                prepare(typed);
                DialogTrap trap(variant == Kind::NotANumber);
                if (variant != Kind::NotANumber) answerFileDialog(file);
                page.OnCommand(row.button);
                const Outcome browsed = outcome();
                EXPECT_EQ(trap.caught(), 0);

                prepare(typed);
                EXPECT_TRUE(dragAndDrop(page.GetDlgItem(target), filesAt({file})));
                EXPECT_EQ(outcome(), browsed);
                fake->clearFailures();

                // Not two ways of doing nothing.
                if (variant == Kind::Kept) {
                    EXPECT_EQ(boxText(row.pathBox).toStdString(), file);
                    EXPECT_EQ(browsed.transport, "STOP");
                    EXPECT_EQ(boxText(IDC_TRANSITION_START), "-0.75");
                } else {
                    EXPECT_EQ(browsed.messages.size(), 1u);
                }
            }
        }
    }
    EXPECT_EQ(answers.pending(), 0);
}

// Two files dropped anywhere on the page: the first video, then the second,
// as the two "..." would fill them.
TEST_F(Drop, TwoFilesOnThePageFillTheFirstAndTheSecondVideo) {
    const std::string first = touch("holiday.mp4"), second = touch("beach.mov");
    prepare("-0.75");
    answerFileDialog(first);
    page.OnCommand(IDC_BROWSE_FIRST_VIDEO);
    answerFileDialog(second);
    page.OnCommand(IDC_BROWSE_SECOND_VIDEO);
    const Outcome browsed = outcome();
    EXPECT_EQ(boxText(IDC_FIRST_VIDEO_PATH).toStdString(), first);
    EXPECT_EQ(boxText(IDC_SECOND_VIDEO_PATH).toStdString(), second);

    const std::pair<const char*, QWidget*> targets[] = {
        {"the page", page.GetSafeHwnd()},
        {"a time box", page.GetDlgItem(IDC_FIRST_VIDEO_END)},
        {"the second audio's path box", page.GetDlgItem(IDC_SECOND_AUDIO_PATH)},
        {"the first video's \"...\"", page.GetDlgItem(IDC_BROWSE_FIRST_VIDEO)},
        {"the picture", page.GetDlgItem(IDC_VIDEO_EDIT)},
    };
    for (const auto& [name, target] : targets) {
        SCOPED_TRACE(name);
        prepare("-0.75");
        EXPECT_TRUE(dragAndDrop(target, filesAt({first, second})));
        EXPECT_EQ(outcome(), browsed);
    }

    // A box that is not a number stops it before the first video, with one prompt.
    prepare("abc");
    EXPECT_TRUE(dragAndDrop(page.GetSafeHwnd(), filesAt({first, second})));
    const Outcome stopped = outcome();
    EXPECT_TRUE(stopped.calls.empty());
    ASSERT_EQ(stopped.messages.size(), 1u);
    EXPECT_TRUE(stopped.messages[0].startsWith("Please enter"));
    EXPECT_EQ(stopped.transport, "PLAY");
}

// Anything else is refused while it is dragged and changes nothing when it
// is dropped anyway; a number box does not take the link as text.
TEST_F(Drop, OtherDropsAreRefusedAndChangeNothing) {
    const std::string a = touch("a.mp4"), b = touch("b.mp4"), c = touch("c.mp4");
    const QString folder = dir.filePath("folder.mp4");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        const char* name;
        int target;  // 0: the page itself
        QList<QUrl> urls;
    };
    const Case cases[] = {
        {"a web address on a path box", IDC_FIRST_VIDEO_PATH, {QUrl("https://example.com/a.mp4")}},
        {"a web address on the page", 0, {QUrl("https://example.com/a.mp4"), QUrl("https://example.com/b.mp4")}},
        {"a folder on a \"...\"", IDC_BROWSE_SECOND_AUDIO, {QUrl::fromLocalFile(folder)}},
        {"a file that is gone", IDC_BROWSE_FIRST_VIDEO, filesAt({dir.filePath("gone.mp4").toStdString()})},
        {"three files on the page", 0, filesAt({a, b, c})},
        {"three files on a row", IDC_SECOND_VIDEO_PATH, filesAt({a, b, c})},
        {"a file and a web address", 0, filesAt({a}) << QUrl("https://example.com/b.mp4")},
        {"one file on the page", 0, filesAt({a})},
        {"one file on a time box", IDC_SECOND_VIDEO_START, filesAt({a})},
        {"one file on the transition's \"Add\"", IDC_ADD_TRANSITION, filesAt({a})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare("-0.75");
        const Outcome before = outcome();
        DialogTrap trap(true);
        QWidget* target = c.target ? page.GetDlgItem(c.target) : page.GetSafeHwnd();
        EXPECT_FALSE(dragAndDrop(target, c.urls));
        EXPECT_EQ(outcome(), before);
        EXPECT_EQ(trap.caught(), 0);
    }
}

}  // namespace
