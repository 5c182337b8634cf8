/*
 * Builds the hostile test inputs under fixtures::tempDir()/hostile and lists each as a Case with
 * the Kind a caller should expect. makeAll derives damaged copies from goodMovie() (cut short,
 * header only, middle overwritten), generates unusual encodes through fixtures::make, and adds odd
 * file kinds, tricky names and headers patched to claim huge sizes. cases() runs makeAll once per
 * process and caches the vector. find and writeSeeds only read that cached list, so the first call
 * to any of them pays for building every case.
 */
#include "HostileMedia.h"

#include "Fixtures.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace hostile {
namespace {

namespace fs = std::filesystem;
using fixtures::make;
using fixtures::shellQuote;

// Shared argument fragments; each starts with a space so it can be appended straight after another
// fragment.
const std::string kX264 = " -c:v libx264 -preset ultrafast";
const std::string kSoundInput = " -f lavfi -i sine=f=440:r=48000:d=2";
const std::string kAac = " -c:a aac -shortest";

// Creates no folder; makeAll creates hostile/ first, and names/ separately, before anything is
// written under them.
std::string inTemp(const std::string& name) { return fixtures::tempDir() + "/hostile/" + name; }

// Truncates any earlier content. The stream is checked after the write, so a failed open and a
// failed write both throw; empty bytes leave a zero-length file.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A copy of source cut to `percent` of its length.
std::string cutCopy(const std::string& source, const std::string& name, int percent) {
    const std::string path = inTemp(name);
    fs::copy_file(source, path, fs::copy_options::overwrite_existing);
    // Multiplies before dividing, so small files keep precision: 1000 bytes at 10 % gives 100, and
    // integer division floors any remainder.
    fs::resize_file(path, fs::file_size(path) * percent / 100);
    return path;
}

// The first `bytes` bytes of source.
std::string headCopy(const std::string& source, const std::string& name, std::uintmax_t bytes) {
    const std::string path = inTemp(name);
    fs::copy_file(source, path, fs::copy_options::overwrite_existing);
    // The min keeps a source shorter than `bytes` whole, since resize_file would otherwise pad it
    // with zeros.
    fs::resize_file(path, std::min(bytes, fs::file_size(path)));
    return path;
}

// A copy of source with its middle third overwritten by 0x5a bytes.
std::string overwrittenCopy(const std::string& source, const std::string& name) {
    const std::string path = inTemp(name);
    fs::copy_file(source, path, fs::copy_options::overwrite_existing);
    const auto size = fs::file_size(path);
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    // For 1000 bytes this writes 333 bytes from offset 333, ending at 665, so the first 333 and
    // last 334 bytes survive; integer division leaves the tail the larger part.
    f.seekp(static_cast<std::streamoff>(size / 3));
    f << std::string(size / 3, '\x5a');
    return path;
}

std::vector<Case> makeAll() {
    // Must come first: every copy, resize and write below expects the hostile folder to exist.
    fs::create_directories(inTemp(""));
    std::vector<Case> all;
    // Cases keep the order of these calls, which is the fixed order cases() promises.
    auto add = [&](const std::string& name, const std::string& path, Kind kind) { all.push_back({name, path, kind}); };

    // Made first because most damaged and renamed cases are copies of it.
    const std::string good = goodMovie();
    // Default mp4 writing puts the index (moov) at the end.
    const std::string indexLast = make(
        "index_last.mp4", "-f lavfi -i testsrc2=s=160x120:r=25:d=2" + kSoundInput + kX264 + " -pix_fmt yuv420p" + kAac);
    const std::string avi = make("whole.avi",
                                 "-f lavfi -i testsrc2=s=160x120:r=25:d=2 -f lavfi -i "
                                 "sine=d=2 -c:v mpeg4 -c:a libmp3lame -shortest");

    const std::string empty = inTemp("empty.mp4");
    writeBytes(empty, "");
    add("empty_file", empty, Kind::NotMedia);
    add("text_named_mp4", fixtures::notMedia(), Kind::NotMedia);
    add("cut_at_10_percent", cutCopy(good, "cut10.mp4", 10), Kind::Movie);
    add("cut_at_90_percent", cutCopy(good, "cut90.mp4", 90), Kind::Movie);
    // Cutting the last tenth drops this file's trailing index, so it counts as NotMedia. The good
    // movie cut at 90 % stays a Movie because its index is at the front.
    add("mp4_without_index", cutCopy(indexLast, "no_index.mp4", 90), Kind::NotMedia);
    add("bytes_overwritten", overwrittenCopy(good, "overwritten.mp4"), Kind::Movie);
    // The AVI's header lists alone, no movie data.
    add("header_only_avi", headCopy(avi, "header_only.avi", 8192), Kind::NotMedia);
    // The Kind follows the streams: no sound input means Picture, picture and sound means Movie.
    add("one_by_one", make("one_by_one.mkv", "-f lavfi -i color=c=red:s=2x2:r=25:d=1 -vf scale=1:1 -c:v ffv1"),
        Kind::Picture);
    add("uhd_4096x2160", make("uhd.mp4", "-f lavfi -i testsrc2=s=4096x2160:r=25:d=0.2" + kX264 + " -pix_fmt yuv420p"),
        Kind::Picture);
    // Generated at an even size, then scaled to the odd one.
    add("odd_641x361",
        make("odd.mkv",
             "-f lavfi -i testsrc2=s=642x362:r=25:d=1 -f lavfi -i sine=d=1 -vf scale=641:361 -c:v ffv1"
             " -c:a flac -shortest"),
        Kind::Movie);
    add("video_without_sound",
        make("silent.mp4", "-f lavfi -i testsrc2=s=160x120:r=25:d=1" + kX264 + " -pix_fmt yuv420p"), Kind::Picture);
    add("sound_only", fixtures::soundOnly(1.0), Kind::Sound);
    add("three_milliseconds", make("short3ms.mkv", "-f lavfi -i testsrc2=s=160x120:r=1000:d=0.003 -c:v ffv1"),
        Kind::Picture);
    // The filter keeps frames whose number mod 5 is 0 or 1: frames 0, 1, 5, 6, 10, ..., two of
    // every five.
    add("variable_frame_rate",
        make("vfr.mp4", "-f lavfi -i testsrc2=s=160x120:r=25:d=2 -vf select='lt(mod(n\\,5)\\,2)' -fps_mode vfr" +
                            kX264 + " -pix_fmt yuv420p"),
        Kind::Picture);
    // Stream copy of the good movie; only the video stream's rotation metadata differs.
    add("rotation_metadata", make("rotated90.mp4", "-i " + shellQuote(good) + " -c copy -metadata:s:v rotate=90"),
        Kind::Movie);
    add("surround_5_1",
        make("surround.mp4", "-f lavfi -i testsrc2=s=160x120:r=25:d=1 -f lavfi -i sine=d=1 -ac 6" + kX264 +
                                 " -pix_fmt yuv420p -c:a aac"),
        Kind::Movie);
    add("chroma_444", make("chroma444.mp4", "-f lavfi -i testsrc2=s=160x120:r=25:d=1" + kX264 + " -pix_fmt yuv444p"),
        Kind::Picture);
    add("ten_bit", make("tenbit.mp4", "-f lavfi -i testsrc2=s=160x120:r=25:d=1" + kX264 + " -pix_fmt yuv420p10le"),
        Kind::Picture);
    add("video_not_first_stream",
        make("video_second.mkv", "-f lavfi -i testsrc2=s=160x120:r=25:d=1 -f lavfi -i sine=d=1 -map 1:a -map 0:v" +
                                     kX264 + " -pix_fmt yuv420p -c:a flac"),
        Kind::Movie);

    const std::string spaced = inTemp("clip with spaces äöü 日本語.mp4");
    fs::copy_file(good, spaced, fs::copy_options::overwrite_existing);
    add("spaces_and_non_ascii_name", spaced, Kind::Movie);
    const std::string link = inTemp("link.mp4");
    // Removed first because create_symlink fails when the link already exists from an earlier run
    // in the same folder; the pipe below is removed for the same reason.
    fs::remove(link);
    fs::create_symlink(good, link);
    add("symlink", link, Kind::Movie);
    const std::string folder = inTemp("folder.mp4");
    fs::create_directories(folder);
    add("directory_named_mp4", folder, Kind::NotMedia);
    const std::string fifo = inTemp("pipe.mp4");
    fs::remove(fifo);
    if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + fifo);
    add("named_pipe", fifo, Kind::NotMedia);
    const std::string locked = inTemp("locked.mp4");
    fs::copy_file(good, locked, fs::copy_options::overwrite_existing);
    fs::permissions(locked, fs::perms::none);
    add("unreadable", locked, Kind::Movie);  // refused only where the user cannot read it

