// The host's file services: files for the plugin, temporary names, and the
// host's private directory for them.
//
// Only regular files are opened, and the null device: a pipe, another
// device or a folder is refused at once with a reason, never waited on.
//
// A file opened for writing replaces the old one only when it is complete.
// The bytes go to a fresh file beside the target; a clean close syncs it,
// renames it over the target and syncs the folder. A failure on the way
// leaves the old file as it was and removes the fresh one, and the close
// answers it, with the reason in errno. A symbolic link is followed, so the
// file it names is replaced. Where the folder refuses the fresh file but
// the target itself may be written, the target is written in place, which
// is not atomic.
//
// Every step after the open acts through a descriptor of the target's
// folder, so the fresh file is removed from wherever the folder went; a
// folder that no longer stands under its name at the close (moved, or
// replaced by another) fails the save. A write beyond the process's
// file-size limit fails with EFBIG, where SIGXFSZ would end the host.
//
// Fresh files and the private directory go when the host exits, and when
// SIGINT, SIGTERM or SIGHUP end it: the handler removes them, then lets the
// signal end the process as it would have.
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "host.h"

namespace tessary {
namespace {

enum class Writing {
    None,
    Replace, // a fresh file beside the target, renamed over it at close
    InPlace, // the target itself, cut to its new length at close
    Device,  // the null device
};

constexpr size_t kWriteBuffer = 8 * 1024;
// A write of this many bytes or more, with nothing held back, goes straight
// to the file: the plugin hands over its own buffers of a save.
constexpr size_t kStraightWrite = 4 * 1024;
constexpr int kMaxLinks = 40;

}  // namespace
}  // namespace tessary

struct HostFile {
    FILE *stream = nullptr; // reading
    int fd = -1;            // writing
    int mode = HOST_FILE_READ;
    tessary::Writing writing = tessary::Writing::None;
    int error = 0;      // reason of the first failed write: the file is spoiled
    long limit = -1;    // bytes host_fwrite takes (the shortWriteAfter knob)
    long accepted = 0;  // bytes host_fwrite took
    long diskLeft = -1; // bytes the file system takes (the diskFullAfter knob)
    off_t position = 0; // where the buffer starts in the file
    off_t end = 0;      // the furthest byte written
    std::vector<char> buffer;
    size_t buffered = 0;
    mode_t finalMode = 0;
    std::string target;
    int folder = -1; // the target's folder, for every step of a replacing write
    std::string directory; // the folder's name, as the save began
    std::string name; // the target's name in its folder
    int fresh = -1; // the fresh file's slot in the cleanup list
    bool paused = false;
};

namespace tessary {
namespace {

// ---- what a signal handler removes ----
//
// Plain arrays and lock-free flags only: the handler may run at any moment.

constexpr int kMaxFreshFiles = 64;

// A fresh file by its folder's descriptor and its name there.
struct FreshFileSlot {
    std::atomic<bool> live{false};
    int folder = -1;
    char name[NAME_MAX + 1]{};
};
// Set up by the compiler: code that cleared each slot at start would make
// all of their pages resident in every run.
constinit FreshFileSlot gFreshFiles[kMaxFreshFiles];

char gPrivateDirectory[PATH_MAX];
std::atomic<bool> gPrivateDirectoryLive{false};

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Hands visit the name of each entry of the open folder fd but . and ..,
// with system calls alone: a signal's cleanup and the way out use it.
template <class Visit>
void ForEachEntry(int fd, Visit visit) {
    alignas(8) char entries[4096];
    for (;;) {
        const long bytes = syscall(SYS_getdents64, fd, entries, sizeof entries);
        if (bytes <= 0) return;
        for (long at = 0; at < bytes;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name
            unsigned short length = 0;
            std::memcpy(&length, entries + at + 16, sizeof length);
            const char *name = entries + at + 19;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) visit(name);
            if (length == 0) break;
            at += length;
        }
    }
}

// Empties and removes a directory with system calls alone.
void RemoveDirectoryNow(const char *directory) {
    for (int pass = 0; pass < 8; ++pass) {
        const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) break;
        bool removed = false;
        ForEachEntry(fd, [&](const char *name) {
            if (unlinkat(fd, name, 0) == 0 || (errno == EISDIR && unlinkat(fd, name, AT_REMOVEDIR) == 0))
                removed = true;
        });
        close(fd);
        if (!removed) break;
    }
    rmdir(directory);
}

