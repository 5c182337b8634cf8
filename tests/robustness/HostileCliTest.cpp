// Every hostile input through splicora-join: as the first clip of a merge
// and as the file of --probe. A refused file gives exit 1 and one line
// naming it, and no output file; one that works gives a whole movie. A
// merge over one of its own clips and a merge into a folder that goes away
// end the same way.
#include "HostileMedia.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out, err;
};

// The program where "nobody" may run it, whatever the build folder allows:
// a copy in the test's folder (opened to others by the caller), with the
// merge program it runs beside it.
std::string programForNobody() {
    const fs::path folder = fs::path(fixtures::tempDir()) / "program-for-nobody";
    const fs::path program = fs::path(SPLICORA_JOIN_PROGRAM);
    if (!fs::exists(folder)) {
        fs::create_directories(folder);
        for (const std::string name : {"splicora-join", "splicora-join-merge"})
            fs::copy_file(program.parent_path() / name, folder / name);
        fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    }
    return (folder / program.filename()).string();
}

// Runs the program in folder `cwd` with args; with `unprivileged`, as the
// user "nobody" when the tests run as root, who may read anything.
Outcome join(const std::vector<std::string>& args, const std::string& cwd = ".", bool unprivileged = false) {
    std::string command = "cd " + fixtures::shellQuote(cwd) + " && ";
    if (unprivileged && geteuid() == 0)
        command += "setpriv --reuid=65534 --regid=65534 --clear-groups " + fixtures::shellQuote(programForNobody());
    else command += fixtures::shellQuote(SPLICORA_JOIN_PROGRAM);
    for (const auto& a : args) command += " " + fixtures::shellQuote(a);
    const std::string errPath = fixtures::tempDir() + "/hostile-cli.err";
    Outcome o;
    o.status = fixtures::run(command + " 2>" + fixtures::shellQuote(errPath) + " </dev/null", &o.out);
    o.err = fixtures::readFile(errPath);
    return o;
}

int lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The refused cases and a word of their reason; all others must merge.
const std::map<std::string, std::string> kRefused = {
    {"empty_file", "not a movie, sound or picture"},
    {"text_named_mp4", "not a movie, sound or picture"},
    {"mp4_without_index", "not a movie, sound or picture"},
    {"header_only_avi", "not a movie, sound or picture"},
    {"sound_only", "has no picture"},
    {"directory_named_mp4", "not a regular file"},
    {"named_pipe", "not a regular file"},
    {"concat_of_existing_files", "No such file"},
    {"sparse_4gib_zeros", "not a movie, sound or picture"},
    {"oversized_header_y4m", "its header is not usable"},
    {"oversized_header_png", "picture size not supported"},
    {"oversized_header_mkv", "picture size 20000 x 20000 is not supported"},
};