    // Names FFmpeg would read as protocols or options. Each holds the good
    // movie; "concat:" names two files that exist but must not be joined.
    fs::create_directories(inTemp("names"));
    const std::string protocolName = inTemp("names/file:x.mp4");
    fs::copy_file(good, protocolName, fs::copy_options::overwrite_existing);
    add("name_file_colon", protocolName, Kind::Movie);
    // The colon and pipe are part of one real file name inside names/.
    const std::string concatName = inTemp("names/concat:a.mp4|b.mp4");
    fs::copy_file(good, concatName, fs::copy_options::overwrite_existing);
    add("name_concat_colon", concatName, Kind::Movie);
    fs::copy_file(good, inTemp("a.mp4"), fs::copy_options::overwrite_existing);
    fs::copy_file(good, inTemp("b.mp4"), fs::copy_options::overwrite_existing);
    // This path is no file at all but a protocol string joining the two copies; it is expected to
    // be refused, not joined.
    add("concat_of_existing_files", "concat:" + inTemp("a.mp4") + "|" + inTemp("b.mp4"), Kind::NotMedia);
    const std::string dashName = inTemp("names/-dash.mp4");
    fs::copy_file(good, dashName, fs::copy_options::overwrite_existing);
    add("name_leading_dash", dashName, Kind::Movie);