void RemoveFreshFilesNow() {
    for (FreshFileSlot &slot : gFreshFiles) {
        if (slot.live.load()) unlinkat(slot.folder, slot.name, 0);
    }
}

void RemoveOnSignal(int signal) {
    RemoveFreshFilesNow();
    if (gPrivateDirectoryLive.exchange(false)) RemoveDirectoryNow(gPrivateDirectory);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    raise(signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr); // delivered here: the process ends
}

void RemoveAtExit() {
    RemoveFreshFilesNow();
    RemoveTempDirectory();
}

// Installed with the first temporary file. A signal the host was started
// ignoring stays ignored.
void CleanUpOnSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(RemoveAtExit);
    for (int signal : kCleanupSignals) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = RemoveOnSignal;
        sigemptyset(&action.sa_mask);
        for (int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
        sigaction(signal, &action, nullptr);
    }
}

// Holds the cleanup signals back while a temporary file and its entry in
// the cleanup list change together.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : kCleanupSignals) sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &old_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t old_;
};

// ---- names and kinds of files ----

mode_t CurrentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

std::string DirectoryOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool IsNullDevice(const struct stat &info) {
    struct stat null {};
    return S_ISCHR(info.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
           info.st_rdev == null.st_rdev;
}

// 0 when a file of this kind may be opened, else the reason to refuse it.
int RefusalOf(const struct stat &info) {
    if (S_ISREG(info.st_mode) || IsNullDevice(info)) return 0;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return ESPIPE; // no going back and forth
    return ENODEV;
}

// Opens without waiting (a pipe's open would wait for the other end), then
// checks what was opened, so a file swapped in meanwhile is refused too.
int OpenChecked(const char *name, int flags) {
    const int fd = open(name, flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    int refusal = fstat(fd, &info) == 0 ? RefusalOf(info) : errno;
    if (refusal == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) refusal = errno;
    if (refusal != 0) {
        close(fd);
        errno = refusal;
        return -1;
    }
    return fd;
}

// The file a name finally stands for: symbolic links are followed to the
// end, which may not exist yet. False with errno when the name is unusable.
bool ResolveTarget(const char *name, std::string &target, struct stat &info, bool &exists) {
    target = name;
    for (int hops = 0;; ++hops) {
        if (lstat(target.c_str(), &info) != 0) {
            if (errno != ENOENT) return false;
            exists = false;
            return true;
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            return true;
        }
        if (hops == kMaxLinks) {
            errno = ELOOP;
            return false;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t length = readlink(target.c_str(), link.data(), link.size());
        if (length < 0) return false;
        if (static_cast<size_t>(length) == link.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        link.resize(static_cast<size_t>(length));
        target = link[0] == '/' ? link : DirectoryOf(target) + "/" + link;
    }
}

// ---- the open files ----

// Every file the plugin has open, so that none outlives the host. Made in
// static storage and never destroyed: the exit path reaches it, and an
// empty set takes no memory.
std::set<HostFile *> &OpenFiles() {
    alignas(std::set<HostFile *>) static unsigned char storage[sizeof(std::set<HostFile *>)];
    static auto *files = new (storage) std::set<HostFile *>;
    return *files;
}

HostFile *Opened(std::unique_ptr<HostFile> file, int mode) {
    HostFile *opened = file.release();
    OpenFiles().insert(opened);
    opened->mode = mode;
    ++counters().openFiles;
    ++counters().filesOpened[mode];
    return opened;
}

void Forget(HostFile *file) {
    OpenFiles().erase(file);
    --counters().openFiles;
    delete file;
}

HostFile *OpenForReading(const char *name, int mode) {
    // A look first, so that no device is opened at all.
    struct stat info {};
    if (stat(name, &info) != 0) return nullptr;
    if (int refusal = RefusalOf(info)) {
        errno = refusal;
        return nullptr;
    }
    const int fd = OpenChecked(name, O_RDONLY);
    if (fd < 0) return nullptr;
    FILE *stream = fdopen(fd, "rb");
    if (!stream) {
        const int reason = errno;
        close(fd);
        errno = reason;
        return nullptr;
    }
    auto file = std::make_unique<HostFile>();
    file->stream = stream;
    return Opened(std::move(file), mode);
}

std::unique_ptr<HostFile> NewWriting(Writing writing, int fd) {
    auto file = std::make_unique<HostFile>();
    file->writing = writing;
    file->fd = fd;
    file->limit = options().shortWriteAfter;
    file->diskLeft = options().diskFullAfter;
    return file;
}

// A name for a fresh file: the prefix and six random letters or digits.
void FreshName(char (&name)[NAME_MAX + 1]) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned long fallback = 0;
    unsigned char random[6];
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        fallback = fallback * 6364136223846793005UL + static_cast<unsigned long>(getpid()) + static_cast<unsigned long>(time(nullptr));
        for (unsigned char &r : random) r = static_cast<unsigned char>((fallback >>= 7) & 0xFF);
    }
    std::snprintf(name, sizeof name, ".tessary-save-");
    const size_t at = std::strlen(name);
    for (size_t i = 0; i < sizeof random; ++i) name[at + i] = kLetters[random[i] % (sizeof kLetters - 1)];
    name[at + sizeof random] = '\0';
}

// The target's folder, opened for the steps of a save: for reading, so it
// can be synced, else only as a place (a folder that cannot be read cannot
// be synced either, which is no failure of the save).
int OpenFolder(const std::string &directory) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES) return fd;
    return open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// A fresh file, exclusive and private (mode 0600), in the folder, entered
// in the cleanup list in the same moment.
int CreateFreshFile(int folder, int &slotIndex) {
    CleanUpOnSignals();
    if (options().refuseTemporary) {
        errno = EACCES;
        return -1;
    }
    SignalsHeld held;
    FreshFileSlot *slot = nullptr;
    for (FreshFileSlot &candidate : gFreshFiles) {
        if (!candidate.live.load()) {
            slot = &candidate;
            break;
        }
    }
    if (!slot) {
        errno = EMFILE;
        return -1;
    }
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        FreshName(slot->name);
        fd = openat(folder, slot->name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return -1;
    }
    if (fd < 0) return -1;
    slot->folder = folder;
    slot->live.store(true);
    slotIndex = static_cast<int>(slot - gFreshFiles);
    return fd;
}

void RemoveFreshFile(HostFile *file) {
    SignalsHeld held;
    FreshFileSlot &slot = gFreshFiles[file->fresh];
    unlinkat(slot.folder, slot.name, 0);
    slot.live.store(false);
}

// The folder refused a fresh file, so the target is written as it stands.
HostFile *OpenInPlace(const std::string &target, int refusal) {
    const int fd = OpenChecked(target.c_str(), O_WRONLY | O_NOFOLLOW);
    if (fd < 0) {
        errno = refusal;
        return nullptr;
    }
    auto file = NewWriting(Writing::InPlace, fd);
    file->target = target;
    return Opened(std::move(file), HOST_FILE_WRITE);
}

HostFile *OpenForWriting(const char *name) {
    std::string target;
    struct stat info {};
    bool exists = false;
    if (!ResolveTarget(name, target, info, exists)) return nullptr;
    if (exists && IsNullDevice(info)) {
        const int fd = OpenChecked(target.c_str(), O_WRONLY);
        if (fd < 0) return nullptr;
        return Opened(NewWriting(Writing::Device, fd), HOST_FILE_WRITE);
    }
    if (exists) {
        if (int refusal = RefusalOf(info)) {
            errno = refusal;
            return nullptr;
        }
        if (access(target.c_str(), W_OK) != 0) return nullptr; // a read-only file stays as it is
    }
    const int folder = OpenFolder(DirectoryOf(target));
    if (folder < 0) return nullptr;
    int slot = -1;
    const int fd = CreateFreshFile(folder, slot);
    if (fd < 0) {
        const int refusal = errno;
        close(folder);
        if (exists && (refusal == EACCES || refusal == EPERM)) return OpenInPlace(target, refusal);
        errno = refusal;
        return nullptr;
    }
    auto file = NewWriting(Writing::Replace, fd);
    file->target = target;
    file->folder = folder;
    file->directory = DirectoryOf(target);
    const size_t slash = target.rfind('/');
    file->name = slash == std::string::npos ? target : target.substr(slash + 1);
    file->fresh = slot;
    // The new file keeps the old one's permissions.
    file->finalMode = exists ? info.st_mode & 0777 : 0666 & ~CurrentUmask();
    return Opened(std::move(file), HOST_FILE_WRITE);
}

// The failFileOp knob: counts the operation and answers whether this call
// of it fails.
bool FileOpFails(FileOp op) {
    const long n = ++counters().fileOps[static_cast<int>(op)];
    const Options &o = options();
    return o.failFileAt != 0 && n == o.failFileAt && o.failFileOp == kFileOpNames[static_cast<int>(op)];
}

HostFile *HostFopen(const char *name, int mode) {
    if (FileOpFails(FileOp::Open)) {
        errno = EIO;
        return nullptr;
    }
    if (!name || !*name) {
        errno = ENOENT;
        return nullptr;
    }
    if (options().failOpenAt > 0 && --options().failOpenAt == 0) {
        errno = EACCES; // the failOpenAt knob
        return nullptr;
    }
    switch (mode) {
    case HOST_FILE_READ:
    case HOST_FILE_READ_FONT:
        return OpenForReading(name, mode);
    case HOST_FILE_WRITE:
        return OpenForWriting(name);
    default:
        errno = EINVAL;
        return nullptr;
    }
}

// ---- writing ----

// While it lives, a write or truncation beyond the process's file-size
// limit fails with EFBIG: SIGXFSZ, which would end the process, is ignored
// (a signal ignored when it comes is dropped, so nothing is left pending).
class FileSizeLimitFails {
public:
    FileSizeLimitFails() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &old_);
    }
    ~FileSizeLimitFails() { sigaction(SIGXFSZ, &old_, nullptr); }
    FileSizeLimitFails(const FileSizeLimitFails &) = delete;
    FileSizeLimitFails &operator=(const FileSizeLimitFails &) = delete;

