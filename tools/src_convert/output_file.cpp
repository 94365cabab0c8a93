#include "output_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace convert {

namespace {

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The temporary files that exist now. Never destroyed, so that the watcher can still take
// the lock while the program exits.
struct Registry {
    std::mutex lock;
    std::vector<std::string> temps;
};
Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

// mkostemp creates files readable by their owner alone, so open needs the umask to give a new
// output its usual mode. start_signal_watch replaces this starting value.
mode_t g_umask = 022;

[[noreturn]] void watch_signals(sigset_t set)
{
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) == 0) die_of_signal(sig);
    }
}

// The file a name stands for, symbolic links followed (also a link to a file that does
// not exist yet, which the output then creates).
std::string follow_links(const std::string &name)
{
    std::string path = name;
    // The limit ends a circle of links such as a -> b -> a; stat in open then reports the error.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st{};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        // Some file systems, /proc among them, give a link's size as 0, hence the fallback.
        // readlink adds no terminating zero, so the string below is built from the returned
        // length.
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = readlink(path.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) return path;
        const std::string link(buf.data(), static_cast<size_t>(n));
        const size_t slash = path.find_last_of('/');
        // A relative link counts from the folder that holds it: /a/out.wav pointing to ../b/x.wav
        // becomes /a/../b/x.wav.
        path = link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
    }
    return path;
}

std::string errno_text(int err) { return std::strerror(err); }

// Puts the complete file `from` into `to`'s own bytes, so that every name of `to` sees
// it. The space is reserved first (blocks beyond the old end, the old size kept): on a
// disk without room for the result beside the temporary file, `to` keeps its bytes and
// the cause is reported. Once writing has begun a failure can leave `to` partly
// rewritten; `written` then says so, and the caller keeps `from`.
bool rewrite_in_place(const std::string &from, const std::string &to, bool &written, std::string &error)
{
    written = false;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = in < 0 ? -1 : ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
    struct stat in_st{}, out_st{};
    bool ok = in >= 0 && out >= 0 && fstat(in, &in_st) == 0 && fstat(out, &out_st) == 0;
    if (ok && in_st.st_size > 0 && fallocate(out, FALLOC_FL_KEEP_SIZE, 0, in_st.st_size) != 0) {
        const int err = errno;
        if (err == EOPNOTSUPP || err == ENOSYS) {
            // No reservation on this file system: the free space must cover the growth.
            struct statvfs vfs{};
            const int64_t growth = static_cast<int64_t>(in_st.st_size) - int64_t{out_st.st_blocks} * 512;
            if (fstatvfs(out, &vfs) == 0 &&
                growth > static_cast<int64_t>(geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize)) {
                ok = false;
                errno = ENOSPC;
            }
        } else {
            // What the failed reservation took beyond the end goes back; the bytes stay.
            [[maybe_unused]] const int released = ftruncate(out, out_st.st_size);
            ok = false;
            errno = err;
        }
    }
    std::vector<char> buf(1 << 20);
    while (ok) {
        const ssize_t n = read(in, buf.data(), buf.size());
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            written = true;
            const ssize_t w = write(out, buf.data() + done, static_cast<size_t>(n - done));
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    if (ok) {
        written = true;
        ok = ftruncate(out, in_st.st_size) == 0 && fdatasync(out) == 0;
    }
    if (!ok) error = errno_text(errno);
    if (out >= 0 && close(out) != 0 && ok) {
        ok = false;
        error = errno_text(errno);
    }
    if (in >= 0) close(in);
    return ok;
}

}  // namespace

[[noreturn]] void die_of_signal(int sig)
{
    // Held until the end: no temporary file can be created or renamed any more.
    registry().lock.lock();
    for (const std::string &t : registry().temps) unlink(t.c_str());
    std::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void start_signal_watch()
{
    // The umask can be read only by setting it. For a moment it is 0, which would affect files
    // created by other threads.
    g_umask = umask(0);
    umask(g_umask);
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kFatalSignals) sigaddset(&set, sig);
    // A new thread inherits the mask of its creator, so the signals are blocked before the watcher
    // or a later thread starts.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(watch_signals, set).detach();
}

// Covers each early way out: an output that was not committed loses its temporary file here. After
// descriptor_taken, fd_ is -1, which prevents closing a number that may by now belong to another
// file.
OutputFile::~OutputFile()
{
    discard();
    if (fd_ >= 0 && !stdout_) close(fd_);
}

