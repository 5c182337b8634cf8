#include "engine/SaveJob.h"

#include "AudioComposer.h"
#include "CompositionCheck.h"
#include "FrameQueue.h"
#include "MovieWriter.h"
#include "OutputProfile.h"
#include "SmartRender.h"
#include "ThreadName.h"
#include "VideoComposer.h"
#include "engine/EngineError.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace engine {

namespace {

constexpr size_t kQueuedPictures = 6;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

// A new empty file beside target, hidden, that the rename can replace it with.
std::string makeTemporaryBeside(const std::string& target) {
    std::filesystem::path path(target);
    std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
    std::string pattern = (dir / ("." + path.filename().string() + ".XXXXXX.part")).string();
    int fd = mkstemps(pattern.data(), 5);
    if (fd < 0) throw EngineError("Cannot write " + target + ": " + std::strerror(errno));
    ::close(fd);
    return pattern;
}

// Removes the temporary file unless the movie was put in place.
struct TemporaryFile {
    std::string path;
    bool kept = false;
    ~TemporaryFile() {
        if (!kept && !path.empty()) std::remove(path.c_str());
    }
};

}  // namespace

// One save from start to end. Fields are set before the worker starts.
// A callback runs under SaveJob::Impl::callbackLock and only while
// `stopped` is false.
struct SaveRun {
    Timeline timeline;
    std::string target;
    SaveCallbacks callbacks;
    AbortFlag abort;
    std::atomic<bool> stopped{false};
    std::atomic<bool> ended{false};
};

struct SaveJob::Impl {
    mutable std::mutex mutex;  // guards run, worker, lastError
    std::shared_ptr<SaveRun> run;
    std::thread worker;
    std::string lastError;
    // Held while a callback runs, so stop() can wait one out and then be
    // sure no other starts. Recursive: a callback may call stop().
    std::recursive_mutex callbackLock;

    template <typename F>
    void deliver(SaveRun& r, F&& call) {
        std::lock_guard<std::recursive_mutex> lock(callbackLock);
        if (!r.stopped) call();
    }

    void work(const std::shared_ptr<SaveRun>& r);
    void render(SaveRun& r, const std::string& temporary);
    bool renderSmart(SaveRun& r, const std::string& temporary, const OutputProfile& profile);
};

// Copies what the plan can copy; false when it copies nothing, or a seam
// turned out unsound, and the movie is to be rendered whole.
bool SaveJob::Impl::renderSmart(SaveRun& r, const std::string& temporary, const OutputProfile& profile) {
    const SmartSetup setup = prepareSmartSave(r.timeline, profile, &r.abort);
    if (!setup.plan.copiesAnything()) return false;
    try {
        runSmartSave(setup, r.timeline, profile, temporary, r.target, &r.abort, [&](double done) {
            if (r.callbacks.progress) deliver(r, [&] { r.callbacks.progress(done, 100.0); });
        });
        return true;
    } catch (const SeamError&) {
        return false;
    }
}

