#include "services/output_set.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <unordered_set>

#include "reader/messages.h"
#include "services/text_file.h"

OutputSet runOutputs;

namespace {

// A list that a signal handler can walk at any moment: a node is complete before one
// store links it in, and the list is unlinked in one exchange before its nodes are freed.
// Only the thread that changes the list frees nodes, with the signals blocked.
struct RemovalNode {
    RemovalNode* next;
    bool folder;
    char* path;
};

class RemovalList {
public:
    void push(const std::string& path, bool folder) {
        auto* node = new RemovalNode{head_.load(std::memory_order_relaxed), folder,
                                     new char[path.size() + 1]};
        std::memcpy(node->path, path.c_str(), path.size() + 1);
        head_.store(node, std::memory_order_release);
    }

    void clear() {
        RemovalNode* node = head_.exchange(nullptr);
        while (node) {
            RemovalNode* next = node->next;
            delete[] node->path;
            delete node;
            node = next;
        }
    }

    // Only unlink and rmdir: this runs inside the signal handler.
    void removeAll() const {
        for (RemovalNode* node = head_.load(std::memory_order_acquire); node; node = node->next) {
            if (node->folder)
                ::rmdir(node->path);
            else
                ::unlink(node->path);
        }
    }

private:
    std::atomic<RemovalNode*> head_{nullptr};
};

RemovalList stagedRemovals;
RemovalList workingRemovals;
std::unordered_set<std::string> workingRemovalPaths;

constexpr int cleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t cleanupSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanupSignals) sigaddset(&set, sig);
    return set;
}

// Holds the cleanup signals back while the lists change or the files are renamed; one
// that arrives meanwhile is delivered when the object dies.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set = cleanupSignalSet();
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

extern "C" void removeFilesAndDie(int sig) {
    stagedRemovals.removeAll();
    workingRemovals.removeAll();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// A file name can hold at most 255 bytes; the temporary name keeps as much of the
// target's name as fits beside its own marks, so that a stray one still says whose it was.
constexpr std::size_t keptNameBytes = 200;

std::string temporaryName(const std::string& target, std::uint64_t tag) {
    std::string folder = directoryPart(target);
    std::string name = namePart(target).substr(0, keptNameBytes);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".quillon-%012llx",
                  static_cast<unsigned long long>(tag & 0xffffffffffffULL));
    std::string path;
    if (!folder.empty()) {
        path = folder;
        if (path.back() != '/') path += '/';
    }
    path += '.';
    path += name;
    path += suffix;
    return path;
}

// What a new file gets: 0666 less the umask, which can be read only by setting it.
mode_t newFilePermissions() {
    static const mode_t permissions = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return 0666 & ~mask;
    }();
    return permissions;
}

std::uint64_t nextTag() {
    static std::mt19937_64 engine{std::random_device{}() ^
                                  (static_cast<std::uint64_t>(::getpid()) << 32)};
    return engine();
}

} // namespace

int OutputSet::stageDescriptor(const std::string& target) {
    constexpr int attempts = 100;
    for (int i = 0; i < attempts; ++i) {
        std::string temporary = temporaryName(target, nextTag());
        int fd;
        int openError;
        {
            SignalsHeld held;
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0666);
            openError = errno;
            if (fd >= 0) stagedRemovals.push(temporary, false);
        }
        if (fd < 0) {
            if (openError == EEXIST) continue;
            break;
        }
        auto [found, added] = byTarget_.try_emplace(target, files_.size());
        if (added) {
            files_.push_back({target, std::move(temporary)});
        } else {
            ::unlink(files_[found->second].temporary.c_str());
            files_[found->second].temporary = std::move(temporary);
        }
        return fd;
    }
    fail();
    return -1;
}

std::FILE* OutputSet::stage(const std::string& target) {
    int fd = stageDescriptor(target);
    if (fd < 0) return nullptr;
    std::FILE* file = openWrittenDescriptor(fd);
    if (!file) fail();
    return file;
}

bool OutputSet::commit() {
    if (failed_) {
        rollback();
        return false;
    }
    // A folder in a target's place would stop its rename after others had been made. A
    // file that is replaced keeps the permissions it was given: pages made readable for a
    // web server stay readable.
    for (const StagedFile& f : files_) {
        struct stat st;
        if (::lstat(f.target.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            reportError("Cannot write file " + f.target + ".");
            rollback();
            return false;
        }
        const mode_t permissions = st.st_mode & 07777;
        if (S_ISREG(st.st_mode) && permissions != newFilePermissions())
            ::chmod(f.temporary.c_str(), permissions);
    }
    bool ok = true;
    {
        SignalsHeld held;
        for (const StagedFile& f : files_) {
            if (ok && std::rename(f.temporary.c_str(), f.target.c_str()) == 0) continue;
            if (ok) reportError("Cannot write file " + f.target + ".");
            ok = false;
            ::unlink(f.temporary.c_str());
        }
        clear();
    }
    return ok;
}

void OutputSet::rollback() {
    // Removed before they are forgotten: a signal in between finds them still listed.
    for (const StagedFile& f : files_) ::unlink(f.temporary.c_str());
    SignalsHeld held;
    clear();
}

void OutputSet::clear() {
    files_.clear();
    byTarget_.clear();
    stagedRemovals.clear();
    failed_ = false;
}

bool closeStaged(std::FILE*& file, const std::string& target) {
    if (closeWrittenFile(file, target)) return true;
    runOutputs.fail();
    return false;
}

void removeOnSignal(const std::string& path, bool isFolder) {
    if (!workingRemovalPaths.insert(path).second) return;
    SignalsHeld held;
    workingRemovals.push(path, isFolder);
}

void forgetRemovalsOnSignal() {
    workingRemovalPaths.clear();
    SignalsHeld held;
    workingRemovals.clear();
}

void installSignalCleanup() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = removeFilesAndDie;
    action.sa_mask = cleanupSignalSet();
    action.sa_flags = SA_RESTART;
    for (int sig : cleanupSignals) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}