bool OutputFile::open(const std::string &name, bool replace_protected, std::string &error)
{
    name_ = name;
    if (name == "-") {
        name_ = "standard output";
        stdout_ = direct_ = true;
        fd_ = STDOUT_FILENO;
        seekable_ = lseek(fd_, 0, SEEK_CUR) >= 0;
        return true;
    }
    target_ = follow_links(name);
    struct stat st{};
    if (stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = "cannot write " + name + ": is a folder";
            return false;
        }
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            direct_ = true;
            fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0) {
                error = "cannot write " + name + ": " + errno_text(errno);
                return false;
            }
            seekable_ = lseek(fd_, 0, SEEK_CUR) >= 0;
            return true;
        }
        if (!S_ISREG(st.st_mode)) {
            error = "cannot write " + name + ": not a regular file, a character device or a FIFO";
            return false;
        }
        // The write permission protects a file from the rename as it would from a shell
        // redirect (root writes anything, as there).
        const bool writable = faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) == 0;
        if (!writable && !replace_protected) {
            error = "cannot write " + name + ": " + errno_text(errno) + " (--force replaces it)";
            return false;
        }
        // Several names see a rewrite in place; a protected file, which cannot be written,
        // is replaced under this name only.
        links_ = writable ? st.st_nlink : 1;
        mode_ = st.st_mode;
        uid_ = st.st_uid;
        gid_ = st.st_gid;
    } else if (errno != ENOENT) {
        error = "cannot write " + name + ": " + errno_text(errno);
        return false;
    }

    // Beside the target, so that the rename stays on one file system and replaces it in one
    // step; its name is cut short where the target's own name is long.
    const size_t slash = target_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : target_.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    long name_max = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (name_max <= 0) name_max = NAME_MAX;
    const size_t room = static_cast<size_t>(std::max(1L, name_max - 8));   // "." and ".XXXXXX"
    if (base.size() > room) base.resize(room);
    std::string pattern = dir + "/." + base + ".XXXXXX";
    {
        std::lock_guard<std::mutex> hold(registry().lock);
        fd_ = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ >= 0) {
            temp_ = pattern;
            registry().temps.push_back(temp_);
        }
    }
    if (fd_ < 0) {
        error = "cannot write " + name + ": " + errno_text(errno);
        return false;
    }
    if (links_ > 0) {
        fchmod(fd_, mode_ & 07777);
        if (geteuid() == 0 && fchown(fd_, uid_, gid_) != 0) {
            error = "cannot write " + name + ": cannot give it its owner back: " + errno_text(errno);
            return false;
        }
    } else {
        fchmod(fd_, 0666 & ~g_umask);
    }
    seekable_ = true;
    return true;
}

bool OutputFile::commit(std::string &error)
{
    if (fd_ >= 0 && !stdout_) {
        const int closed = close(fd_);
        fd_ = -1;
        if (closed != 0) {
            error = "cannot write " + name_ + ": " + errno_text(errno);
            discard();
            return false;
        }
    }
    if (direct_) return true;
    std::lock_guard<std::mutex> hold(registry().lock);
    bool ok;
    if (links_ > 1) {
        bool written = false;
        ok = rewrite_in_place(temp_, target_, written, error);
        if (ok || !written) {
            unlink(temp_.c_str());
        } else {
            // The old bytes are partly gone; the result must not go too.
            error += "; the complete output is kept in " + temp_;
        }
    } else {
        ok = rename(temp_.c_str(), target_.c_str()) == 0;
        if (!ok) {
            error = errno_text(errno);
            unlink(temp_.c_str());
        }
    }
    auto &temps = registry().temps;
    temps.erase(std::remove(temps.begin(), temps.end(), temp_), temps.end());
    temp_.clear();
    if (!ok) error = "cannot write " + name_ + ": " + error;
    return ok;
}

void OutputFile::discard()
{
    if (temp_.empty()) return;
    std::lock_guard<std::mutex> hold(registry().lock);
    unlink(temp_.c_str());
    auto &temps = registry().temps;
    temps.erase(std::remove(temps.begin(), temps.end(), temp_), temps.end());
    temp_.clear();
}

// ---- PipeWriter --------------------------------------------------------------------