private:
    struct sigaction old_ {};
};

// Writes to the file system; the diskFullAfter knob makes it full.
int WriteOut(HostFile *file, const char *bytes, size_t count) {
    FileSizeLimitFails limit;
    while (count > 0) {
        size_t take = count;
        if (file->diskLeft >= 0) {
            if (file->diskLeft == 0) return ENOSPC;
            if (take > static_cast<size_t>(file->diskLeft)) take = static_cast<size_t>(file->diskLeft);
        }
        const ssize_t done = write(file->fd, bytes, take);
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (done == 0) return EIO;
        if (file->diskLeft >= 0) file->diskLeft -= done;
        bytes += done;
        count -= static_cast<size_t>(done);
        file->position += done;
        if (file->position > file->end) file->end = file->position;
    }
    return 0;
}

int Flush(HostFile *file) {
    if (file->error == 0 && file->buffered > 0) file->error = WriteOut(file, file->buffer.data(), file->buffered);
    file->buffered = 0;
    return file->error;
}

// The pauseInSave knob: the first write of a save tells the host's process
// id in a file and waits there, so that a test can signal it or change its
// folders mid-save; the save goes on once the test removes the file (or
// after a minute). A temporary file of the private directory is no save:
// a plugin spooling its save there pauses at its target.
void PauseIfAsked(HostFile *file) {
    if (file->paused || file->writing != Writing::Replace || options().pauseInSave.empty()) return;
    if (file->directory == gPrivateDirectory) return;
    file->paused = true;
    const char *marker = options().pauseInSave.c_str();
    if (FILE *out = std::fopen(marker, "we")) {
        std::fprintf(out, "%ld\n", static_cast<long>(getpid()));
        std::fclose(out);
    }
    const struct timespec step {0, 10 * 1000 * 1000};
    for (int waited = 0; waited < 6000 && access(marker, F_OK) == 0; ++waited) nanosleep(&step, nullptr);
}

