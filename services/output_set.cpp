#include "services/output_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>
#include <unordered_set>

#include "reader/messages.h"
#include "services/text_file.h"

OutputSet runOutputs;

namespace {

// A list that a signal handler can walk at any moment: a node is complete before one
// store links it in, and the list is unlinked in one exchange before its nodes are freed.
// Only the thread that changes the list frees nodes, while the handler leaves it alone.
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

void removeFilesAndDie(int sig) {
    stagedRemovals.removeAll();
    workingRemovals.removeAll();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// While the lists change or the files are renamed, the handler only notes a cleanup
// signal, which takes effect once they are whole again: far cheaper than changing the
// signal mask twice for each file, which a run does for every page.
std::atomic<bool> listsChanging{false};
std::atomic<int> deferredSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void onCleanupSignal(int sig) {
    if (listsChanging.load()) {
        deferredSignal.store(sig);
        return;
    }
    removeFilesAndDie(sig);
}

class ListsChanging {
public:
    ListsChanging() : outermost_(!listsChanging.exchange(true)) {}
    ~ListsChanging() {
        if (!outermost_) return;
        listsChanging.store(false);
        if (const int sig = deferredSignal.exchange(0)) removeFilesAndDie(sig);
    }
    ListsChanging(const ListsChanging&) = delete;
    ListsChanging& operator=(const ListsChanging&) = delete;

private:
    bool outermost_;
};

// A file name can hold at most 255 bytes; the temporary name keeps as much of the
// target's name as fits beside its own marks, so that a stray one still says whose it was.
constexpr std::size_t keptNameBytes = 200;

// The folder part of a path as directoryPart forms it, "." for none, without a copy.
std::string_view folderPart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return std::string_view(path).substr(0, slash == 0 ? 1 : slash);
}

std::string temporaryName(const std::string& target, std::uint64_t tag) {
    const auto slash = target.find_last_of('/');
    const bool inFolder = slash != std::string::npos;
    const std::string_view folder = inFolder ? folderPart(target) : std::string_view();
    const std::string_view name =
        std::string_view(target).substr(inFolder ? slash + 1 : 0).substr(0, keptNameBytes);
    char suffix[32];
    const int suffixBytes = std::snprintf(suffix, sizeof suffix, ".quillon-%012llx",
                                          static_cast<unsigned long long>(tag & 0xffffffffffffULL));
    std::string path;
    path.reserve(folder.size() + name.size() + 2 + static_cast<std::size_t>(suffixBytes));
    if (!folder.empty()) {
        path = folder;
        if (path.back() != '/') path += '/';
    }
    path += '.';
    path += name;
    path.append(suffix, static_cast<std::size_t>(suffixBytes));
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

namespace {

const char* nameIn(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

} // namespace

std::size_t OutputSet::folderOf(const std::string& target) {
    const std::string_view part = folderPart(target);
    // The pages of a run all lie in one folder.
    if (!folders_.empty() && folders_.back().path == part) return folders_.size() - 1;
    std::string path(part);
    auto [found, added] = byFolder_.try_emplace(path, folders_.size());
    if (added) {
        // O_PATH: a folder that may be searched but not listed still takes new files.
        const int descriptor = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        folders_.push_back({std::move(path), descriptor});
    }
    return found->second;
}

OutputSet::~OutputSet() {
    for (const Folder& folder : folders_)
        if (folder.descriptor >= 0) ::close(folder.descriptor);
}

int OutputSet::stageDescriptor(const std::string& target) {
    const std::size_t folder = folderOf(target);
    const int directory = folders_[folder].descriptor;
    constexpr int attempts = 100;
    for (int i = 0; directory >= 0 && i < attempts; ++i) {
        std::string temporary = temporaryName(target, nextTag());
        int fd;
        int openError;
        {
            ListsChanging changing;
            fd = ::openat(directory, nameIn(temporary),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            openError = errno;
            if (fd >= 0) stagedRemovals.push(temporary, false);
        }
        if (fd < 0) {
            if (openError == EEXIST) continue;
            break;
        }
        existingKnown_ = false;
        auto [found, added] = byTarget_.try_emplace(target, files_.size());
        if (added) {
            files_.push_back({target, std::move(temporary), folder});
        } else {
            ::unlinkat(directory, nameIn(files_[found->second].temporary), 0);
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

namespace {

// Every name in a folder, read in one pass: far cheaper than asking after each of
// thousands of pages that do not exist yet. Nothing when the folder cannot be listed.
std::optional<std::unordered_set<std::string>> namesIn(int folder) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return std::nullopt;
    }
    std::unordered_set<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) names.emplace(entry->d_name);
    const bool complete = errno == 0;
    ::closedir(listing);
    if (!complete) return std::nullopt;
    return names;
}

// Puts the staged file in the target's place, so that the target's name always names
// the old file or the new one. Renaming over a file makes ext4 write the new file's
// blocks out at once (its guard for programs that replace files without syncing them),
// which costs more than the rest of a page; exchanging the two and removing the old one
// is as atomic and does not.
bool putInPlace(int folder, const char* temporary, const char* target, bool targetExists) {
    if (targetExists && ::renameat2(folder, temporary, folder, target, RENAME_EXCHANGE) == 0) {
        if (::unlinkat(folder, temporary, 0) == 0) return true;
        // What came out of the target's place cannot be removed (a folder made there
        // since it was looked at): it goes back.
        ::renameat2(folder, temporary, folder, target, RENAME_EXCHANGE);
        return false;
    }
    return ::renameat(folder, temporary, folder, target) == 0;
}

} // namespace

const std::vector<bool>& OutputSet::existingTargets() {
    if (existingKnown_) return existing_;
    // A run into a new folder stages thousands of pages, none of which exists yet: one
    // listing of the folder answers for all of them. A few targets are asked after one by one.
    constexpr std::size_t listedFrom = 64;
    std::vector<std::size_t> stagedIn(folders_.size());
    for (const StagedFile& f : files_) ++stagedIn[f.folder];
    std::vector<std::optional<std::unordered_set<std::string>>> listed(folders_.size());
    for (std::size_t i = 0; i < folders_.size(); ++i)
        if (stagedIn[i] >= listedFrom) listed[i] = namesIn(folders_[i].descriptor);
    existing_.assign(files_.size(), false);
    for (std::size_t k = 0; k < files_.size(); ++k) {
        const StagedFile& f = files_[k];
        const char* name = nameIn(f.target);
        if (listed[f.folder]) {
            existing_[k] = listed[f.folder]->contains(name);
            continue;
        }
        struct stat st;
        existing_[k] = ::fstatat(folders_[f.folder].descriptor, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    existingKnown_ = true;
    return existing_;
}

bool OutputSet::commit() {
    if (failed_) {
        rollback();
        return false;
    }
    // Only a target that exists can be a folder in the way of its rename (which would stop
    // the commit after others had been made) or have permissions to keep: pages made
    // readable for a web server stay readable.
    std::vector<bool> exists = existingTargets();
    for (std::size_t k = 0; k < files_.size(); ++k) {
        if (!exists[k]) continue;
        const StagedFile& f = files_[k];
        const int folder = folders_[f.folder].descriptor;
        struct stat st;
        if (::fstatat(folder, nameIn(f.target), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            exists[k] = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            reportError("Cannot write file " + f.target + ".");
            rollback();
            return false;
        }
        const mode_t permissions = st.st_mode & 07777;
        if (S_ISREG(st.st_mode) && permissions != newFilePermissions())
            ::fchmodat(folder, nameIn(f.temporary), permissions, 0);
    }
    bool ok = true;
    {
        ListsChanging changing;
        for (std::size_t k = 0; k < files_.size(); ++k) {
            const StagedFile& f = files_[k];
            const int folder = folders_[f.folder].descriptor;
            if (ok && putInPlace(folder, nameIn(f.temporary), nameIn(f.target), exists[k])) continue;
            if (ok) reportError("Cannot write file " + f.target + ".");
            ok = false;
            ::unlinkat(folder, nameIn(f.temporary), 0);
        }
        clear();
    }
    return ok;
}

void OutputSet::rollback() {
    // Removed before they are forgotten: a signal in between finds them still listed.
    for (const StagedFile& f : files_) ::unlinkat(folders_[f.folder].descriptor, nameIn(f.temporary), 0);
    ListsChanging changing;
    clear();
}

void OutputSet::clear() {
    files_.clear();
    byTarget_.clear();
    for (const Folder& folder : folders_)
        if (folder.descriptor >= 0) ::close(folder.descriptor);
    folders_.clear();
    byFolder_.clear();
    existingKnown_ = false;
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
    ListsChanging changing;
    workingRemovals.push(path, isFolder);
}

void forgetRemovalsOnSignal() {
    workingRemovalPaths.clear();
    ListsChanging changing;
    workingRemovals.clear();
}

void installSignalCleanup() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = onCleanupSignal;
    action.sa_mask = cleanupSignalSet();
    action.sa_flags = SA_RESTART;
    for (int sig : cleanupSignals) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}