namespace {
// Enough for any header libsndfile writes before the audio, tags included.
constexpr sf_count_t kHeldBytes = 1 << 16;
}

// The callbacks cast their user pointer back to PipeWriter, so this object must be what is passed
// to sf_open_virtual, and it must outlive the sound file.
SF_VIRTUAL_IO *PipeWriter::io()
{
    io_.get_filelen = v_filelen;
    io_.seek = v_seek;
    io_.read = v_read;
    io_.write = v_write;
    io_.tell = v_tell;
    return &io_;
}

sf_count_t PipeWriter::v_filelen(void *self)
{
    return static_cast<PipeWriter *>(self)->end_;
}

// Moves a logical position and sends nothing. It still succeeds after the header has gone; v_write
// then decides what a write at that position does.
sf_count_t PipeWriter::v_seek(sf_count_t offset, int whence, void *self)
{
    PipeWriter &p = *static_cast<PipeWriter *>(self);
    const sf_count_t base = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? p.pos_ : p.end_);
    if (base + offset < 0) return -1;
    p.pos_ = base + offset;
    return p.pos_;
}

sf_count_t PipeWriter::v_read(void *ptr, sf_count_t count, void *self)
{
    // Only what is still held can be read back.
    PipeWriter &p = *static_cast<PipeWriter *>(self);
    if (p.passed_on_ || p.pos_ >= static_cast<sf_count_t>(p.head_.size())) return 0;
    const sf_count_t n = std::min(count, static_cast<sf_count_t>(p.head_.size()) - p.pos_);
    std::memcpy(ptr, p.head_.data() + p.pos_, static_cast<size_t>(n));
    p.pos_ += n;
    return n;
}

sf_count_t PipeWriter::v_write(const void *ptr, sf_count_t count, void *self)
{
    PipeWriter &p = *static_cast<PipeWriter *>(self);
    const auto *bytes = static_cast<const uint8_t *>(ptr);
    if (!p.passed_on_) {
        if (p.pos_ + count > static_cast<sf_count_t>(p.head_.size())) p.head_.resize(static_cast<size_t>(p.pos_ + count));
        std::memcpy(p.head_.data() + p.pos_, bytes, static_cast<size_t>(count));
        p.pos_ += count;
        p.end_ = std::max(p.end_, p.pos_);
        if (p.end_ >= kHeldBytes) {
            p.write_sizes();
            p.passed_on_ = true;
            if (!p.send(p.head_.data(), p.head_.size())) return 0;
            p.head_.clear();
        }
        return count;
    }
    // Bytes before the end have gone down the pipe already; only appended ones go on.
    const sf_count_t skip = std::clamp<sf_count_t>(p.end_ - p.pos_, 0, count);
    if (skip < count && !p.send(bytes + skip, static_cast<size_t>(count - skip))) return 0;
    p.pos_ += count;
    p.end_ = std::max(p.end_, p.pos_);
    return count;
}

sf_count_t PipeWriter::v_tell(void *self)
{
    return static_cast<PipeWriter *>(self)->pos_;
}

bool PipeWriter::send(const uint8_t *data, size_t size)
{
    while (size > 0) {
        const ssize_t w = write(fd_, data, size);
        if (w < 0 && errno == EINTR) continue;
        // The reader has gone: end as a pipeline expects, quietly, of SIGPIPE.
        if (w < 0 && errno == EPIPE) die_of_signal(SIGPIPE);
        if (w <= 0) {
            errno_ = w < 0 ? errno : EIO;
            return false;
        }
        data += w;
        size -= static_cast<size_t>(w);
    }
    return true;
}

