// The host's file services: files for the plugin, temporary names, and the
// host's private directory for them.
//
// A file opened for writing never replaces the old one until it is complete:
// the bytes go to a fresh file beside the target, which a clean close renames
// over it. A failed write leaves the old file as it was.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host.h"

struct HostFile {
    FILE *stream = nullptr;
    int mode = HOST_FILE_READ;
    bool writing = false;
    bool replacing = false; // written beside the target, renamed over it at close
    bool failed = false;    // a write fell short: the target must stay as it was
    long limit = -1;        // bytes the file accepts (the shortWriteAfter knob)
    long written = 0;
    mode_t finalMode = 0;
    std::string target;
    std::string temporary;
};

namespace tessary {
namespace {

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

// Every file the plugin has open, so that none outlives the host.
std::set<HostFile *> &OpenFiles() {
    static auto *files = new std::set<HostFile *>;
    return *files;
}

HostFile *Opened(HostFile *file, int mode) {
    OpenFiles().insert(file);
    file->mode = mode;
    ++counters().openFiles;
    ++counters().filesOpened[mode];
    return file;
}

HostFile *OpenForReading(const char *name, int mode) {
    FILE *stream = std::fopen(name, "rbe");
    if (!stream) return nullptr;
    struct stat info;
    if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(stream);
        errno = EISDIR;
        return nullptr;
    }
    auto *file = new HostFile;
    file->stream = stream;
    return Opened(file, mode);
}

HostFile *OpenForWriting(const char *name) {
    auto *file = new HostFile;
    file->writing = true;
    file->limit = options().shortWriteAfter;
    file->target = name;

    struct stat info;
    bool exists = stat(name, &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        delete file;
        return nullptr;
    }
    if (exists && !S_ISREG(info.st_mode)) {
        // A device or a pipe cannot be replaced; it is written in place.
        file->stream = std::fopen(name, "wbe");
        if (!file->stream) {
            delete file;
            return nullptr;
        }
        return Opened(file, HOST_FILE_WRITE);
    }
    if (exists) {
        if (access(name, W_OK) != 0) {
            delete file;
            return nullptr;
        }
        // The new file keeps the old one's permissions, and a symbolic link
        // is written through, as an ordinary open for writing would.
        file->finalMode = info.st_mode & 0777;
        char resolved[PATH_MAX];
        if (realpath(name, resolved)) file->target = resolved;
    } else {
        file->finalMode = 0666 & ~CurrentUmask();
    }

    file->temporary = DirectoryOf(file->target) + "/.tessary-save-XXXXXX";
    int fd = mkostemp(file->temporary.data(), O_CLOEXEC); // exclusive, mode 0600
    if (fd < 0) {
        delete file;
        return nullptr;
    }
    file->stream = fdopen(fd, "wb");
    if (!file->stream) {
        close(fd);
        unlink(file->temporary.c_str());
        delete file;
        return nullptr;
    }
    file->replacing = true;
    return Opened(file, HOST_FILE_WRITE);
}

HostFile *HostFopen(const char *name, int mode) {
    if (!name || !*name) {
        errno = ENOENT;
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

// Answers whether everything written reached the target.
bool FinishWriting(HostFile *file) {
    bool complete = !file->failed;
    if (std::fflush(file->stream) != 0 || std::ferror(file->stream)) complete = false;
    if (complete && file->replacing) {
        int fd = fileno(file->stream);
        fchmod(fd, file->finalMode); // a file system without modes keeps its own
        if (fsync(fd) != 0 && errno != EINVAL) complete = false;
    }
    if (std::fclose(file->stream) != 0) complete = false;
    if (file->replacing) {
        if (complete && std::rename(file->temporary.c_str(), file->target.c_str()) != 0) complete = false;
        if (!complete) unlink(file->temporary.c_str());
    }
    return complete;
}

int HostFclose(HostFile *file) {
    if (!file) return 0;
    bool done = file->writing ? FinishWriting(file) : std::fclose(file->stream) == 0;
    OpenFiles().erase(file);
    --counters().openFiles;
    delete file;
    return done ? 1 : 0;
}

long HostFseek(HostFile *file, long position, int mode) {
    if (!file) return -1;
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
    long before = std::ftell(file->stream);
    if (before < 0 || std::fseek(file->stream, position, whence) != 0) return -1;
    return before;
}

long HostFread(HostFile *file, void *buffer, long bytes) {
    if (!file || file->writing || !buffer || bytes <= 0) return 0;
    return static_cast<long>(std::fread(buffer, 1, static_cast<size_t>(bytes), file->stream));
}

long HostFwrite(HostFile *file, const void *buffer, long bytes) {
    if (!file || !file->writing || !buffer || bytes <= 0 || file->failed) return 0;
    long take = bytes;
    if (file->limit >= 0 && take > file->limit - file->written)
        take = file->limit > file->written ? file->limit - file->written : 0;
    size_t done = take > 0 ? std::fwrite(buffer, 1, static_cast<size_t>(take), file->stream) : 0;
    file->written += static_cast<long>(done);
    if (static_cast<long>(done) < bytes) file->failed = true;
    return static_cast<long>(done);
}

int HostFeof(HostFile *file) { return file && !file->writing && std::feof(file->stream) ? 1 : 0; }

// The host's private directory for temporary files, made at first use.
std::string &TempDirectory() {
    static auto *directory = new std::string;
    return *directory;
}

bool EnsureTempDirectory() {
    std::string &directory = TempDirectory();
    if (!directory.empty() && access(directory.c_str(), W_OK | X_OK) == 0) return true;
    const char *base = std::getenv("TMPDIR");
    if (!base || base[0] != '/') base = P_tmpdir;
    std::string pattern = std::string(base) + "/tessary-XXXXXX";
    if (!mkdtemp(pattern.data())) // mode 0700
        return false;
    directory = pattern;
    return true;
}

int HostTempName(char name[1024]) {
    name[0] = '\0';
    if (!EnsureTempDirectory()) return 0;
    std::string pattern = TempDirectory() + "/temp-XXXXXX";
    if (pattern.size() >= 1024) return 0;
    // The name is taken by creating the file, so nobody else can have it.
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return 0;
    close(fd);
    std::memcpy(name, pattern.c_str(), pattern.size() + 1);
    return 1;
}

int HostDeleteFile(const char *name) { return name && unlink(name) == 0 ? 1 : 0; }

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
}

void CloseLeftoverFiles() {
    while (!OpenFiles().empty()) {
        HostFile *file = *OpenFiles().begin();
        file->failed = true; // an unfinished write never replaces its target
        HostFclose(file);
    }
}

void RemoveTempDirectory() {
    std::string &directory = TempDirectory();
    if (directory.empty()) return;
    if (DIR *listing = opendir(directory.c_str())) {
        std::vector<std::string> names;
        while (dirent *entry = readdir(listing)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        }
        int fd = dirfd(listing);
        for (const std::string &entry : names) {
            if (unlinkat(fd, entry.c_str(), 0) != 0 && errno == EISDIR) unlinkat(fd, entry.c_str(), AT_REMOVEDIR);
        }
        closedir(listing);
    }
    rmdir(directory.c_str());
    directory.clear();
}

} // namespace tessary