TEST(HostileCli, EveryCaseMergesOrIsRefusedInOneLine) {
    const std::string dir = fixtures::freshFolder("cli-cases");
    // The unreadable file is refused also where the tests run as root (as CI
    // does), since that case runs as "nobody", who must reach the folders.
    fs::permissions(fixtures::tempDir(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(fs::path(hostile::find("unreadable").path).parent_path(), fs::perms::others_exec,
                    fs::perm_options::add);
    fs::permissions(dir, fs::perms::all);
    for (const hostile::Case& c : hostile::cases()) {
        SCOPED_TRACE(c.name);
        const std::string out = dir + "/" + c.name + ".mkv";
        const bool unreadable = c.name == "unreadable";
        const Outcome o = join({"--video1", c.path, "--to1", "0.4", "--video2", hostile::goodMovie(), "--to2", "0.4",
                                "--size", "96x64", "--fps", "25", "-o", out},
                               ".", unreadable);
        auto refused = kRefused.find(c.name);
        if (unreadable) {
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(lines(o.err), 1) << o.err;
            EXPECT_NE(o.err.find("Permission denied"), std::string::npos) << o.err;
            EXPECT_NE(o.err.find(c.path), std::string::npos) << o.err;
            EXPECT_FALSE(fs::exists(out));
            const Outcome probe = join({"--probe", c.path}, ".", true);
            EXPECT_EQ(probe.status, 1);
            EXPECT_NE(probe.err.find("Permission denied"), std::string::npos) << probe.err;
            continue;
        }
        // A file shorter than the 0.4 s asked for is refused with its length;
        // ffprobe says how long it is.
        if (o.err.find("--to1 0.4 is past the end of the first video") != std::string::npos) {
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(lines(o.err), 1) << o.err;
            EXPECT_LT(std::stod("0" + fixtures::probe(c.path)["format.duration"]), 0.395) << o.err;
            EXPECT_FALSE(fs::exists(out));
        } else if (refused != kRefused.end()) {
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(lines(o.err), 1) << o.err;
            EXPECT_NE(o.err.find(refused->second), std::string::npos) << o.err;
            EXPECT_NE(o.err.find(c.path), std::string::npos) << o.err;
            EXPECT_FALSE(fs::exists(out));
        } else {
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.err, "");
            EXPECT_EQ(fixtures::probe(out, true)["stream.0.nb_read_frames"], "20");
        }
        const Outcome probe = join({"--probe", c.path});
        // The probe decodes a still's picture, so it refuses the PNG whose header lies about its size.
        if (refused != kRefused.end() && (c.kind == hostile::Kind::NotMedia || c.name == "oversized_header_png")) {
            EXPECT_EQ(probe.status, 1);
            EXPECT_EQ(lines(probe.err), 1) << probe.err;
        } else {
            EXPECT_EQ(probe.status, 0) << probe.err;
        }
    }
    // Only the finished movies: no temporary file stays.
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().extension(), ".mkv") << e.path();
}

// Names that start with a dash are files after an option that takes a value;
// relative names are taken from the working folder.
TEST(HostileCli, RelativeNamesWithADashOrAProtocolArePlainFiles) {
    const std::string names = fs::path(hostile::find("name_leading_dash").path).parent_path();
    for (const std::string name : {"-dash.mp4", "file:x.mp4", "concat:a.mp4|b.mp4"}) {
        SCOPED_TRACE(name);
        const std::string out = "out" + std::to_string(name.size()) + ".avi";
        const Outcome o = join({"--video1", name, "-o", out}, names);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NEAR(std::atof(fixtures::probe(names + "/" + out)["format.duration"].c_str()), 2.0, 0.1);
        fs::remove(names + "/" + out);
    }
}

TEST(HostileCli, MergingOverAnInputIsRefusedAndTheInputKept) {
    const std::string dir = fixtures::freshFolder("cli-over");
    const std::string input = dir + "/clip.mp4";
    fs::copy_file(hostile::goodMovie(), input);
    const std::string before = fixtures::readFile(input);
    const Outcome o = join({"--video1", input, "--video2", hostile::goodMovie(), "-o", input});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "splicora-join: Cannot save " + input + ": it is one of the clips being joined\n");
    EXPECT_EQ(fixtures::readFile(input), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// The output folder is removed while the movie is written: exit 1 and one
// line that says why.
TEST(HostileCli, OutputFolderRemovedWhileWritingFailsInOneLine) {
    const std::string input = hostile::longMovie();
    const std::string dir = fixtures::freshFolder("cli-gone");
    const std::string out = dir + "/movie.avi";
    Outcome o;
    std::thread merge([&] { o = join({"--video1", input, "--video2", input, "-o", out}); });
    // The temporary file beside the target shows that writing has begun.
    bool writing = false;
    for (int i = 0; i < 3000 && !writing; ++i) {
        std::error_code ec;
        for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            writing = writing || it->path().extension() == ".part";
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fs::remove_all(dir);
    merge.join();
    ASSERT_TRUE(writing);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "splicora-join: Cannot write " + out + ": No such file or directory\n");
    EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
