// Where an output goes and how it gets there without harming what is already there.
//
// A regular file (or a name that does not exist yet) is written to a temporary file
// beside it, beside the target of a symbolic link, and renamed over it only when
// complete, with the mode (and, as root, the owner) of the file it replaces; a file with
// several hard links is instead rewritten in place once the temporary file is complete,
// so every link sees the result, after reserving the space for it so that a full disk
// leaves the old bytes whole. A file without write permission is refused unless the user
// forces its replacement. Character devices, FIFOs and standard output are written
// directly.
//
// The temporary files that exist at any moment are listed in one registry. The signals
// that end the program (SIGINT, SIGTERM, SIGHUP, SIGPIPE) are blocked in every thread from
// the start; one watcher thread accepts them and removes the listed files while holding
// the registry's lock before the program dies of the signal. A temporary file is created
// and listed, and renamed and unlisted, under that lock, so a signal can never find a
// temporary file that the registry does not name.
#ifndef SRC_CONVERT_OUTPUT_FILE_H
#define SRC_CONVERT_OUTPUT_FILE_H

#include <sndfile.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace convert {

// Blocks the signals and starts their watcher. Call once, first thing in main, before any
// other thread exists and before any output is opened.
void start_signal_watch();

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Prepares to write `name` ("-" for standard output). An existing file that its
    // permissions protect from writing is refused unless `replace_protected`. On failure
    // returns false with the cause in `error`.
    bool open(const std::string &name, bool replace_protected, std::string &error);

    int fd() const { return fd_; }
    bool seekable() const { return seekable_; }
    bool is_stdout() const { return stdout_; }
    const std::string &name() const { return name_; }   // as given, or "standard output"

    // After libsndfile has closed its file on fd() (it never closes the descriptor):
    // closes it and puts the complete output in place. On failure returns false with the
    // cause in `error` and removes the temporary file.
    bool commit(std::string &error);

    // Removes the temporary file, if any (an output that failed).
    void discard();

private:
    std::string name_;
    std::string target_;   // the file to replace, symbolic links followed
    std::string temp_;     // the temporary file while it exists
    int fd_ = -1;
    bool seekable_ = false;
    bool stdout_ = false;
    bool direct_ = false;  // device, FIFO or standard output: no temporary file
    nlink_t links_ = 0;    // of the file replaced, 0 when there is none; 1 when it is
                           // replaced under its name alone
    mode_t mode_ = 0;      // of the file replaced
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// Removes the temporary files and ends the program of `sig`, as its default action would.
[[noreturn]] void die_of_signal(int sig);

// libsndfile's writers seek back to put the sizes in the header; this virtual file lets
// them write to a pipe. It holds the first bytes (the header) until they are many enough
// that libsndfile will not rewrite them before its close, then writes the sizes into the
// header itself, the real ones when the length was known in advance (WAV, AIFF, AU, FLAC), else
// "unknown" (0xFFFFFFFF in WAV and AU), and from then on passes appended bytes through and
// drops rewrites of what has gone. An output that ends before that is passed on whole,
// with the sizes libsndfile wrote. A reader that goes away ends the program of SIGPIPE.
class PipeWriter {
public:
    // `data_bytes` and `frames`: the audio that will be written, -1 when not known.
    PipeWriter(int fd, int64_t data_bytes, int64_t frames) : fd_(fd), data_bytes_(data_bytes), frames_(frames) {}
    SF_VIRTUAL_IO *io();
    // After sf_close, with the count of frames written: passes on what is still held
    // (an AIFF's sizes corrected by put_aiff_sizes). False when a write failed.
    bool finish(int64_t frames_written);
    int error() const { return errno_; }   // errno of the failed write, 0 when none

private:
    static sf_count_t v_filelen(void *self);
    static sf_count_t v_seek(sf_count_t offset, int whence, void *self);
    static sf_count_t v_read(void *ptr, sf_count_t count, void *self);
    static sf_count_t v_write(const void *ptr, sf_count_t count, void *self);
    static sf_count_t v_tell(void *self);
    bool send(const uint8_t *data, size_t size);
    void write_sizes();

    int fd_;
    int64_t data_bytes_;
    int64_t frames_;
    std::vector<uint8_t> head_;
    bool passed_on_ = false;
    sf_count_t pos_ = 0;
    sf_count_t end_ = 0;
    int errno_ = 0;
    SF_VIRTUAL_IO io_{};
};

// libsndfile counts the pad byte that follows sound data of odd length in an AIFF's SSND
// size and, where a frame is one byte (8-bit mono), as one more frame in COMM: the file
// reads back a frame longer, its pad as the last sample. Puts the sizes of `frames` frames
// into the COMM and SSND chunks of the header held in the first `size` bytes of `head`.
// Returns where the sound data ends (its pad not counted), 0 when `head` holds no AIFF
// COMM and SSND chunks.
int64_t put_aiff_sizes(uint8_t *head, size_t size, int64_t frames);

// The same for the AIFF file that libsndfile has closed on `fd` (nothing is written where
// its sizes are right, or where it is not AIFF). False when it cannot be read or written.
bool put_aiff_sizes(int fd, int64_t frames);

}  // namespace convert

#endif  // SRC_CONVERT_OUTPUT_FILE_H
