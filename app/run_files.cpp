// Refusing a run whose outputs would replace a file that it reads, or one another.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/conversion.h"
#include "reader/source.h"
#include "reader/traversal.h"
#include "services/bibliography.h"
#include "services/output_set.h"
#include "services/text_file.h"

namespace {

// The names are the run's own strings, which outlive every check.
struct NamedFile {
    std::string_view role; // "the output file", "the input file" ...
    std::string_view name; // as the user gave it or the run formed it
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    // For a file that does not exist yet: the path with links and "." or ".." resolved as
    // far as it exists. Files that exist are told apart by inode alone.
    std::string resolved;
};

// The run's files lie in a few folders; each folder is resolved once per check, not once
// per file with a call for every component of its path. Names are taken apart as strings:
// the path objects would cost more allocations than the calls they save.
class PathResolver {
public:
    // As std::filesystem::weakly_canonical, for a name whose stat failed with `error`.
    std::string resolve(const std::string& name, int error) {
        const auto slash = name.rfind('/');
        const std::string_view leaf =
            slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1);
        if ((error != ENOENT && error != ENOTDIR) || leaf.empty() || leaf == "." || leaf == "..")
            return fullyResolved(name);
        // A name in the working folder that does not exist is compared as given: a single
        // plain name is already in normal form.
        if (slash == std::string::npos) return name;
        std::string parent = name.substr(0, name.find_last_not_of('/', slash) + 1);
        if (parent.empty()) parent = "/";
        auto [at, added] = folders_.try_emplace(std::move(parent));
        if (added) at->second = canonicalFolder(at->first);
        if (!at->second.usable) return fullyResolved(name);
        std::string resolved = at->second.canonical;
        if (resolved.back() != '/') resolved += '/';
        resolved += leaf;
        return resolved;
    }

private:
    struct Folder {
        std::string canonical;
        bool usable = false;
    };
    static Folder canonicalFolder(const std::string& folder) {
        Folder found;
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0) return found;
        char real[PATH_MAX];
        if (::realpath(folder.c_str(), real)) {
            found.canonical = real;
            found.usable = true;
            return found;
        }
        // realpath gives up on very long paths, which the library still resolves.
        std::error_code ec;
        found.canonical = std::filesystem::canonical(folder, ec).string();
        found.usable = !ec;
        return found;
    }
    static std::string fullyResolved(const std::string& name) {
        std::filesystem::path path(name);
        std::error_code ec;
        std::string resolved = std::filesystem::weakly_canonical(path, ec).string();
        if (ec) resolved = std::filesystem::absolute(path, ec).lexically_normal().string();
        return resolved;
    }
    std::unordered_map<std::string, Folder> folders_;
};

NamedFile identify(std::string_view role, const std::string& name, PathResolver* resolver = nullptr) {
    NamedFile file;
    file.role = role;
    file.name = name;
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0) {
        file.exists = true;
        file.device = info.st_dev;
        file.inode = info.st_ino;
    } else if (resolver) {
        file.resolved = resolver->resolve(name, errno);
    }
    return file;
}

// The databases that the document's \bibliography commands will read, found the way the
// walk finds them.
std::vector<std::string> bibliographyDatabases(const DocChunk* root) {
    std::vector<std::string> found;
    std::vector<const DocChunk*> pending;
    if (root) {
        // The list holds a whole level's children at once; room for the top level from the
        // start spares growing it step by step on every run.
        pending.reserve(root->children().size() + 64);
        pending.push_back(root);
    }
    while (!pending.empty()) {
        const DocChunk* at = pending.back();
        pending.pop_back();
        if (at->kind == ChunkKind::Macro) {
            if (macroIgnored(at->name())) continue;
            if (at->name() == "bibliography" && !at->children().empty()) {
                traversal.argumentTextBuffer.clear();
                chunkText(*at->children().front());
                std::string path = findBibFile(traversal.argumentTextBuffer);
                if (!path.empty()) found.push_back(path);
            }
        }
        for (const DocChunk* child : at->children()) pending.push_back(child);
    }
    traversal.argumentTextBuffer.clear();
    return found;
}

// A page name that the HTML writer forms from the base: "%s%d.html" or "%s_contents.html".
bool isPageName(std::string_view name, std::string_view base) {
    if (!name.starts_with(base) || !name.ends_with(".html")) return false;
    std::string_view middle = name;
    middle = middle.substr(base.size(), middle.size() - base.size() - 5);
    if (middle == "_contents") return true;
    if (middle.empty() || middle.front() == '0') return false;
    for (char c : middle)
        if (c < '0' || c > '9') return false;
    return true;
}

// Pages of earlier runs, any of which the run may write again; a new page cannot be a
// file that the run read, which exists, so pages are told apart by inode alone.
std::vector<std::string> existingPages() {
    std::vector<std::string> pages;
    std::string directory = directoryPart(run.outputBaseName);
    if (directory.empty()) directory = ".";
    const std::string base = namePart(run.outputBaseName);
    DIR* listing = ::opendir(directory.c_str());
    if (!listing) return pages;
    if (directory.back() != '/') directory += '/';
    std::string path = directory;
    while (const dirent* entry = ::readdir(listing)) {
        if (!isPageName(entry->d_name, base)) continue;
        path.resize(directory.size());
        path += entry->d_name;
        pages.push_back(path);
    }
    ::closedir(listing);
    return pages;
}

