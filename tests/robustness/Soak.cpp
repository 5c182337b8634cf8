// Soak: many merges and many preview start/stop cycles in one process,
// through the video edit control as the page drives it. Prints resident
// memory and open descriptors at the start, half way and at the end, and
// fails when descriptors leak or memory keeps growing.
// Usage: robustness_soak [MERGES [PREVIEWS]]   (default 100 and 100)
#include "HostileMedia.h"
#include "VideoEditControl.h"

#include "Fixtures.h"
#include "control/VideoEditContract.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

using fw::InvokeKind;
using fw::Variant;
namespace id = contract::dispid;
namespace ev = contract::event;
namespace fs = std::filesystem;

namespace {

struct Usage {
    long rssKiB = 0;
    long descriptors = 0;
    std::vector<std::string> targets;  // what each descriptor refers to
};

Usage usage() {
    QTest::qWait(300);  // idle pool threads end, queued events run
    Usage u;
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    u.rssKiB = resident * (sysconf(_SC_PAGESIZE) / 1024);
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        ++u.descriptors;
        std::error_code unreadable;
        u.targets.push_back(fs::read_symlink(it->path(), unreadable).string());
    }
    std::sort(u.targets.begin(), u.targets.end());
    return u;
}

class CompletionSink : public fw::EventSink {
public:
    bool fireEvent(int, int dispid, const fw::VariantList&) override {
        if (dispid == ev::OnComplete) ++completions;
        return true;
    }
    int completions = 0;
};

void report(const char* when, const Usage& u) {
    std::printf("%-26s rss %7ld KiB  descriptors %3ld\n", when, u.rssKiB, u.descriptors);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    // Qt's pool threads (parallel image conversion) each hold an eventfd
    // while alive; let idle ones end quickly so that they are not counted.
    QThreadPool::globalInstance()->setExpiryTimeout(50);
    const int merges = argc > 1 ? std::atoi(argv[1]) : 100;
    const int previews = argc > 2 ? std::atoi(argv[2]) : 100;

    const std::string clip = hostile::goodMovie();
    const std::string target = fixtures::tempDir() + "/soak.avi";
    videoedit::VideoEditControl control;
    control.resize(160, 120);
    control.show();
    CompletionSink sink;
    control.advise(&sink, 1005);
    auto call = [&](int dispid, fw::VariantList args = {}) { return control.invoke(dispid, InvokeKind::Method, args); };
    auto put = [&](int dispid, Variant v) { control.invoke(dispid, InvokeKind::PropertyPut, {v}); };
    put(id::OutputFormat, Variant::i4(8));
    put(id::OutputWidth, Variant::i2(96));
    put(id::OutputHeight, Variant::i2(64));
    put(id::OutputFrameRate, Variant::r4(25.0f));
    for (double from : {0.0, 1.0}) {
        call(id::AddVideoClip, {Variant::bstr(clip), Variant::r8(from), Variant::r8(from + 0.5), Variant::i2(2)});
        call(id::AddAudioClip, {Variant::bstr(clip), Variant::r8(from), Variant::r8(from + 0.5)});
    }
    call(id::AddTransition, {Variant::i2(0), Variant::r8(-0.2), Variant::r8(0.2)});

    int failures = 0;
    auto merge = [&] {
        const int before = sink.completions;
        if (!call(id::SaveToFile, {Variant::bstr(target)}).toBool()) return ++failures, void();
        QElapsedTimer t;
        t.start();
        while (sink.completions == before && t.elapsed() < 60000) QTest::qWait(5);
        const std::string error = control.invoke(id::LastError, InvokeKind::PropertyGet, {}).toBStr();
        if (sink.completions == before || !error.empty()) ++failures;
    };
    auto previewCycle = [&] {
        if (!call(id::StartPreview).toBool()) return ++failures, void();
        QTest::qWait(40);  // a few pictures and some sound
        call(id::StopPlayback);
    };

    // A few rounds first, so caches, codecs and the sound device are in place.
    for (int i = 0; i < 5; ++i) merge(), previewCycle();
    const Usage start = usage();
    report("start (after 5 warm-ups)", start);
    Usage half;
    for (int i = 0; i < merges; ++i) {
        merge();
        if (i + 1 == merges / 2) report("merges half way", half = usage());
    }
    report("after merges", usage());
    for (int i = 0; i < previews; ++i) previewCycle();
    const Usage end = usage();
    report("after preview cycles", end);
    std::printf("merges %d, preview cycles %d, failures %d\n", merges, previews, failures);

    for (const std::string& t : end.targets)
        if (std::count(end.targets.begin(), end.targets.end(), t) >
            std::count(start.targets.begin(), start.targets.end(), t))
            std::printf("new descriptor: %s\n", t.c_str());
    const long growthKiB = end.rssKiB - start.rssKiB;
    const bool steady = end.descriptors == start.descriptors && growthKiB < 32 * 1024 && failures == 0;
    std::printf("%s: descriptors %+ld, memory %+ld KiB\n", steady ? "steady" : "NOT steady",
                end.descriptors - start.descriptors, growthKiB);
    return steady ? 0 : 1;
}
