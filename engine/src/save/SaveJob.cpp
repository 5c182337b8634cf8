#include "engine/SaveJob.h"

#include "common/FrameQueue.h"
#include "common/JobLifecycle.h"
#include "common/ThreadName.h"
#include "compose/VideoComposer.h"
#include "engine/EngineError.h"
#include "output/MovieWriter.h"
#include "output/OutputProfile.h"
#include "output/SoundWorker.h"
#include "save/FileReplacement.h"
#include "save/InputWatch.h"
#include "smart/HevcJoin.h"
#include "smart/SeamError.h"
#include "smart/SmartSave.h"
#include "timeline/CompositionCheck.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <climits>

#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

constexpr size_t kQueuedPictures = 6;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

}  // namespace

// One save from start to end. Fields are set before its thread starts.
struct SaveRun : JobRun {
    Timeline timeline;
    std::string target;
    SaveCallbacks callbacks;
};

struct SaveJob::Impl {
    JobLifecycle<SaveRun> jobs;

    void work(const std::shared_ptr<SaveRun>& r);
    void render(SaveRun& r, const std::string& temporary);
    bool renderSmart(SaveRun& r, const std::string& temporary, const OutputProfile& profile);
    void reportPaths(SaveRun& r, const std::vector<std::string>& lines);
};

// Copies what the plan can copy; false when it copies nothing, or a seam
// turned out unsound, and the movie is to be rendered whole.
bool SaveJob::Impl::renderSmart(SaveRun& r, const std::string& temporary, const OutputProfile& profile) {
    const SmartSetup setup = prepareSmartSave(r.timeline, profile, &r.abort);
    reportPaths(r, pathLines(setup));
    if (!setup.plan.copiesAnything()) return false;
    try {
        runSmartSave(setup, r.timeline, profile, temporary, r.target, &r.abort, [&](double done) {
            if (r.callbacks.progress) jobs.deliver(r, [&] { r.callbacks.progress(done, 100.0); });
        });
        return true;
    } catch (const SeamError& e) {
        reportPaths(r, allReencoded(r.timeline, std::string("a seam could not be joined soundly (") + e.what() + ")"));
        return false;
    }
}

void SaveJob::Impl::reportPaths(SaveRun& r, const std::vector<std::string>& lines) {
    if (r.callbacks.paths) jobs.deliver(r, [&] { r.callbacks.paths(lines); });
}

// Four threads: pictures are decoded and composited on one, encoded on this
// one, sound is made and encoded on a third, and the muxer writes the file
// on a fourth. Only picture encoding runs here, as it sets the pace.
void SaveJob::Impl::render(SaveRun& r, const std::string& temporary) {
    const OutputProfile profile = chooseProfile(r.target, r.timeline.output);
    // HEVC clips are joined as HEVC when they can be copied; a movie rendered whole is H.264.
    if (r.timeline.output.copyUnchanged && renderSmart(r, temporary, smartOutputProfile(r.timeline, profile))) return;
    if (!r.timeline.output.copyUnchanged) reportPaths(r, allReencoded(r.timeline, kReencodeAsked));
    MovieWriter writer(temporary, r.target, profile, &r.abort);
    VideoComposer video(r.timeline, profile.width, profile.height, profile.frameRate, &r.abort);
    const double fps = av_q2d(profile.frameRate);
    const int64_t frames = video.frameCount();
    // Unpaced: the muxer's small queues keep the sound near the pictures.
    SoundWorker sound(r.timeline, writer, frames / fps, &r.abort);

    // Decoding and compositing run ahead on their own thread.
    FrameQueue<FramePtr> queue(kQueuedPictures);
    std::thread producer([&] {
        nameThisThread("save-compose");
        try {
            while (FramePtr picture = video.next())
                if (!queue.push(std::move(picture))) return;
            queue.finish();
        } catch (const std::exception& e) {
            queue.finish(carriedError(e));
        }
    });
    struct JoinProducer {
        FrameQueue<FramePtr>& queue;
        std::thread& thread;
        ~JoinProducer() {
            queue.close();
            thread.join();
        }
    } joinProducer{queue, producer};

    auto lastReport = std::chrono::steady_clock::now();
    int64_t written = 0;
    while (std::optional<FramePtr> picture = queue.pop()) {
        writer.writeVideo(picture->get());
        ++written;
        auto now = std::chrono::steady_clock::now();
        if (now - lastReport >= kProgressInterval && r.callbacks.progress) {
            lastReport = now;
            double done = 100.0 * written / std::max<int64_t>(frames, 1);
            jobs.deliver(r, [&] { r.callbacks.progress(std::min(done, 99.9), 100.0); });
        }
    }
    if (r.abort.raised()) throw stoppedError();
    if (!queue.error().empty()) throw queue.failure();
    writer.finishVideo();
    sound.finish();
    writer.finish();
}

