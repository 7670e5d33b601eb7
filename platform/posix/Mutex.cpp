// Linux backend: the named mutex.
// Provides (Kernel.h): CreateMutexA, ReleaseMutex; WaitForSingleObject and
// CloseHandle for mutexes.
//
// An flock on "<name>.lock" in the user's runtime folder ($XDG_RUNTIME_DIR
// when it is a folder of the user's with mode 0700, else /tmp/tarnis-<uid>,
// else ~/.cache/tarnis-locks, each checked the same way). The environment
// variable TARNIS_LOCK_DIR names another folder (created when missing, and
// checked the same way); tests use it. Each handle is an owner of its own: two
// handles of one process exclude each other like two processes do.
//
// The kernel drops an flock when its holder ends, however it ends, so the lock
// alone cannot tell a released mutex from an abandoned one. The file's record
// does: "held <pid>" while owned, "released" once given back. Whoever takes the
// lock and finds "held" knows that the last owner ended without releasing it.
//
// As on Windows, the mutex itself lives only while some handle to it is open:
// every handle holds a shared flock on "<name>.handles". A handle is opened
// under an exclusive flock on "<name>.open", so openings never overlap: the
// one that finds no other handle open (it can lock "<name>.handles"
// exclusively) knows that the old mutex ended with its last handle and starts
// a new one, released, whatever the record says. An owner that ended holding
// the mutex therefore leaves it abandoned only when another handle kept it
// alive meanwhile; a launcher that ended normally, owning it, does not stop
// the next one, and two launchers started together after a crash see one new
// mutex, which exactly one of them owns.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Kernel.h"
#include "platform/posix/KernelObject.h"

namespace tarnis {

namespace {

constexpr char kReleased[] = "released\n";

class TMutexObject : public TKernelObject {
public:
    TMutexObject(int fd, int handlesFd) : fd_(fd), handlesFd_(handlesFd) {}
    ~TMutexObject() override
    {
        if (fd_ >= 0) close(fd_);
        if (handlesFd_ >= 0) close(handlesFd_);
    }

    DWORD Wait(DWORD milliseconds);
    bool Release();
    bool Close() override
    {
        // An owned mutex closed without release is what an ended owner leaves:
        // its record stays "held", so the next owner learns it was abandoned.
        if (owned_ > 0) flock(fd_, LOCK_UN);
        owned_ = 0;
        const bool closed = close(fd_) == 0;
        fd_ = -1;
        if (handlesFd_ >= 0) close(handlesFd_);
        handlesFd_ = -1;
        return closed;
    }

private:
    bool TryLock(DWORD milliseconds, bool& failed);
    bool WriteRecord(const std::string& record);

    int fd_;
    int handlesFd_;  // holds a shared lock while this handle is open
    unsigned owned_ = 0;  // the owner may take its mutex again, as on Windows
};

bool TMutexObject::TryLock(DWORD milliseconds, bool& failed)
{
    failed = false;
    if (milliseconds == INFINITE) {
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                failed = true;
                return false;
            }
        }
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            failed = true;
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // flock has no timed form: look again in short steps until the deadline.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                                  std::chrono::milliseconds(5)));
    }
}

