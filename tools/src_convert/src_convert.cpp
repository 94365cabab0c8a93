// src_convert: converts sound files to another sample rate through the streaming layer.
//
// One INPUT to one OUTPUT, or several inputs into a folder (-o), converted in parallel,
// each file its own stream. The steps of one file are in convert_file.cpp, where outputs
// go and how they replace what is there in output_file.cpp, the formats in
// sound_formats.cpp, the command line in options.cpp.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "convert_file.h"
#include "options.h"
#include "output_file.h"
#include "sound_formats.h"

namespace {

using namespace convert;

// The progress bar on stderr, for the whole run, and the lines printed beside it.
class Progress {
public:
    Progress(bool on, double total_seconds) : on_(on && total_seconds > 10.0), total_(total_seconds) {}

    void advance(double seconds)
    {
        std::lock_guard<std::mutex> hold(lock_);
        done_ += seconds;
        draw();
    }

    // Prints a whole line to `to` with the bar out of the way.
    void print(FILE *to, const std::string &text)
    {
        std::lock_guard<std::mutex> hold(lock_);
        clear();
        std::fputs(text.c_str(), to);
        std::fflush(to);
        if (last_ >= 0) {
            last_ = -1;
            draw();
        }
    }

    void finish()
    {
        std::lock_guard<std::mutex> hold(lock_);
        clear();
        last_ = -1;
    }

private:
    void draw()
    {
        if (!on_) return;
        const int pct = std::min(100, static_cast<int>(100 * done_ / total_));
        if (pct == last_) return;
        last_ = pct;
        char bar[41];
        const int filled = pct * 40 / 100;
        for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
        bar[40] = '\0';
        std::fprintf(stderr, "\r%s [%s] %3d%%", kProgram, bar, pct);
        std::fflush(stderr);
    }
    void clear()
    {
        if (on_ && last_ >= 0) {
            std::fprintf(stderr, "\r%*s\r", 60, "");
            std::fflush(stderr);
        }
    }

    std::mutex lock_;
    bool on_;
    double total_;
    double done_ = 0;
    int last_ = -1;
};

struct Job {
    std::string input;
    std::string output;
    std::string refused;   // why it cannot run, found before any conversion starts
};

std::string base_name(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The jobs of the command line: the one INPUT and OUTPUT, or each input into the folder
// under its own name (with --type's extension in place of its own when given).
std::vector<Job> plan_jobs(const Options &o)
{
    std::vector<Job> jobs;
    if (o.out_dir.empty()) {
        jobs.push_back({o.inputs[0], o.output, ""});
    } else {
        std::map<std::string, std::string> taken;   // output -> the input written to it
        for (const std::string &in : o.inputs) {
            std::string name = base_name(in);
            if (!o.type.empty()) {
                const size_t dot = name.find_last_of('.');
                name = (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + "." + o.type;
            }
            Job job{in, o.out_dir + "/" + name, ""};
            if (const auto [first, fresh] = taken.emplace(job.output, in); !fresh) {
                job.refused = "skipped " + in + ": " + first->second + " is written to " + job.output + " already";
            }
            jobs.push_back(job);
        }
    }
    for (Job &job : jobs) {
        struct stat in_st{}, out_st{};
        if (job.refused.empty() && job.input != "-" && job.output != "-" && stat(job.input.c_str(), &in_st) == 0 &&
            stat(job.output.c_str(), &out_st) == 0 && in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino &&
            S_ISREG(in_st.st_mode)) {
            job.refused = "cannot write " + job.output + ": it is the input itself";
        }
    }
    return jobs;
}

int run(const Options &o)
{
    if (!o.out_dir.empty()) {
        struct stat st{};
        if (stat(o.out_dir.c_str(), &st) != 0) {
            std::fprintf(stderr, "%s: the output folder %s does not exist (%s)\n", kProgram, o.out_dir.c_str(),
                         std::strerror(errno));
            return 1;
        }
        if (!S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "%s: %s is not a folder\n", kProgram, o.out_dir.c_str());
            return 1;
        }
    }
    const std::vector<Job> jobs = plan_jobs(o);
    // With the audio on standard output the text goes to stderr.
    FILE *const report = o.output == "-" ? stderr : stdout;
    double total = 0;
    if (o.progress && isatty(STDERR_FILENO)) {
        for (const Job &job : jobs) total += input_seconds(job.input);
    }
    Progress progress(o.progress && isatty(STDERR_FILENO), total);
    const ProgressFn advance = [&progress](double seconds) { progress.advance(seconds); };

    std::atomic<size_t> next{0};
    std::atomic<int> failures{0};
    double seconds = 0;
    std::mutex seconds_lock;
    auto work = [&] {
        for (size_t i; (i = next++) < jobs.size();) {
            const Job &job = jobs[i];
            FileResult r;
            if (job.refused.empty()) {
                r = convert_file(o, job.input, job.output, advance);
            } else {
                r.message = job.refused;
            }
            if (!r.warning.empty()) progress.print(stderr, r.warning);
            if (r.ok) {
                if (!o.quiet) progress.print(report, r.message + "\n");
                std::lock_guard<std::mutex> hold(seconds_lock);
                seconds += r.seconds;
            } else {
                ++failures;
                progress.print(stderr, std::string(kProgram) + ": " + r.message + "\n");
            }
        }
    };
    const size_t threads = std::min<size_t>(jobs.size(), o.jobs > 0 ? static_cast<size_t>(o.jobs)
                                                                     : std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread &t : pool) t.join();
    progress.finish();
    if (!o.out_dir.empty() && !o.quiet) {
        char line[256];
        const int failed = failures.load();
        std::snprintf(line, sizeof line, "%s: %zu of %zu file%s converted%s, %.1f s of audio\n", kProgram,
                      jobs.size() - static_cast<size_t>(failed), jobs.size(), jobs.size() == 1 ? "" : "s",
                      failed > 0 ? (", " + std::to_string(failed) + " failed").c_str() : "", seconds);
        std::fputs(line, report);
    }
    return failures.load() > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv)
{
    const Options o = parse_options(argc, argv);
    if (!o.type.empty() && container_for_name(o.type) == 0) usage_error("unknown output type '" + o.type + "'");
    // Before any thread or output exists, so that no signal finds a file it cannot name.
    start_signal_watch();
    return run(o);
}
