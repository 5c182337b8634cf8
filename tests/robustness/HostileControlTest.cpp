// The video edit control with hostile inputs and failing saves, driven
// through its automation contract as the page drives it: a refused file is
// an automation error or a FALSE with LastError naming it; a save that
// fails says why in LastError after one OnComplete; a stopped save raises
// nothing; no temporary file stays and an earlier movie is never harmed.
#include "HostileMedia.h"
#include "VideoEditControl.h"

#include "Fixtures.h"
#include "control/VideoEditContract.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QtTest>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using fw::InvokeKind;
using fw::Variant;
using fw::VariantList;
namespace id = contract::dispid;
namespace ev = contract::event;
namespace fs = std::filesystem;

namespace {

class CountingSink : public fw::EventSink {
public:
    bool fireEvent(int, int dispid, const VariantList& args) override {
        if (dispid == ev::OnComplete) ++completions;
        if (dispid == ev::OnProgress) {
            progress = args.at(0).toR8();
            if (onProgress) onProgress(progress);
        }
        return true;
    }
    int completions = 0;
    double progress = 0;
    std::function<void(double)> onProgress;  // runs inside the event, as a page handler would
};

// Cases the control refuses, as the engine does (see HostileEngineTest).
const std::set<std::string> kRefused = {
    "empty_file", "text_named_mp4",           "mp4_without_index", "header_only_avi",      "directory_named_mp4",
    "named_pipe", "concat_of_existing_files", "sparse_4gib_zeros", "oversized_header_y4m", "oversized_header_png"};
// Probed from its headers, refused by the Add for its picture size.
const std::string kRefusedAtAdd = "oversized_header_mkv";

}  // namespace

class HostileControlTest : public QObject {
    Q_OBJECT

    std::unique_ptr<videoedit::VideoEditControl> control;
    CountingSink sink;

    Variant call(int dispid, VariantList args = {}) { return control->invoke(dispid, InvokeKind::Method, args); }
    void put(int dispid, Variant value) { control->invoke(dispid, InvokeKind::PropertyPut, {value}); }
    std::string lastError() { return control->invoke(id::LastError, InvokeKind::PropertyGet, {}).toBStr(); }

    void output(int width, int height) {
        put(id::OutputFormat, Variant::i4(8));
        put(id::OutputWidth, Variant::i2(int16_t(width)));
        put(id::OutputHeight, Variant::i2(int16_t(height)));
        put(id::OutputFrameRate, Variant::r4(25.0f));
        call(id::ClearTimeline);
    }
    // Each Add sets LastError afresh; refusal keeps the first refused Add's reason.
    // ffprobe's word, not the engine's.
    static bool hasSoundStream(const std::string& path) {
        for (const auto& [key, value] : fixtures::probe(path))
            if (key.find("codec_type") != std::string::npos && value == "audio") return true;
        return false;
    }
    bool addBoth(const std::string& path, double seconds) {
        const bool video =
            call(id::AddVideoClip, {Variant::bstr(path), Variant::r8(0), Variant::r8(seconds), Variant::i2(2)})
                .toBool();
        refusal = video ? std::string() : lastError();
        bool audio = call(id::AddAudioClip, {Variant::bstr(path), Variant::r8(0), Variant::r8(seconds)}).toBool();
        if (video && !audio && lastError() == path + " has no sound" && !hasSoundStream(path)) {
            // Refused as a sound by name; its slot is held by an empty path, as the page does.
            call(id::AddAudioClip, {Variant::bstr(""), Variant::r8(0), Variant::r8(seconds)});
            audio = true;
        }
        if (video && !audio) refusal = lastError();
        return video && audio;
    }
    std::string refusal;
    // Twelve seconds joined from two halves with a fade: time to act in.
    // Twelve seconds scaled up to 640x480: a save long enough that a stop
    // sent from a progress event arrives well before the end.
    void composeLong(int width = 640, int height = 480) {
        output(width, height);
        const std::string input = hostile::longMovie();
        QVERIFY(
            call(id::AddVideoClip, {Variant::bstr(input), Variant::r8(0), Variant::r8(6), Variant::i2(0)}).toBool());
        QVERIFY(
            call(id::AddVideoClip, {Variant::bstr(input), Variant::r8(6), Variant::r8(12), Variant::i2(0)}).toBool());
        QVERIFY(call(id::AddAudioClip, {Variant::bstr(input), Variant::r8(0), Variant::r8(12)}).toBool());
        QVERIFY(call(id::AddTransition, {Variant::i2(0), Variant::r8(0), Variant::r8(1)}).toBool());
    }
    bool waitCompletions(int count, int ms = 60000) {
        QElapsedTimer t;
        t.start();
        while (sink.completions < count && t.elapsed() < ms) QTest::qWait(10);
        return sink.completions >= count;
    }
    // A folder with an earlier movie at its target.
    static std::pair<std::string, std::string> targetWithEarlier(const std::string& name) {
        const std::string dir = fixtures::freshFolder("control-" + name);
        fs::copy_file(hostile::goodMovie(), dir + "/movie.avi");
        return {dir, dir + "/movie.avi"};
    }

private slots:
    void initTestCase() {
        hostile::cases();  // made before any limit below applies to ffmpeg
        hostile::longMovie();
    }
    void init() {
        control = std::make_unique<videoedit::VideoEditControl>();
        control->resize(160, 120);
        control->show();
        sink = CountingSink();
        control->advise(&sink, 1005);
    }
    void cleanup() { control.reset(); }