void SaveJob::Impl::render(SaveRun& r, const std::string& temporary) {
    const OutputProfile profile = chooseProfile(r.target, r.timeline.output);
    if (r.timeline.output.copyUnchanged && renderSmart(r, temporary, profile)) return;
    MovieWriter writer(temporary, r.target, profile, &r.abort);
    VideoComposer video(r.timeline, profile.width, profile.height, profile.frameRate, &r.abort);
    const double fps = av_q2d(profile.frameRate);
    const int64_t frames = video.frameCount();
    AudioComposer audio(r.timeline, writer.sampleRate(), writer.channels(), frames / fps, &r.abort);

    // Decoding and compositing run ahead on their own thread.
    FrameQueue<FramePtr> queue(kQueuedPictures);
    std::thread producer([&] {
        nameThisThread("save-compose");
        try {
            while (FramePtr picture = video.next())
                if (!queue.push(std::move(picture))) return;
            queue.finish();
        } catch (const std::exception& e) {
            queue.finish(e.what());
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

    std::vector<std::vector<float>> samples(writer.channels(), std::vector<float>(writer.audioFrameSize()));
    std::vector<float*> planes;
    for (auto& s : samples) planes.push_back(s.data());
    auto writeAudioUntil = [&](int64_t until) {
        while (audio.position() < until) {
            // Whole encoder frames: only the very last one may be short.
            int n = audio.next(writer.audioFrameSize(), planes.data());
            if (n <= 0) break;
            writer.writeAudio(planes.data(), n);
        }
    };

    auto lastReport = std::chrono::steady_clock::now();
    int64_t written = 0;
    while (std::optional<FramePtr> picture = queue.pop()) {
        // Sound up to the end of this picture keeps the file interleaved.
        writeAudioUntil(std::llround((written + 1) / fps * writer.sampleRate()));
        writer.writeVideo(picture->get());
        ++written;
        auto now = std::chrono::steady_clock::now();
        if (now - lastReport >= kProgressInterval && r.callbacks.progress) {
            lastReport = now;
            double done = 100.0 * written / std::max<int64_t>(frames, 1);
            deliver(r, [&] { r.callbacks.progress(std::min(done, 99.9), 100.0); });
        }
    }
    if (r.abort.raised()) throw EngineError("Stopped");
    if (!queue.error().empty()) throw EngineError(queue.error());
    writeAudioUntil(audio.sampleCount());
    writer.finish();
}

void SaveJob::Impl::work(const std::shared_ptr<SaveRun>& r) {
    std::string error;
    try {
        TemporaryFile temporary{makeTemporaryBeside(r->target)};
        render(*r, temporary.path);
        if (r->abort.raised()) throw EngineError("Stopped");
        if (std::rename(temporary.path.c_str(), r->target.c_str()) != 0)
            throw EngineError("Cannot write " + r->target + ": " + std::strerror(errno));
        temporary.kept = true;
    } catch (const std::exception& e) {
        error = e.what();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!r->abort.raised()) lastError = error;
    }
    if (error.empty() && r->callbacks.progress) deliver(*r, [&] { r->callbacks.progress(100.0, 100.0); });
    if (r->callbacks.complete) deliver(*r, [&] { r->callbacks.complete(error); });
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
        return "An MPEG file can be at most 4095 pixels a side";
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
    std::filesystem::path dir = std::filesystem::path(outputPath).parent_path();
    if (dir.empty()) dir = ".";
    if (!std::filesystem::is_directory(dir, ec)) return "Cannot save " + outputPath + ": its folder does not exist";
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return "Cannot save " + outputPath + ": its folder is not writable";
    return {};
}

bool SaveJob::start(const Timeline& timeline, const std::string& outputPath, SaveCallbacks callbacks) {
    stop();
    const std::string problem = check(timeline, outputPath);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->lastError = problem;
    if (!problem.empty()) return false;
    auto run = std::make_shared<SaveRun>();
    run->timeline = timeline;
    run->target = outputPath;
    run->callbacks = std::move(callbacks);
    impl_->run = run;
    impl_->worker = std::thread([impl = impl_.get(), run] {
        nameThisThread("save-encode");
        impl->work(run);
    });
    return true;
}

void SaveJob::stop() {
    std::shared_ptr<SaveRun> run;
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        run = std::move(impl_->run);
        worker = std::move(impl_->worker);
    }
    if (!run) return;
    // Both at once, before waiting for anything: the save stops at its next
    // check even while a slow callback is in flight, and no callback starts.
    run->stopped = true;
    run->abort.raise();
    // A callback already running finishes before stop() returns.
    { std::lock_guard<std::recursive_mutex> lock(impl_->callbackLock); }
    if (!worker.joinable()) return;
    if (worker.get_id() == std::this_thread::get_id()) worker.detach();  // stop() from a callback
    else worker.join();
}

bool SaveJob::running() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->run && !impl_->run->ended;
}

std::string SaveJob::lastError() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->lastError;
}

}  // namespace engine