long HostFwrite(HostFile *file, const void *buffer, long bytes) {
    if (!file || file->writing == Writing::None || !buffer || bytes <= 0) return 0;
    if (FileOpFails(FileOp::Write) && file->error == 0) file->error = EIO;
    if (file->error) {
        errno = file->error;
        return 0;
    }
    PauseIfAsked(file);
    long take = bytes;
    if (file->limit >= 0 && take > file->limit - file->accepted)
        take = file->limit > file->accepted ? file->limit - file->accepted : 0;
    const char *from = static_cast<const char *>(buffer);
    long done = 0;
    while (done < take && file->error == 0) {
        // The buffer is made for the first small write.
        if (file->buffered == 0 && static_cast<size_t>(take - done) >= kStraightWrite) {
            file->error = WriteOut(file, from + done, static_cast<size_t>(take - done));
            if (file->error == 0) done = take;
            break;
        }
        if (file->buffer.empty()) file->buffer.resize(kWriteBuffer);
        if (file->buffered == file->buffer.size() && Flush(file) != 0) break;
        const size_t room = file->buffer.size() - file->buffered;
        const size_t step = static_cast<size_t>(take - done) < room ? static_cast<size_t>(take - done) : room;
        std::memcpy(file->buffer.data() + file->buffered, from + done, step);
        file->buffered += step;
        done += static_cast<long>(step);
    }
    file->accepted += done;
    if (done < bytes) {
        if (file->error == 0) file->error = ENOSPC; // the shortWriteAfter knob
        errno = file->error;
    }
    return done;
}