namespace {

void put_le32(uint8_t *at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put_be32(uint8_t *at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

uint32_t get_le32(const uint8_t *at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t{at[3]} << 24; }
uint32_t get_be32(const uint8_t *at) { return uint32_t{at[0]} << 24 | at[1] << 16 | at[2] << 8 | at[3]; }
uint32_t get_be16(const uint8_t *at) { return uint32_t{at[0]} << 8 | at[1]; }

}  // namespace

int64_t put_aiff_sizes(uint8_t *head, size_t size, int64_t frames)
{
    auto tag = [&](size_t at, const char *id) { return at + 4 <= size && std::memcmp(head + at, id, 4) == 0; };
    if (!tag(0, "FORM") || !(tag(8, "AIFF") || tag(8, "AIFC"))) return 0;
    int64_t frame_bytes = 0;
    for (size_t at = 12; at + 8 <= size;) {
        const uint32_t chunk = get_be32(head + at + 4);
        // COMM: channels (16 bits), frames (32), bits per sample (16) ...
        if (tag(at, "COMM") && at + 16 <= size) {
            frame_bytes = int64_t{get_be16(head + at + 8)} * ((get_be16(head + at + 14) + 7) / 8);
            put_be32(head + at + 10, static_cast<uint32_t>(frames));
        }
        // SSND: its size covers the offset and block size (8 bytes) and the data.
        if (tag(at, "SSND") && at + 12 <= size && frame_bytes > 0) {
            const int64_t ssnd = 8 + int64_t{get_be32(head + at + 8)} + frames * frame_bytes;
            put_be32(head + at + 4, static_cast<uint32_t>(ssnd));
            return static_cast<int64_t>(at) + 8 + ssnd;
        }
        at += 8 + size_t{chunk} + (chunk & 1);
    }
    return 0;
}

bool put_aiff_sizes(int fd, int64_t frames)
{
    std::vector<uint8_t> head(static_cast<size_t>(kHeldBytes));
    const ssize_t got = pread(fd, head.data(), head.size(), 0);
    if (got < 0) return false;
    head.resize(static_cast<size_t>(got));
    const std::vector<uint8_t> before = head;
    if (put_aiff_sizes(head.data(), head.size(), frames) == 0 || head == before) return true;
    const ssize_t put = pwrite(fd, head.data(), head.size(), 0);
    if (put >= 0 && put != got) errno = EIO;
    return put == got;
}

void PipeWriter::write_sizes()
{
    auto tag = [&](size_t at, const char *id) { return at + 4 <= head_.size() && std::memcmp(&head_[at], id, 4) == 0; };
    const bool known = data_bytes_ >= 0;
    if (tag(0, "RIFF") && tag(8, "WAVE")) {
        for (size_t at = 12; at + 8 <= head_.size();) {
            const uint32_t size = get_le32(&head_[at + 4]);
            if (tag(at, "fact") && known && at + 12 <= head_.size()) put_le32(&head_[at + 8], static_cast<uint32_t>(frames_));
            if (tag(at, "data")) {
                const int64_t riff = static_cast<int64_t>(at) + data_bytes_ + (data_bytes_ & 1);
                const bool fits = known && riff <= int64_t{0xFFFFFFFE};
                // 0xFFFFFFFF: the length that readers take as "up to the end".
                put_le32(&head_[4], fits ? static_cast<uint32_t>(riff) : 0xFFFFFFFFu);
                put_le32(&head_[at + 4], fits ? static_cast<uint32_t>(data_bytes_) : 0xFFFFFFFFu);
                return;
            }
            at += 8 + size + (size & 1);
        }
    } else if (tag(0, "FORM") && known) {
        // The FORM ends with the sound data and its pad.
        if (const int64_t end = put_aiff_sizes(head_.data(), head_.size(), frames_); end > 0) {
            put_be32(&head_[4], static_cast<uint32_t>(end + (end & 1) - 8));
        }
    } else if (tag(0, "fLaC") && known && head_.size() >= 26 && (head_[4] & 0x7F) == 0) {
        // STREAMINFO's 36-bit count of samples per channel ends its 8 bytes from offset 18;
        // 0 there means "unknown".
        uint64_t word = 0;
        for (int i = 0; i < 8; ++i) word = word << 8 | head_[18 + i];
        word = (word & ~((uint64_t{1} << 36) - 1)) | (static_cast<uint64_t>(frames_) & ((uint64_t{1} << 36) - 1));
        for (int i = 0; i < 8; ++i) head_[18 + i] = static_cast<uint8_t>(word >> (56 - 8 * i));
    } else if (tag(0, ".snd") && head_.size() >= 12) {
        // The format's own "unknown" is 0xFFFFFFFF.
        put_be32(&head_[8], known ? static_cast<uint32_t>(data_bytes_) : 0xFFFFFFFFu);
    }
}

bool PipeWriter::finish(int64_t frames_written)
{
    if (passed_on_) return errno_ == 0;
    passed_on_ = true;
    put_aiff_sizes(head_.data(), head_.size(), frames_written);
    return send(head_.data(), head_.size());
}

}  // namespace convert