    // Probe, Add, preview and save of every case.
    void everyHostileCaseWorksOrIsRefusedByName() {
        for (const hostile::Case& c : hostile::cases()) {
            const QByteArray name = QByteArray::fromStdString(c.name);
            // Root reads anything; anyone else is refused the unreadable file.
            const bool refused =
                kRefused.count(c.name) > 0 || (c.name == "unreadable" && access(c.path.c_str(), R_OK) != 0);
            try {
                const double seconds = call(id::GetMediaDuration, {Variant::bstr(c.path)}).toR8();
                QVERIFY2(!refused, name);
                QVERIFY2(seconds > 0, name);
            } catch (const fw::AutomationError& e) {
                QVERIFY2(refused, name + ": " + e.what());
                QVERIFY2(std::string(e.what()).find(c.path) != std::string::npos, e.what());
            }
            output(96, 64);
            const bool added = addBoth(c.path, 0.4);
            if (refused || c.kind == hostile::Kind::Sound || c.name == kRefusedAtAdd) {
                QVERIFY2(!added, name);
                QVERIFY2(refusal.find(c.path) != std::string::npos, name + ": " + refusal.c_str());
                continue;
            }
            QVERIFY2(added, name + ": " + lastError().c_str());
            const int before = sink.completions;
            QVERIFY2(call(id::StartPreview).toBool(), name + ": " + lastError().c_str());
            QVERIFY2(waitCompletions(before + 1, 20000), name + " preview did not end");
            QCOMPARE(lastError(), std::string());
            const std::string out = fixtures::tempDir() + "/control-" + c.name + ".avi";
            QVERIFY2(call(id::SaveToFile, {Variant::bstr(out)}).toBool(), name + ": " + lastError().c_str());
            QVERIFY2(waitCompletions(before + 2), name + " save did not end");
            QCOMPARE(lastError(), std::string());
            QCOMPARE(fixtures::probe(out, true)["stream.0.nb_read_frames"], std::string("10"));
            fs::remove(out);
        }
    }

    // StopPlayback at 0 % and at 50 %: no OnComplete, no temporary file,
    // the earlier movie byte for byte; a save right after works.
    // The unreadable file also where the tests run as root (as CI does),
    // which reads anything: a child process gives up root's rights first,
    // then asks the control as the page would.
    void unreadableFileIsRefusedWithTheReasonAlsoForRoot() {
        const hostile::Case& c = hostile::find("unreadable");
        if (geteuid() == 0) {
            // "nobody" must reach the folder to be told no by the file itself.
            fs::permissions(fs::path(c.path).parent_path(), fs::perms::others_exec, fs::perm_options::add);
            fs::permissions(fixtures::tempDir(), fs::perms::others_exec, fs::perm_options::add);
        }
        const fixtures::ChildReport child = fixtures::runInChild([&] {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
            std::string report;
            try {
                call(id::GetMediaDuration, {Variant::bstr(c.path)});
                report = "probed";
            } catch (const fw::AutomationError& e) {
                report = e.what();
            }
            output(96, 64);
            report += call(id::AddVideoClip, {Variant::bstr(c.path), Variant::r8(0), Variant::r8(0.4), Variant::i2(2)})
                              .toBool()
                          ? "|added"
                          : "|" + lastError();
            return report;
        });
        if (child.exitCode == 3) QSKIP("cannot give up root's rights here");
        const std::string& report = child.text;
        const std::string reason = "Cannot open " + c.path + ": Permission denied";
        QCOMPARE(QString::fromStdString(report), QString::fromStdString(reason + "|" + reason));
    }

