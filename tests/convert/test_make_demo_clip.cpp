// make_demo_clip's command line: help and unknown options write no file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Runs the built program through the shell and judges it only by what it leaves behind. Each run
// collects the exit status, both output streams and the names in its working folder into one plain
// value, then deletes the folders, so the tests share no state and can run in any order. A table
// of argument strings drives the cases that end in a usage text, and a separate test covers a
// successful write.
struct ClipRun {
    int exit_code;
    std::string out, err;
    std::set<std::string> files;   // what the working directory holds afterwards
};

std::string slurp(const std::string &file)
{
    std::ifstream f(file);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs make_demo_clip with `args` in a fresh directory, standard output and error captured
// outside it.
ClipRun run(const std::string &args)
{
    // mkdtemp overwrites the X's in place, so this must be a writable array, not a string literal.
    char tmpl[] = "/tmp/make_demo_clip_test.XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string work = dir + "/work";
    ClipRun r;
    // The arguments go in unquoted so that the shell splits them: "a.wav b.wav" arrives as two
    // names and "" as none.
    const std::string cmd = "mkdir " + work + " && cd " + work + " && " + MAKE_DEMO_CLIP + " " + args + " >" + dir +
                            "/out 2>" + dir + "/err";
    const int status = std::system(cmd.c_str());
    // -1 stands for a shell that did not exit normally; it matches no expected status.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(dir + "/out");
    r.err = slurp(dir + "/err");
    if (DIR *d = opendir(work.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") r.files.insert(name);
        }
        closedir(d);
    }
    // With an error_code, remove_all reports a failed cleanup without throwing.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return r;
}

struct ArgsCase {
    const char *name;
    const char *args;
    int exit_code;
    bool usage_on_stdout;
    bool usage_on_stderr;
};

class MakeDemoClipArgs : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(MakeDemoClipArgs, UsageAndNoFile)
{
    const ArgsCase &c = GetParam();
    const ClipRun r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    // Comparing with the flag also checks absence: --help must print the usage on stdout and not
    // on stderr.
    EXPECT_EQ(r.out.find("usage: make_demo_clip") != std::string::npos, c.usage_on_stdout) << r.out;
    EXPECT_EQ(r.err.find("usage: make_demo_clip") != std::string::npos, c.usage_on_stderr) << r.err;
    EXPECT_TRUE(r.files.empty()) << (r.files.empty() ? "" : *r.files.begin());
}

// GoogleTest needs these names unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MakeDemoClipArgs,
                         ::testing::Values(ArgsCase{"Help", "--help", 0, true, false},
                                           ArgsCase{"ShortHelp", "-h", 0, true, false},
                                           ArgsCase{"UnknownLongOption", "--rate", 2, false, true},
                                           ArgsCase{"UnknownShortOption", "-x", 2, false, true},
                                           ArgsCase{"NoArguments", "", 2, false, true},
                                           ArgsCase{"TwoNames", "a.wav b.wav", 2, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MakeDemoClip, WritesTheNamedFile)
{
    const ClipRun r = run("clip.wav");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Comparing the whole set also catches a stray extra file.
    EXPECT_EQ(r.files, std::set<std::string>{"clip.wav"});
}

}  // namespace