// The failSaveStep knob: the step it names fails with its reason, in place
// of what the step would have answered (a close still closes).
int Step(const char *name, int reason) {
    if (reason == 0 && options().failSaveStep == name) return options().failSaveErrno;
    return reason;
}

// The fresh file over the target, both in the folder the save began in.
// That folder must still stand under the target's folder's name: one moved
// away, or replaced by another, fails the save.
int Rename(HostFile *file, const char *fresh) {
    if (int refused = Step("rename", 0)) return refused;
    struct stat named {}, held {};
    if (stat(file->directory.c_str(), &named) != 0) return errno;
    if (fstat(file->folder, &held) != 0) return errno;
    if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) return ENOENT;
    return renameat(file->folder, fresh, file->folder, file->name.c_str()) == 0 ? 0 : errno;
}

int SyncFile(int fd) { return fsync(fd) == 0 || errno == EINVAL ? 0 : errno; }

// A folder opened only as a place (it cannot be read) cannot be synced.
int SyncFolder(int folder) { return fsync(folder) == 0 || errno == EINVAL || errno == EBADF ? 0 : errno; }

int CloseFd(int fd) { return close(fd) == 0 || errno == EINTR ? 0 : errno; }

// Ends a write; answers 0 when the target holds everything written, else
// the reason it does not. Without keep the write is abandoned: a replaced
// target stays as it was.
int FinishWriting(HostFile *file, bool keep) {
    int reason = keep ? file->error : ECANCELED;
    if (reason == 0) reason = Flush(file);
    switch (file->writing) {
    case Writing::Replace: {
        if (reason == 0) {
            fchmod(file->fd, file->finalMode); // a file system without modes keeps its own
            reason = Step("fsync", SyncFile(file->fd));
        }
        const int closed = Step("close", CloseFd(file->fd));
        if (reason == 0) reason = closed;
        if (reason == 0) {
            SignalsHeld held;
            FreshFileSlot &slot = gFreshFiles[file->fresh];
            reason = Rename(file, slot.name);
            if (reason == 0) slot.live.store(false);
        }
        if (reason != 0) {
            RemoveFreshFile(file);
            close(file->folder);
            break;
        }
        // The target is replaced; a folder that cannot be synced may still
        // lose the change in a crash, which is a failure to report.
        reason = Step("dirsync", SyncFolder(file->folder));
        close(file->folder);
        break;
    }
    case Writing::InPlace: {
        FileSizeLimitFails limit;
        if (reason == 0 && ftruncate(file->fd, file->end) != 0) reason = errno;
        if (reason == 0) reason = Step("fsync", SyncFile(file->fd));
        const int closed = Step("close", CloseFd(file->fd));
        if (reason == 0) reason = closed;
        break;
    }
    case Writing::Device:
    case Writing::None: {
        const int closed = Step("close", CloseFd(file->fd));
        if (reason == 0) reason = closed;
        break;
    }
    }
    return keep ? reason : 0;
}

int HostFclose(HostFile *file) {
    if (!file) return 0;
    const bool fails = FileOpFails(FileOp::Close);
    if (fails && file->writing != Writing::None && file->error == 0) file->error = EIO;
    int reason = 0;
    if (file->writing != Writing::None)
        reason = FinishWriting(file, true);
    else if (std::fclose(file->stream) != 0 || fails)
        reason = errno ? errno : EIO;
    Forget(file);
    if (reason != 0) {
        errno = reason;
        return 0;
    }
    return 1;
}

// Closes a file without keeping what was written to it.
int HostFdiscard(HostFile *file) {
    if (!file) return 0;
    if (file->writing != Writing::None)
        FinishWriting(file, false);
    else
        std::fclose(file->stream);
    Forget(file);
    return 1;
}