void refuse(const NamedFile& written, const NamedFile& other) {
    reportRunFailure("Cannot write " + std::string(written.role) + " " + std::string(written.name) +
                ": it is the same file as " + std::string(other.role) + " " + std::string(other.name) + ".");
}

std::string_view readRole(FileRead::Kind kind) {
    switch (kind) {
    case FileRead::Kind::Input: return "the input file";
    case FileRead::Kind::Included: return "the included file";
    case FileRead::Kind::VerbatimInput: return "the verbatim input file";
    case FileRead::Kind::Initialisation: return "the initialisation file";
    case FileRead::Kind::Database: return "the database";
    case FileRead::Kind::Picture: return "the picture";
    }
    return "the input file";
}

// What makes two names one file: the device and inode (hard and symbolic links), or for
// names that do not exist, the resolved path.
bool sameFile(const NamedFile& a, const NamedFile& b) {
    if (a.exists != b.exists) return false;
    return a.exists ? a.device == b.device && a.inode == b.inode : a.resolved == b.resolved;
}

// The files a run read, found by sameFile through an index, as a run may read thousands.
class FilesRead {
public:
    void add(NamedFile file) {
        std::size_t at = files_.size();
        // The deque keeps each file, and so the resolved path that a key views, in place.
        const NamedFile& kept = files_.emplace_back(std::move(file));
        if (kept.exists) byInode_.emplace(inodeKey(kept), at);
        else byPath_.emplace(kept.resolved, at);
    }
    const NamedFile* find(const NamedFile& file) const {
        if (file.exists) {
            auto found = byInode_.find(inodeKey(file));
            return found == byInode_.end() ? nullptr : &files_[found->second];
        }
        auto found = byPath_.find(file.resolved);
        return found == byPath_.end() ? nullptr : &files_[found->second];
    }

private:
    static std::pair<dev_t, ino_t> inodeKey(const NamedFile& file) { return {file.device, file.inode}; }
    struct InodeHash {
        std::size_t operator()(const std::pair<dev_t, ino_t>& key) const noexcept {
            return std::hash<ino_t>{}(key.second) * 31 + std::hash<dev_t>{}(key.first);
        }
    };
    std::deque<NamedFile> files_;
    std::unordered_map<std::pair<dev_t, ino_t>, std::size_t, InodeHash> byInode_;
    std::unordered_map<std::string_view, std::size_t> byPath_;
};

// What a staged file replaces, as the user knows it.
std::string_view targetRole(const std::string& target) {
    if (options.outputFileName && target == *options.outputFileName) return "the output file";
    if (target == run.referenceFileName) return "the reference file";
    if (target == run.contentsFileName) return "the contents file";
    if (target == reader.bibFileName) return "the bibliography file";
    if (target == run.outputBaseName + "_contents.html") return "the contents page";
    return "the page";
}

} // namespace

bool checkStagedFiles() {
    // Only a file that exists can be lost to a rename, and existing files are told apart
    // by inode alone. A run into a fresh folder replaces nothing and needs no more calls.
    const std::vector<bool>& exists = runOutputs.existingTargets();
    if (std::find(exists.begin(), exists.end(), true) == exists.end()) return true;
    FilesRead read;
    for (const FileRead& file : reader.filesRead) {
        NamedFile named = identify(readRole(file.kind), file.path);
        if (named.exists) read.add(std::move(named));
    }
    FilesRead written;
    for (std::size_t k = 0; k < exists.size(); ++k) {
        if (!exists[k]) continue;
        const StagedFile& file = runOutputs.files()[k];
        NamedFile target = identify(targetRole(file.target), file.target);
        if (!target.exists) continue;
        const NamedFile* same = read.find(target);
        if (!same) same = written.find(target);
        if (same) {
            refuse(target, *same);
            return false;
        }
        written.add(std::move(target));
    }
    return true;
}

bool checkRunFiles() {
    const bool html = options.conversionMode == ConversionMode::Html;
    PathResolver resolver;
    std::vector<NamedFile> written;
    written.reserve(6);
    written.push_back(identify("the output file", *options.outputFileName, &resolver));
    written.push_back(identify("the reference file", run.referenceFileName, &resolver));
    written.push_back(identify("the contents file", run.contentsFileName, &resolver));
    written.push_back(identify("the contents list", run.tempContentsFileName, &resolver));
    const std::string contentsPage = html ? run.outputBaseName + "_contents.html" : std::string();
    if (html) written.push_back(identify("the contents page", contentsPage, &resolver));

    FilesRead read;
    for (const FileRead& file : reader.filesRead) read.add(identify(readRole(file.kind), file.path, &resolver));
    std::vector<std::string> databases = bibliographyDatabases(reader.root.get());
    for (const std::string& name : databases) read.add(identify("the database", name, &resolver));
    if (!databases.empty()) written.push_back(identify("the bibliography file", reader.bibFileName, &resolver));

    for (const NamedFile& file : written)
        if (const NamedFile* same = read.find(file)) {
            refuse(file, *same);
            return false;
        }
    if (html) {
        const std::vector<std::string> pages = existingPages();
        for (const std::string& path : pages) {
            const NamedFile page = identify("the page", path);
            if (const NamedFile* same = read.find(page)) {
                refuse(page, *same);
                return false;
            }
        }
    }
    // The few files named after the output, against one another.
    for (std::size_t k = 0; k < written.size(); ++k)
        for (std::size_t earlier = 0; earlier < k; ++earlier)
            if (sameFile(written[earlier], written[k])) {
                refuse(written[earlier], written[k]);
                return false;
            }
    return true;
}