void SaveJob::Impl::work(const std::shared_ptr<SaveRun>& r) {
    std::string error;
    const InputWatch inputs(r->timeline);
    // Putting the movie in place and reporting it are one step to stop():
    // a stop that comes first keeps the earlier file and hears nothing; one
    // that comes later waits for the report of the movie now in place. The
    // user is never left with a replaced file and no word of it.
    std::unique_lock<std::recursive_mutex> decided(jobs.callbackLock(), std::defer_lock);
    try {
        FileReplacement file(r->target);
        render(*r, file.temporaryPath());
        decided.lock();
        if (r->stopped || r->abort.raised()) throw stoppedError();
        file.commit();
    } catch (const std::exception& e) {
        error = inputs.explain(carriedError(e));
    }
    if (!decided.owns_lock()) decided.lock();
    const bool report = error.empty() || !r->stopped;
    if (report) jobs.setLastError(error);
    if (report && error.empty() && r->callbacks.progress) r->callbacks.progress(100.0, 100.0);
    if (report && r->callbacks.complete) r->callbacks.complete(error);
    r->ended = true;
}

SaveJob::SaveJob() : impl_(std::make_unique<Impl>()) {}

SaveJob::~SaveJob() { stop(); }

std::string SaveJob::check(const Timeline& timeline, const std::string& outputPath) {
    if (outputPath.empty()) return "No output file was given";
    const std::string muxer = muxerForPath(outputPath);
    if (muxer.empty())
        return "Cannot save " + outputPath + ": unknown file type (use .avi, .mpg, .wmv, .mov, .mp4 or .mkv)";
    std::string problem = checkComposition(timeline);
    if (!problem.empty()) return problem;
    if (muxer == "mpeg" && (timeline.output.width > 4095 || timeline.output.height > 4095))
        return "Cannot save " + outputPath + ": an MPEG file can be at most 4095 pixels a side, not " +
               std::to_string(timeline.output.width) + " x " + std::to_string(timeline.output.height) +
               "; choose a smaller size or another file type";
    if (timeline.output.format == 10 && timeline.output.audioSampleRate != 0 &&
        (timeline.output.audioSampleRate < 8000 || timeline.output.audioSampleRate > 96000))
        return "The audio sample rate must be between 8000 and 96000 hertz";
    std::error_code ec;
    if (std::filesystem::is_directory(outputPath, ec)) return "Cannot save " + outputPath + ": it is a folder";
    // The rename at the end would replace a clip that is still being read,
    // and the user would lose it; also through another name (a link).
    auto isOutput = [&](const std::string& input) {
        std::error_code same;
        return std::filesystem::equivalent(input, outputPath, same) && !same;
    };
    for (const VideoClip& clip : timeline.videoClips())
        if (isOutput(clip.path)) return "Cannot save " + outputPath + ": it is one of the clips being joined";
    for (const AudioClip& clip : timeline.audioClips())
        if (isOutput(clip.path)) return "Cannot save " + outputPath + ": it is one of the clips being joined";
    // A link is written through: what counts is the file it ends at.
    std::string finalPath;
    try {
        finalPath = resolveWriteTarget(outputPath);
    } catch (const EngineError& e) {
        return e.what();
    }
    struct stat existing = {};
    if (::stat(finalPath.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return "Cannot save " + outputPath + ": it is not a regular file; choose another name";
    const std::filesystem::path finalName = std::filesystem::path(finalPath).filename();
    std::filesystem::path dir = std::filesystem::path(finalPath).parent_path();
    if (dir.empty()) dir = ".";
    if (!std::filesystem::is_directory(dir, ec))
        return "Cannot save " + outputPath + ": its folder " + dir.string() + " does not exist";
    long nameMax = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    if (finalName.string().size() > static_cast<size_t>(nameMax))
        return "Cannot save " + outputPath + ": its name is longer than " + std::to_string(nameMax) +
               " bytes; choose a shorter one";
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return "Cannot save " + outputPath + ": its folder " + dir.string() + " is not writable";
    return {};
}

bool SaveJob::start(const Timeline& timeline, const std::string& outputPath, SaveCallbacks callbacks) {
    stop();
    const std::string problem = check(timeline, outputPath);
    if (!problem.empty()) {
        impl_->jobs.setLastError(problem);
        return false;
    }
    auto run = std::make_shared<SaveRun>();
    run->timeline = timeline;
    run->target = outputPath;
    run->callbacks = std::move(callbacks);
    impl_->jobs.begin(run, problem, [&] {
        run->thread = std::thread([impl = impl_.get(), run] {
            nameThisThread("save-encode");
            impl->work(run);
        });
    });
    return true;
}

void SaveJob::stop() { impl_->jobs.stop(); }

bool SaveJob::running() const { return impl_->jobs.running(); }

std::string SaveJob::lastError() const { return impl_->jobs.lastError(); }

}  // namespace engine