// The record of the lock file `fd`: "held <pid>", "released", or nothing yet.
std::string ReadRecordOf(int fd)
{
    char buffer[64];
    ssize_t n;
    do {
        n = pread(fd, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

bool RecordSaysHeld(int fd) { return ReadRecordOf(fd).rfind("held", 0) == 0; }

bool TMutexObject::WriteRecord(const std::string& record)
{
    ssize_t n;
    do {
        n = pwrite(fd_, record.data(), record.size(), 0);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(record.size()) && ftruncate(fd_, static_cast<off_t>(record.size())) == 0;
}

DWORD TMutexObject::Wait(DWORD milliseconds)
{
    if (owned_ > 0) {
        ++owned_;
        return WAIT_OBJECT_0;
    }
    bool failed = false;
    if (!TryLock(milliseconds, failed)) return failed ? WAIT_FAILED : WAIT_TIMEOUT;

    if (RecordSaysHeld(fd_)) {
        // Its owner ended holding it. The record is mended at once so that the
        // abandonment is reported once only, whatever this caller does next.
        WriteRecord(kReleased);
        owned_ = 1;
        return WAIT_ABANDONED;
    }
    if (!WriteRecord("held " + std::to_string(getpid()) + "\n")) {
        // Unrecorded ownership could not be told from a release later on.
        flock(fd_, LOCK_UN);
        return WAIT_FAILED;
    }
    owned_ = 1;
    return WAIT_OBJECT_0;
}

bool TMutexObject::Release()
{
    if (owned_ == 0) return false;
    if (--owned_ > 0) return true;
    WriteRecord(kReleased);
    return flock(fd_, LOCK_UN) == 0;
}

// A folder fit for lock files: a real folder (not a link), owned by us and
// closed to everybody else.
bool IsPrivateFolder(int dirFd)
{
    struct stat st;
    return fstat(dirFd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0777) == 0700;
}

// Opens `path` as a private folder, creating it first when `create` is set.
int OpenPrivateFolder(const std::string& path, bool create)
{
    if (path.empty() || path[0] != '/') return -1;
    bool created = false;
    if (create) created = mkdir(path.c_str(), 0700) == 0;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    // A folder we have just made may have lost bits to the umask.
    if (created) {
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_uid == geteuid()) fchmod(fd, 0700);
    }
    if (!IsPrivateFolder(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

int OpenLockFolder()
{
    // Tests name their own folder; it must pass the same checks.
    if (const char* folder = std::getenv("TARNIS_LOCK_DIR"); folder && *folder)
        return OpenPrivateFolder(folder, true);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const int fd = OpenPrivateFolder(runtime, false);
        if (fd >= 0) return fd;
    }
    const int fd = OpenPrivateFolder("/tmp/tarnis-" + std::to_string(geteuid()), true);
    if (fd >= 0) return fd;
    // Someone else took the name in /tmp: the user's own cache folder is left,
    // in the home folder of the user's password entry when HOME says none.
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable && variable[0] == '/') {
        home = variable;
    } else {
        struct passwd entry;
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
            found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    if (home.empty()) return -1;
    const std::string cache = home + "/.cache";
    mkdir(cache.c_str(), 0700);
    return OpenPrivateFolder(cache + "/tarnis-locks", true);
}

bool LockRetrying(int fd, int operation)
{
    while (flock(fd, operation) != 0)
        if (errno != EINTR) return false;
    return true;
}

// A lock file in the lock folder: a regular file of ours, never a link, soft
// or hard (a second name of another file would have that file overwritten).
int OpenLockFile(int dirFd, const std::string& fileName)
{
    const int fd = openat(dirFd, fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

HANDLE CreateMutexA(const std::string& name)
{
    if (name.empty()) return nullptr;
    // Windows names may hold "\" (namespaces); no name may leave the folder here.
    std::string base = name;
    for (char& c : base)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    const std::string fileName = base + ".lock";

    const int dirFd = OpenLockFolder();
    if (dirFd < 0) return nullptr;
    const int openFd = OpenLockFile(dirFd, base + ".open");
    const int fd = openFd >= 0 ? OpenLockFile(dirFd, fileName) : -1;
    const int handlesFd = fd >= 0 ? OpenLockFile(dirFd, base + ".handles") : -1;
    close(dirFd);
    if (openFd < 0 || fd < 0 || handlesFd < 0) {
        if (openFd >= 0) close(openFd);
        if (fd >= 0) close(fd);
        return nullptr;
    }
    // Openings take turns; each holds the turn for a few system calls.
    bool joined = LockRetrying(openFd, LOCK_EX);
    if (joined) {
        if (flock(handlesFd, LOCK_EX | LOCK_NB) == 0 && RecordSaysHeld(fd)) {
            // No other handle is open anywhere: the mutex is new. Whoever owned
            // the old one has ended (its handle would hold the shared lock).
            constexpr size_t length = sizeof kReleased - 1;
            joined = pwrite(fd, kReleased, length, 0) == static_cast<ssize_t>(length) && ftruncate(fd, length) == 0;
        }
        // Shared by every open handle: no one else converts while this turn is held.
        joined = LockRetrying(handlesFd, LOCK_SH) && joined;
    }
    close(openFd);  // the turn ends
    if (!joined) {
        close(fd);
        close(handlesFd);
        return nullptr;
    }
    return RegisterKernelObject(new TMutexObject(fd, handlesFd));
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    if (auto* mutex = KernelObjectAs<TMutexObject>(handle)) return mutex->Wait(milliseconds);
    // A process handle is signalled when the process has ended.
    if (FindKernelObject(handle)) return MsgWaitForMultipleObjects(1, &handle, false, milliseconds, 0);
    return WAIT_FAILED;
}

bool ReleaseMutex(HANDLE handle)
{
    auto* mutex = KernelObjectAs<TMutexObject>(handle);
    return mutex && mutex->Release();
}

}  // namespace tarnis