    // Pictures whose headers claim 20000 x 20000 (400 megapixels): a
    // YUV4MPEG stream says so in its text header, a 16x16 PNG in its IHDR.
    const std::string hugeY4m = inTemp("huge_header.y4m");
    {
        std::ifstream in(make("small.yuv4mpegpipe", "-f lavfi -i color=c=blue:s=16x16:r=25:d=0.2 -pix_fmt yuv420p"),
                         std::ios::binary);
        // Reads the whole generated file into memory to patch its text header.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string from = "W16 H16", to = "W20000 H20000";
        // Only the first occurrence is replaced; if the text is absent, find returns npos and
        // replace throws std::out_of_range.
        bytes.replace(bytes.find(from), from.size(), to);
        writeBytes(hugeY4m, bytes);
    }
    add("oversized_header_y4m", hugeY4m, Kind::NotMedia);
    const std::string hugePng = inTemp("huge_header.png");
    fs::copy_file(make("small.png", "-f lavfi -i color=c=blue:s=16x16 -frames:v 1"), hugePng,
                  fs::copy_options::overwrite_existing);
    {
        std::fstream f(hugePng, std::ios::binary | std::ios::in | std::ios::out);
        // The PNG signature and the IHDR chunk's length and type fields fill the first 16 bytes,
        // so the width and height follow directly.
        f.seekp(16);  // IHDR width and height, big-endian
        const char size[8] = {0, 0, 0x4e, 0x20, 0, 0, 0x4e, 0x20};
        f.write(size, sizeof size);
    }
    add("oversized_header_png", hugePng, Kind::Picture);
    // A 300x300 Matroska file whose track header says 20000 x 20000; its
    // headers are complete, so a probe answers from them without decoding.
    const std::string hugeMkv = inTemp("huge_header.mkv");
    {
        std::ifstream in(make("square300.mkv", "-f lavfi -i color=c=blue:s=300x300:r=25:d=0.2 -c:v ffv1"),
                         std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // PixelWidth (0xB0) and PixelHeight (0xBA), two-byte values 300 -> 20000.
        for (const std::string element : {std::string("\xb0\x82\x01\x2c", 4), std::string("\xba\x82\x01\x2c", 4)}) {
            const auto at = bytes.find(element);
            if (at == std::string::npos) throw std::runtime_error("no picture size in " + hugeMkv);
            // Skips the element's first two bytes and replaces only its two value bytes, so the
            // file length and every enclosing size field stay valid.
            bytes.replace(at + 2, 2, std::string("\x4e\x20", 2));
        }
        writeBytes(hugeMkv, bytes);
    }
    add("oversized_header_mkv", hugeMkv, Kind::Picture);

    const std::string sparse = inTemp("sparse_zeros.mp4");
    writeBytes(sparse, "");
    // 4ULL << 30 is 4294967296 bytes; extending an empty file reads back as zeros.
    fs::resize_file(sparse, 4ULL << 30);  // 4 GiB of holes: no disk used
    add("sparse_4gib_zeros", sparse, Kind::NotMedia);
    return all;
}

}  // namespace

std::string goodMovie() {
    // +faststart puts the index at the front, unlike index_last.mp4, which is why the 90 % cut of
    // this movie still plays.
    return make("good.mp4", "-f lavfi -i testsrc2=s=160x120:r=25:d=2" + kSoundInput + kX264 + " -pix_fmt yuv420p" +
                                kAac + " -movflags +faststart");
}

std::string longMovie() {
    return make("long.mp4", "-f lavfi -i testsrc2=s=320x240:r=25:d=12 -f lavfi -i sine=f=440:r=48000:d=12" + kX264 +
                                " -pix_fmt yuv420p -c:a aac -shortest -movflags +faststart");
}

const std::vector<Case>& cases() {
    static std::once_flag once;
    static std::vector<Case> all;
    // Concurrent first callers wait for one makeAll; if it throws, the flag stays unset and the
    // next call tries again.
    std::call_once(once, [] { all = makeAll(); });
    return all;
}

const Case& find(const std::string& name) {
    // Linear search over the cached vector; the returned reference stays valid for the whole
    // process.
    for (const Case& c : cases())
        if (c.name == name) return c;
    throw std::out_of_range("no hostile case " + name);
}

void writeSeeds(const std::string& dir, long maxBytes) {
    fs::create_directories(dir);
    for (const Case& c : cases()) {
        std::error_code ec;
        // is_regular_file follows links, so the symlink case is copied while the folder, pipe and
        // concat string are skipped. The error_code keeps a failing check from throwing; the
        // unreadable case is skipped by name.
        if (!fs::is_regular_file(c.path, ec) || c.name == "unreadable") continue;
        if (static_cast<long long>(fs::file_size(c.path, ec)) > maxBytes) continue;
        // Copy failures are ignored through ec, so one bad case cannot stop the other seeds from
        // being written.
        fs::copy_file(c.path, dir + "/" + c.name, fs::copy_options::overwrite_existing, ec);
    }
}

}  // namespace hostile