    void stoppedSavesLeaveTheEarlierMovie() {
        for (double percent : {0.0, 50.0}) {
            const auto [dir, target] = targetWithEarlier("stop" + std::to_string(int(percent)));
            const std::string earlier = fixtures::readFile(target);
            // Large pictures: the progress event is handled while the save is
            // still far from its end, however fast the machine.
            composeLong(1280, 720);
            sink = CountingSink();
            bool stopped = false;
            // Stopped from inside the first progress event at or past the mark,
            // so a busy machine cannot let the save finish in between.
            sink.onProgress = [&](double done) {
                if (done >= percent && !stopped) stopped = true, call(id::StopPlayback);
            };
            QVERIFY(call(id::SaveToFile, {Variant::bstr(target)}).toBool());
            if (percent == 0.0) stopped = true, call(id::StopPlayback);
            QElapsedTimer t;
            t.start();
            while (!stopped && sink.completions == 0 && t.elapsed() < 60000) QTest::qWait(5);
            QVERIFY2(stopped, "the save ended first");
            QTest::qWait(200);
            sink.onProgress = nullptr;
            QCOMPARE(sink.completions, 0);
            QCOMPARE(fixtures::folderEntries(dir), std::vector<std::string>{"movie.avi"});
            QVERIFY(fixtures::readFile(target) == earlier);
        }
        output(96, 64);
        QVERIFY(addBoth(hostile::goodMovie(), 1.0));
        const auto [dir, target] = targetWithEarlier("after-stop");
        QVERIFY(call(id::SaveToFile, {Variant::bstr(target)}).toBool());
        QVERIFY(waitCompletions(1));
        QCOMPARE(lastError(), std::string());
        QCOMPARE(fixtures::probe(target, true)["stream.0.nb_read_frames"], std::string("25"));
        // And once more in a row, to the same target.
        QVERIFY(call(id::SaveToFile, {Variant::bstr(target)}).toBool());
        QVERIFY(waitCompletions(2));
        QCOMPARE(lastError(), std::string());
        QCOMPARE(fixtures::folderEntries(dir), std::vector<std::string>{"movie.avi"});
    }

    // The folder removed while writing, and the file-size limit reached:
    // one OnComplete and LastError says why. A target that is one of the
    // clips is refused at once.
    void failedSavesSayWhyInLastError() {
        {
            const auto [dir, input] = targetWithEarlier("over-input");
            const std::string before = fixtures::readFile(input);
            output(96, 64);
            QVERIFY(addBoth(input, 1.0));
            QVERIFY(!call(id::SaveToFile, {Variant::bstr(input)}).toBool());
            QCOMPARE(lastError(), "Cannot save " + input + ": it is one of the clips being joined");
            QTest::qWait(100);
            QCOMPARE(sink.completions, 0);
            QVERIFY(fixtures::readFile(input) == before);
            QCOMPARE(fixtures::folderEntries(dir), std::vector<std::string>{"movie.avi"});
        }
        {
            const auto [dir, target] = targetWithEarlier("gone");
            composeLong(1280, 720);  // far from its end when the event is handled
            sink.onProgress = [dir = dir](double done) {
                if (done >= 20 && fs::exists(dir)) fs::remove_all(dir);
            };
            QVERIFY(call(id::SaveToFile, {Variant::bstr(target)}).toBool());
            QVERIFY(waitCompletions(1));
            sink.onProgress = nullptr;
            QVERIFY2(!fs::exists(dir), "the save ended before the folder went");
            QCOMPARE(lastError(), "Cannot write " + target + ": No such file or directory");
        }
        {
            const auto [dir, target] = targetWithEarlier("limit");
            const std::string earlier = fixtures::readFile(target);
            composeLong();
            // The limit applies to the whole process while this save runs;
            // SIGXFSZ is ignored so the write fails instead of killing us.
            struct rlimit saved {};
            getrlimit(RLIMIT_FSIZE, &saved);
            auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {
                256 * 1024, saved.rlim_max
            };
            setrlimit(RLIMIT_FSIZE, &limit);
            const bool started = call(id::SaveToFile, {Variant::bstr(target)}).toBool();
            const bool ended = started && waitCompletions(2);
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldHandler);
            QVERIFY(ended);
            QCOMPARE(lastError(), "Cannot write " + target + ": File too large");
            QCOMPARE(fixtures::folderEntries(dir), std::vector<std::string>{"movie.avi"});
            QVERIFY(fixtures::readFile(target) == earlier);
        }
    }
};

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    HostileControlTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HostileControlTest.moc"