long HostFseek(HostFile *file, long position, int mode) {
    if (!file || FileOpFails(FileOp::Seek)) return -1;
    int whence;
    switch (mode) {
    case HOST_SEEK_CURRENT:
        whence = SEEK_CUR;
        break;
    case HOST_SEEK_START:
        whence = SEEK_SET;
        break;
    case HOST_SEEK_END:
        whence = SEEK_END;
        break;
    default:
        return -1;
    }
    if (file->writing != Writing::None) {
        if (Flush(file) != 0) return -1;
        const off_t before = lseek(file->fd, 0, SEEK_CUR);
        if (before < 0) return -1;
        const off_t after = lseek(file->fd, position, whence);
        if (after < 0) return -1;
        file->position = after;
        return static_cast<long>(before);
    }
    long before = std::ftell(file->stream);
    if (before < 0 || std::fseek(file->stream, position, whence) != 0) return -1;
    return before;
}

long HostFread(HostFile *file, void *buffer, long bytes) {
    if (!file || file->writing != Writing::None || !buffer || bytes <= 0) return 0;
    if (FileOpFails(FileOp::Read)) return 0;
    return static_cast<long>(std::fread(buffer, 1, static_cast<size_t>(bytes), file->stream));
}

int HostFeof(HostFile *file) {
    return file && file->writing == Writing::None && std::feof(file->stream) ? 1 : 0;
}

// ---- temporary names ----

// The host's private directory for temporary files, made at first use; its
// name is kept in gPrivateDirectory (empty while there is none), in plain
// memory, so the exit path can read and remove it without taking any.
bool EnsureTempDirectory() {
    if (gPrivateDirectory[0] != '\0' && access(gPrivateDirectory, W_OK | X_OK) == 0) return true;
    const char *base = std::getenv("TMPDIR");
    if (!base || base[0] != '/') base = P_tmpdir;
    char pattern[PATH_MAX];
    const int length = std::snprintf(pattern, sizeof pattern, "%s/tessary-XXXXXX", base);
    if (length < 0 || static_cast<size_t>(length) >= sizeof pattern) return false;
    CleanUpOnSignals();
    SignalsHeld held;
    if (!mkdtemp(pattern)) // mode 0700
        return false;
    std::memcpy(gPrivateDirectory, pattern, static_cast<size_t>(length) + 1);
    gPrivateDirectoryLive.store(true);
    return true;
}

int HostTempName(char name[1024]) {
    name[0] = '\0';
    if (!EnsureTempDirectory()) return 0;
    char pattern[1024];
    const int length = std::snprintf(pattern, sizeof pattern, "%s/temp-XXXXXX", gPrivateDirectory);
    if (length < 0 || static_cast<size_t>(length) >= sizeof pattern) return 0;
    // The name is taken by creating the file, so nobody else can have it.
    int fd = mkostemp(pattern, O_CLOEXEC);
    if (fd < 0) return 0;
    close(fd);
    std::memcpy(name, pattern, static_cast<size_t>(length) + 1);
    return 1;
}

int HostDeleteFile(const char *name) {
    if (name && unlink(name) == 0) return 1;
    ++counters().missedDeletions;
    return 0;
}

} // namespace

void FillFileServices(TessaryServices &services) {
    services.host_fopen = HostFopen;
    services.host_fclose = HostFclose;
    services.host_fseek = HostFseek;
    services.host_fread = HostFread;
    services.host_fwrite = HostFwrite;
    services.host_feof = HostFeof;
    services.host_temp_name = HostTempName;
    services.host_delete_file = HostDeleteFile;
    // Additions, after the documented record.
    services.host_fdiscard = HostFdiscard;
}

void CloseLeftoverFiles() {
    // An unfinished write never replaces its target.
    while (!OpenFiles().empty()) HostFdiscard(*OpenFiles().begin());
}

std::string TemporaryDirectory() { return gPrivateDirectory; }

// Counted with system calls alone: it runs on the way out, when memory may
// be short.
long TempFilesLeft() {
    if (gPrivateDirectory[0] == '\0') return 0;
    const int fd = open(gPrivateDirectory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    long count = 0;
    ForEachEntry(fd, [&](const char *) { ++count; });
    close(fd);
    return count;
}

void RemoveTempDirectory() {
    if (gPrivateDirectory[0] == '\0') return;
    SignalsHeld held;
    gPrivateDirectoryLive.store(false);
    RemoveDirectoryNow(gPrivateDirectory);
    gPrivateDirectory[0] = '\0';
}

} // namespace tessary
