// Refusing a run whose outputs would replace a file that it reads, or one another.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/conversion.h"
#include "reader/source.h"
#include "reader/traversal.h"
#include "services/bibliography.h"
#include "services/text_file.h"

namespace {

struct NamedFile {
    std::string_view role; // "the output file", "the input file" ...
    std::string name;      // as the user gave it or the run formed it
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    // With links and "." or ".." resolved as far as the path exists, for files that do not
    // exist yet.
    std::string resolved;
};

NamedFile identify(std::string_view role, const std::string& name, bool resolve = true) {
    NamedFile file;
    file.role = role;
    file.name = name;
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0) {
        file.exists = true;
        file.device = info.st_dev;
        file.inode = info.st_ino;
    }
    if (!resolve) return file;
    std::error_code ec;
    file.resolved = std::filesystem::weakly_canonical(name, ec).string();
    if (ec) file.resolved = std::filesystem::absolute(name, ec).lexically_normal().string();
    return file;
}

// Hard links and symbolic links make two names one file.
bool sameFile(const NamedFile& a, const NamedFile& b) {
    if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
    return a.resolved == b.resolved;
}

// The databases that the document's \bibliography commands will read, found the way the
// walk finds them.
std::vector<std::string> bibliographyDatabases(const DocChunk* root) {
    std::vector<std::string> found;
    std::vector<const DocChunk*> pending{root};
    while (!pending.empty()) {
        const DocChunk* at = pending.back();
        pending.pop_back();
        if (!at) continue;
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
bool isPageName(const std::string& name, const std::string& base) {
    if (!name.starts_with(base) || !name.ends_with(".html")) return false;
    std::string_view middle(name);
    middle = middle.substr(base.size(), middle.size() - base.size() - 5);
    if (middle == "_contents") return true;
    if (middle.empty() || middle.front() == '0') return false;
    for (char c : middle)
        if (c < '0' || c > '9') return false;
    return true;
}

// Pages of earlier runs, any of which the run may write again; a new page cannot be a
// file that the run read, which exists.
std::vector<NamedFile> existingPages() {
    std::vector<NamedFile> pages;
    std::string directory = directoryPart(run.outputBaseName);
    std::string base = namePart(run.outputBaseName);
    std::error_code ec;
    for (std::filesystem::directory_iterator entry(directory.empty() ? "." : directory, ec), end;
         !ec && entry != end; entry.increment(ec)) {
        std::string name = entry->path().filename().string();
        if (isPageName(name, base)) pages.push_back(identify("the page", entry->path().string(), false));
    }
    return pages;
}

void refuse(const NamedFile& written, const NamedFile& other) {
    reportError("Cannot write " + std::string(written.role) + " " + written.name +
                ": it is the same file as " + std::string(other.role) + " " + other.name + ".");
}

std::string_view readRole(FileRead::Kind kind) {
    switch (kind) {
    case FileRead::Kind::Input: return "the input file";
    case FileRead::Kind::Included: return "the included file";
    case FileRead::Kind::VerbatimInput: return "the verbatim input file";
    case FileRead::Kind::Initialisation: return "the initialisation file";
    }
    return "the input file";
}

} // namespace

bool checkRunFiles() {
    const bool html = options.conversionMode == ConversionMode::Html;
    std::vector<NamedFile> written{
        identify("the output file", *options.outputFileName),
        identify("the reference file", run.referenceFileName),
        identify("the contents file", run.contentsFileName),
        identify("the contents list", run.tempContentsFileName),
    };
    if (html) written.push_back(identify("the contents page", run.outputBaseName + "_contents.html"));

    std::vector<NamedFile> read;
    for (const FileRead& file : reader.filesRead) read.push_back(identify(readRole(file.kind), file.path));
    std::vector<std::string> databases = bibliographyDatabases(reader.root.get());
    for (const std::string& name : databases) read.push_back(identify("the database", name));
    if (!databases.empty()) written.push_back(identify("the bibliography file", reader.bibFileName));

    for (const NamedFile& w : written)
        for (const NamedFile& r : read)
            if (sameFile(w, r)) {
                refuse(w, r);
                return false;
            }
    if (html)
        for (const NamedFile& page : existingPages())
            for (const NamedFile& r : read)
                if (page.exists && r.exists && sameFile(page, r)) {
                    refuse(page, r);
                    return false;
                }
    for (std::size_t i = 0; i < written.size(); ++i)
        for (std::size_t j = i + 1; j < written.size(); ++j)
            if (sameFile(written[i], written[j])) {
                refuse(written[i], written[j]);
                return false;
            }
    return true;
}
