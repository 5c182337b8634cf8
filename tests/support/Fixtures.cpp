/*
 * Builds media fixtures on demand by running the ffmpeg and ffprobe programs through /bin/sh,
 * inside one temporary folder that is made on first use and removed when static objects are
 * destroyed at exit. Every clip helper derives a file name from its parameters and goes through
 * make, which renders to a ".part-" name and renames it into place, so a file under the final name
 * is reused as finished. probe and frameRgb read results back, and meanColor averages a rectangle
 * of frameRgb's pixels. run and runInChild carry text back through a pipe.
 */
#include "Fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace fixtures {
namespace {

struct TempFolder {
    std::string path;
    TempFolder() {
        // mkdtemp rewrites the six X's in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/splicora-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) throw std::runtime_error("cannot make a temporary folder");
        path = made;
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing during static destruction.
        std::filesystem::remove_all(path, ec);
    }
};

// A function-local static, so the mutex exists before the first make on any thread.
std::mutex& makeLock() {
    static std::mutex m;
    return m;
}

}  // namespace

const std::string& tempDir() {
    // Made once, on first call; its destructor runs at normal exit and removes the folder with
    // everything in it.
    static TempFolder folder;
    return folder.path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // An unopened file streams no bytes, so the result is "".
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> folderEntries(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code form a missing folder yields an empty range instead of throwing; sorting
    // makes the order independent of the filesystem.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string freshFolder(const std::string& name) {
    const std::string dir = tempDir() + "/" + name;
    // Throws on failure; clears whatever an earlier test left under this name.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

ChildReport runInChild(const std::function<std::string()>& body) {
    ChildReport result;
    int fds[2];
    // A failed pipe or fork hands back the default report: empty text and exitCode -1.
    if (pipe(fds) != 0) return result;
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (child == 0) {
        close(fds[0]);
        // The child ends with _exit, which skips static destructors, so it never removes the
        // folder the parent still uses; exit 2 marks a failed write.
        const std::string text = body();
        if (write(fds[1], text.data(), text.size()) < 0) _exit(2);
        _exit(0);
    }
    // The parent must drop its write end, or read would never see end of file after the child
    // exits.
    close(fds[1]);
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Reaped only after the pipe is drained, so a child writing more than the pipe holds is not
    // left blocked.
    waitpid(child, &status, 0);
    // A child killed by a signal keeps exitCode -1.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

// Wraps in single quotes and turns each inner quote into close, escaped quote, reopen: it's
// becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

int run(const std::string& command, std::string* output) {
    FILE* pipe = popen(command.c_str(), "r");
    // Only stdout is captured; -1 also stands for a command that did not exit normally.
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    // The pipe is drained even with no output wanted, so the command is not cut short when pclose
    // closes it.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output) output->append(buffer, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string make(const std::string& name, const std::string& ffmpegArgs) {
    // Held for the whole call, so a second caller for the same name waits and then finds the
    // finished file.
    std::lock_guard<std::mutex> lock(makeLock());
    const std::string path = tempDir() + "/" + name;
    // The cache key is the name alone; different arguments under an existing name return the old
    // file.
    if (std::filesystem::exists(path)) return path;
    // An interrupted run leaves only this name behind, and -y lets the next run overwrite it.
    const std::string tmp = tempDir() + "/.part-" + name;
    std::string ext = std::filesystem::path(name).extension().string();
    std::string cmd = "ffmpeg -nostdin -y -v error " + ffmpegArgs;
    // Maps the extension to a muxer; an unlisted one is passed without its dot, so ".webm" gives
    // "-f webm".
    if (!ext.empty())
        cmd += " -f " + std::string(ext == ".m4a" || ext == ".mp4"                    ? "mp4"
                                    : ext == ".jpg" || ext == ".png" || ext == ".bmp" ? "image2"
                                    : ext == ".mov"                                   ? "mov"
                                    : ext == ".mkv"                                   ? "matroska"
                                    : ext == ".wav"                                   ? "wav"
                                    : ext == ".avi"                                   ? "avi"
                                    : ext == ".gif"                                   ? "gif"
                                    : ext == ".mpg"                                   ? "mpeg"
                                                                                      : ext.substr(1));
    // ffmpeg's errors go to stdout so they reach the exception text.
    cmd += " " + shellQuote(tmp) + " 2>&1";
    std::string log;
    if (run(cmd, &log) != 0) throw std::runtime_error("ffmpeg failed to make " + name + ": " + log);
    std::filesystem::rename(tmp, path);
    return path;
}

// Default stream formatting, so 2.0 prints as "2" and 1.5 as "1.5"; the same text goes into names
// and arguments.
static std::string num(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

std::string videoWithSound(double seconds, int width, int height, const std::string& rate) {
    // Every parameter appears in the name, so clips that differ never share a cached file.
    const std::string name =
        "av_" + num(seconds) + "_" + std::to_string(width) + "x" + std::to_string(height) + "_" + rate + ".mp4";
    return make(name, "-f lavfi -i testsrc2=s=" + std::to_string(width) + "x" + std::to_string(height) + ":r=" + rate +
                          ":d=" + num(seconds) + " -f lavfi -i sine=f=440:r=48000:d=" + num(seconds) +
                          " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
}

std::string stillJpeg(int width, int height) {
    return make("still_" + std::to_string(width) + "x" + std::to_string(height) + ".jpg",
                "-f lavfi -i testsrc2=s=" + std::to_string(width) + "x" + std::to_string(height) + ":d=1 -frames:v 1");
}

std::string stillPng(int width, int height) {
    return make("still_" + std::to_string(width) + "x" + std::to_string(height) + ".png",
                "-f lavfi -i testsrc2=s=" + std::to_string(width) + "x" + std::to_string(height) + ":d=1 -frames:v 1");
}

std::string soundOnly(double seconds) {
    return make("sound_" + num(seconds) + ".m4a", "-f lavfi -i sine=f=330:r=48000:d=" + num(seconds) + " -c:a aac");
}

// Written directly rather than through make, and left as is once it exists.
std::string notMedia() {
    const std::string path = tempDir() + "/not_media.mp4";
    if (!std::filesystem::exists(path)) {
        FILE* f = std::fopen(path.c_str(), "w");
        if (!f) throw std::runtime_error("cannot write " + path);
        std::fputs("This is a letter, not a movie.\n", f);
        std::fclose(f);
    }
    return path;
}

std::map<std::string, std::string> probe(const std::string& path, bool countFrames) {
    std::string out;
    std::string cmd = "ffprobe -v error ";
    if (countFrames) cmd += "-count_frames ";
    cmd +=
        "-show_entries stream=index,codec_name,codec_type,width,height,r_frame_rate,"
        "sample_rate,channels,duration,nb_read_frames:format=format_name,duration "
        "-of flat=s=. " +
        shellQuote(path);
    std::map<std::string, std::string> facts;
    // A nonzero ffprobe status gives an empty map.
    if (run(cmd, &out) != 0) return facts;
    // Lines look like: streams.stream.0.codec_name="h264" / format.duration="2.000000"
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        // Strips the surrounding quotes of string values; numbers come unquoted.
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        // streams.stream.0.width becomes stream.0.width; format keys keep their prefix.
        if (key.rfind("streams.", 0) == 0) key = key.substr(8);
        facts[key] = value;
    }
    return facts;
}

std::vector<unsigned char> frameRgb(const std::string& path, double seconds, int* width, int* height) {
    auto facts = probe(path);
    int w = 0, h = 0;
    // Takes the first video stream among indices 0 to 7; with none, width and height stay 0.
    for (int i = 0; i < 8; ++i) {
        auto type = facts.find("stream." + std::to_string(i) + ".codec_type");
        if (type != facts.end() && type->second == "video") {
            w = std::atoi(facts["stream." + std::to_string(i) + ".width"].c_str());
            h = std::atoi(facts["stream." + std::to_string(i) + ".height"].c_str());
            break;
        }
    }
    if (width) *width = w;
    if (height) *height = h;
    std::string out;
    // The exit status is ignored: a failed decode gives an empty or short buffer, not an error.
    run("ffmpeg -nostdin -v error -ss " + num(seconds) + " -i " + shellQuote(path) +
            " -frames:v 1 -f rawvideo -pix_fmt rgb24 -",
        &out);
    return std::vector<unsigned char>(out.begin(), out.end());
}

Rgb meanColor(const std::vector<unsigned char>& rgb, int width, int x, int y, int w, int h) {
    Rgb sum;
    long count = 0;
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col) {
            // Row-major RGB24: at width 160, pixel (2, 1) starts at byte (160 + 2) * 3 = 486.
            size_t i = (static_cast<size_t>(row) * width + col) * 3;
            // Pixels past the buffer are skipped, so a short frame averages only what exists and
            // an empty one gives all zeros.
            if (i + 2 >= rgb.size()) continue;
            sum.r += rgb[i];
            sum.g += rgb[i + 1];
            sum.b += rgb[i + 2];
            ++count;
        }
    if (count) {
        sum.r /= count;
        sum.g /= count;
        sum.b /= count;
    }
    return sum;
}

}  // namespace fixtures
