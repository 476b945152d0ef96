#include "reader/source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "reader/custom_macros.h"
#include "reader/messages.h"
#include "reader/parser.h"
#include "reader/progress.h"
#include "reader/text_scan.h"
#include "reader/traversal.h"

ReaderState reader;

namespace {

// Directives are not read inside a verbatim block, whose lines show as they are.
void trackVerbatimBlock(std::string_view line) {
    if (beginsVerbatimBlock(line))
        reader.inVerbatim = true;
    else if (endsVerbatimBlock(line))
        reader.inVerbatim = false;
}

constexpr std::string_view paragraphBreak = "\\par\n";
constexpr std::size_t workBufferSize = 20000;
// "Could not find file: " shows at most this much of the name.
constexpr std::size_t maxShownFileName = 100;

// The root of a new document, in the object of the last one.
void resetRootChunk() {
    if (!reader.root) reader.root = std::make_unique<DocChunk>(ChunkKind::Macro);
    *reader.root = DocChunk(ChunkKind::Macro);
    reader.root->setName("toplevel");
    reader.root->argCount = 1;
}

constexpr std::size_t inputBlockSize = 1 << 16;

// Makes at least wanted characters available after pos, unless the file ends first; false
// The share of the main file read so far; included files count as part of the line that
// includes them.
double mainFileShareRead() {
    if (reader.inputFileStack.empty()) return 0;
    const InputFile& main = reader.inputFileStack.front();
    if (main.size == 0) return 0;
    return static_cast<double>(main.bytesTaken) / static_cast<double>(main.size);
}

// when none at all are left. A file that grows past the limit ends there, refused.
bool ensureInput(InputFile& f, std::size_t wanted) {
    while (f.content().size() - f.pos < wanted && !f.ended) {
        if (f.pos > 0) {
            f.text.erase(0, f.pos);
            f.pos = 0;
        }
        // Off the stack: a frame this large costs a sanitizer build dearly on every line.
        static char block[inputBlockSize];
        std::size_t n = f.file ? std::fread(block, 1, sizeof block, f.file.get()) : 0;
        if (n > 0 && f.bytesTaken + n > reader.inputByteLimit) {
            refuseLargeInput(f.path);
            n = 0;
        }
        // A stop asked for while reading ends every open file at its next block.
        if (n > 0 && !progressGoesOn(ProgressPhase::Reading, mainFileShareRead())) n = 0;
        if (n == 0) {
            f.ended = true;
            f.lineEnds.finish(f.text);
            f.file.reset();
            break;
        }
        f.bytesTaken += n;
        if (!f.sizeKnown) reader.bytesRead += n;
        f.lineEnds.append({block, n}, f.text);
    }
    return f.pos < f.content().size();
}

enum class FileOpening { Opened, Failed, TooLarge };

const SourceText* findSourceText(std::string_view path) {
    for (const SourceText& source : reader.sourceTexts)
        if (source.path == path) return &source;
    return nullptr;
}

// A text handed in opens as a file of its size would.
FileOpening openSourceText(const std::string& path, InputFile& f, FileRead::Kind kind) {
    const SourceText* source = findSourceText(path);
    if (!source) return FileOpening::Failed;
    if (source->bytes.size() > reader.inputByteLimit) {
        refuseLargeInput(path);
        return FileOpening::TooLarge;
    }
    f.path = path;
    if (std::memchr(source->bytes.data(), '\r', source->bytes.size())) {
        f.text.reserve(source->bytes.size());
        f.lineEnds.append(source->bytes, f.text);
        f.lineEnds.finish(f.text);
    } else {
        f.handedIn = source->bytes;
        f.readHandedIn = true;
    }
    f.ended = true;
    f.sizeKnown = true;
    f.bytesTaken = source->bytes.size();
    reader.bytesRead += source->bytes.size();
    reader.filesRead.push_back({path, kind});
    return FileOpening::Opened;
}

// Opens a source file for block reading, once: a pipe gives its text only to the first
// reader. A directory does not count as opened.
FileOpening openInputFile(const std::string& path, InputFile& f, FileRead::Kind kind) {
    if (!reader.sourceTexts.empty()) return openSourceText(path, f, kind);
    f.file.reset(std::fopen(path.c_str(), "rb"));
    if (!f.file) return FileOpening::Failed;
    struct stat info {};
    if (::fstat(fileno(f.file.get()), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            f.file.reset();
            return FileOpening::Failed;
        }
        if (S_ISREG(info.st_mode)) {
            if (static_cast<std::uint64_t>(info.st_size) > reader.inputByteLimit) {
                f.file.reset();
                refuseLargeInput(path);
                return FileOpening::TooLarge;
            }
            f.sizeKnown = true;
            f.size = static_cast<std::uint64_t>(info.st_size);
            reader.bytesRead += static_cast<std::size_t>(info.st_size);
        }
    }
    f.path = path;
    reader.filesRead.push_back({path, kind});
    return FileOpening::Opened;
}

enum class LineEnd { Line, MainFileEnded, VerbatimInputEnded };

// Appends the characters of one line to buffer, crossing into the enclosing file where an
// included file ends in the middle of a line.
LineEnd readRawLine(std::string& buffer) {
    for (;;) {
        InputFile& f = reader.inputFileStack.back();
        if (!ensureInput(f, 1)) {
            // A run with a refused input fails: the unfinished line, which may be all of
            // an endless file, need not be parsed.
            if (reader.inputTooLarge) buffer.clear();
            bool verbatim = f.verbatimInput;
            reader.inputFileStack.pop_back();
            reader.fileChanged = true;
            reader.depth = static_cast<int>(reader.inputFileStack.size()) - 1;
            if (verbatim) {
                reader.inVerbatimInput = false;
                reader.inVerbatim = false;
                // The closing line must stand on a line of its own, or the verbatim block
                // would run on over the rest of the document.
                if (buffer.empty())
                    buffer += "\\end{verbatim}\n";
                else
                    reader.verbatimEndPending = true;
                return LineEnd::VerbatimInputEnded;
            }
            if (reader.inputFileStack.empty()) return LineEnd::MainFileEnded;
            continue;
        }
        if (buffer.empty()) {
            reader.currentLineNumber = f.lineNumber;
            if (reader.fileChanged) {
                reader.currentFileName = f.path;
                reader.fileChanged = false;
            }
        }
        const std::string_view text = f.content();
        const char* begin = text.data() + f.pos;
        std::size_t left = text.size() - f.pos;
        const char* lineFeed = static_cast<const char*>(std::memchr(begin, '\n', left));
        if (!lineFeed) {
            buffer.append(begin, left);
            f.pos = text.size();
            continue;
        }
        std::size_t length = static_cast<std::size_t>(lineFeed - begin);
        buffer.append(begin, length + 1);
        f.pos += length + 1;
        ++f.lineNumber;
        // A blank line after it turns the line feed into a paragraph break. Taking in more
        // input moves what was there.
        if (!reader.inVerbatim && ensureInput(f, 2) &&
            (f.content()[f.pos] == '\n' || f.content()[f.pos] == '\r')) {
            f.pos = std::min(f.content().size(), f.pos + (f.content()[f.pos] == '\r' ? 2 : 1));
            ++f.lineNumber;
            buffer.pop_back();
            buffer += paragraphBreak;
        }
        return LineEnd::Line;
    }
}

// A directive counts only as a whole word: "\includegraphics" is no "\include".
bool isDirective(std::string_view line, std::string_view keyword) {
    return startsWith(line, keyword) &&
           (line.size() == keyword.size() ||
            !std::isalpha(static_cast<unsigned char>(line[keyword.size()])));
}

// The name runs from the character after the opening brace to the line break, less one
// closing brace; returns where it ends in the line.
std::size_t directiveNameEnd(std::string_view line, std::size_t start) {
    std::size_t end = line.size();
    if (line.ends_with(paragraphBreak))
        end -= paragraphBreak.size();
    else if (line.ends_with('\n'))
        --end;
    if (end > start && line[end - 1] == '}') --end;
    return std::max(end, start);
}

void reportFileNotFound(std::string_view name) {
    reportErrorJoined({"Could not find file: ", name.substr(0, maxShownFileName)});
}

// A file opened again in the same document costs its size (at least one byte) against
// the budget of repeated reading; false, reported once, when that is spent.
bool chargeRepeatedFile(const std::string& path, std::size_t size) {
    if (reader.openedPaths.insert(path).second) return true;
    reader.repeatedBytes += size + 1;
    const std::size_t firstReads = reader.bytesRead - std::min(reader.bytesRead, reader.repeatedBytes);
    if (reader.repeatedBytes <= expansionBudget.minimum + expansionBudget.perSourceByte * firstReads)
        return true;
    if (!reader.repeatsReported) {
        reportError("Files included over and over make the document too long; further includes "
                    "of them are left out.");
        reader.repeatsReported = true;
    }
    return false;
}

// Finds and reads the file of a directive; the messages name what went wrong.
bool openDirectiveFile(std::string_view name, bool verbatim) {
    std::string path(name);
    path = findInputFile(path);
    // LaTeX adds the extension that documents leave out: \input{intro} reads intro.tex.
    if (path.empty()) {
        path = name;
        path += ".tex";
        path = findInputFile(path);
    }
    if (path.empty()) {
        reportFileNotFound(name);
        return false;
    }
    if (reader.inputFileStack.size() >= maxOpenInputFiles) {
        reportErrorJoined({"Too many nested include files: ", name.substr(0, maxShownFileName)});
        return false;
    }
    // Opened in its place on the stack, which it leaves again if it cannot be read.
    InputFile& file = reader.inputFileStack.emplace_back();
    const std::size_t bytesBefore = reader.bytesRead;
    switch (openInputFile(path, file,
                          verbatim ? FileRead::Kind::VerbatimInput : FileRead::Kind::Included)) {
    case FileOpening::Opened:
        if (!chargeRepeatedFile(path, reader.bytesRead - bytesBefore)) {
            reader.inputFileStack.pop_back();
            reader.bytesRead = bytesBefore;
            return false;
        }
        break;
    case FileOpening::Failed:
        reader.inputFileStack.pop_back();
        reportErrorJoined({verbatim ? "Could not open verbatiminput file. (" : "Could not open include file. (",
                           path, ")"});
        return false;
    case FileOpening::TooLarge:
        reader.inputFileStack.pop_back();
        return false;
    }
    file.verbatimInput = verbatim;
    reader.fileChanged = true;
    reader.depth = static_cast<int>(reader.inputFileStack.size()) - 1;
    return true;
}

enum class Directive { None, Handled, Dropped };

// The file just opened for a verbatim input is read as the body of a verbatim block, which
// the directive's line begins.
void beginVerbatimInput(std::string& line) {
    reader.inVerbatimInput = true;
    reader.inVerbatim = true;
    line = "\\begin{verbatim}\n";
}

// "\lstinputlisting[options]{file}", "\VerbatimInput[options]{file}" and
// "\inputminted[options]{language}{file}" on a line of their own: the file's lines are a
// listing, as those of "\verbatiminput" are. False, with the line left to be read as it
// stands, for any other line and for a file that is not found.
bool readListingInput(std::string& line) {
    static constexpr std::string_view keywords[] = {"\\lstinputlisting", "\\VerbatimInput", "\\inputminted"};
    const auto keyword = std::find_if(std::begin(keywords), std::end(keywords),
                                      [&](std::string_view k) { return isDirective(line, k); });
    if (keyword == std::end(keywords)) return false;
    const std::string_view text = line;
    std::size_t at = keyword->size();
    if (charAt(text, at) == '[') {
        at = text.find(']', at);
        if (at == std::string_view::npos) return false;
        ++at;
    }
    const auto group = [&](std::size_t& from) -> std::string_view {
        if (charAt(text, from) != '{') return {};
        const std::size_t close = text.find_first_of("}\n", from);
        if (charAt(text, close) != '}') return {};
        const std::string_view inside = text.substr(from + 1, close - from - 1);
        from = close + 1;
        return inside;
    };
    if (*keyword == "\\inputminted" && group(at).empty()) return false;
    const std::string_view name = group(at);
    if (name.empty()) return false;
    std::string_view rest = textFrom(text, at);
    if (rest.ends_with(paragraphBreak)) rest.remove_suffix(paragraphBreak.size());
    if (rest.find_first_not_of(" \t\r\n") != std::string_view::npos) return false;
    if (!openDirectiveFile(name, true)) return false;
    beginVerbatimInput(line);
    return true;
}

Directive handleDirective(std::string& line) {
    // Every directive starts with one of these letters; most lines that start with a
    // backslash hold none of them.
    if (line.size() < 2 || (line[1] != 'v' && line[1] != 'i' && line[1] != 'h' && line[1] != 'l' && line[1] != 'V'))
        return Directive::None;
    if (readListingInput(line)) return Directive::Handled;
    constexpr std::string_view verbatimInput = "\\verbatiminput";
    if (isDirective(line, verbatimInput)) {
        std::size_t start = std::min(line.size(), verbatimInput.size() + 1);
        std::size_t end = directiveNameEnd(line, start);
        if (openDirectiveFile(std::string_view(line).substr(start, end - start), true)) {
            beginVerbatimInput(line);
        } else {
            line.resize(end);
        }
        return Directive::Handled;
    }
    static constexpr std::string_view keywords[] = {"\\input", "\\helpinput", "\\include"};
    for (std::string_view keyword : keywords) {
        if (!isDirective(line, keyword)) continue;
        std::size_t start = std::min(line.size(), keyword.size() + 1);
        std::string_view name = std::string_view(line).substr(start, directiveNameEnd(line, start) - start);
        std::string_view base = textFrom(name, name.find_last_of('/') + 1);
        bool skipped = std::find(reader.skippedInputFiles.begin(), reader.skippedInputFiles.end(),
                                 base) != reader.skippedInputFiles.end();
        if (!skipped) (void)openDirectiveFile(name, false);
        return Directive::Dropped;
    }
    return Directive::None;
}

void addSearchDirectory(const std::string& directory) {
    if (directory.empty()) return;
    auto& path = reader.inputSearchPath;
    if (std::find(path.begin(), path.end(), directory) == path.end()) path.push_back(directory);
}

} // namespace

// The path only grows: directories of earlier runs stay, and none is listed twice, so
// repeated runs in one session do not lengthen it.
void extendSearchPath(const std::string& inputFileName) {
    std::string directory = directoryPart(inputFileName);
    if (!directory.empty()) addSearchDirectory(directory);
    if (const char* texInput = std::getenv("TEXINPUT")) {
        std::string_view list = texInput;
        while (!list.empty()) {
            auto sep = list.find_first_of(" :;");
            addSearchDirectory(std::string(list.substr(0, sep)));
            list = sep == std::string_view::npos ? std::string_view{} : list.substr(sep + 1);
        }
    }
}

bool readLine(std::string& buffer) {
    buffer.clear();
    if (reader.verbatimEndPending) {
        reader.verbatimEndPending = false;
        buffer += "\\end{verbatim}\n";
        return false;
    }
    if (reader.inputFileStack.empty()) {
        reader.depth = -1;
        return false;
    }
    for (;;) {
        LineEnd end = readRawLine(buffer);
        if (end == LineEnd::VerbatimInputEnded) return false;
        // Directives and the bounds of verbatim blocks all begin with a backslash, those
        // bounds maybe after an indent; most lines do neither.
        if (buffer.empty()) return end == LineEnd::MainFileEnded;
        if (buffer.front() != '\\') {
            if (buffer.front() == ' ' || buffer.front() == '\t') trackVerbatimBlock(buffer);
            return end == LineEnd::MainFileEnded;
        }
        // A verbatim block shows its lines as they are, directives included.
        if (!reader.inVerbatim) {
            Directive directive = handleDirective(buffer);
            if (directive == Directive::Handled) return sourceEnded();
            if (directive == Directive::Dropped) {
                buffer.clear();
                if (sourceEnded()) return true;
                continue;
            }
        }
        trackVerbatimBlock(buffer);
        return end == LineEnd::MainFileEnded;
    }
}

bool sourceCanBeRead(const std::string& path) {
    return reader.sourceTexts.empty() ? fileCanBeRead(path) : findSourceText(path) != nullptr;
}

std::string findInputFile(const std::string& name) {
    if (name.empty()) return {};
    if (sourceCanBeRead(name)) return name;
    std::string tail = name.front() == '/' ? namePart(name) : std::string(name);
    for (const std::string& directory : reader.inputSearchPath) {
        std::string candidate = directory + "/" + tail;
        if (sourceCanBeRead(candidate)) return candidate;
    }
    return {};
}

void initReader() {
    reader.inputFileStack.clear();
    reader.depth = 0;
    reader.skippedInputFiles = {"psbox.tex"};
    reader.workBuffer.reserve(workBufferSize);
    defineMacro("toplevel", 1, false);
    resetRootChunk();
    resetParserState();
}

void restartReader() {
    ReaderState fresh;
    // The buffers and lists keep their memory, which the next document would only
    // allocate again; everything else starts as new.
    auto keep = [](auto& from, auto& to) {
        from.clear();
        to.swap(from);
    };
    keep(reader.inputFileStack, fresh.inputFileStack);
    keep(reader.inputSearchPath, fresh.inputSearchPath);
    keep(reader.skippedInputFiles, fresh.skippedInputFiles);
    keep(reader.lineBuffer, fresh.lineBuffer);
    keep(reader.workBuffer, fresh.workBuffer);
    keep(reader.filesRead, fresh.filesRead);
    keep(reader.openedPaths, fresh.openedPaths);
    keep(reader.sourceTexts, fresh.sourceTexts);
    fresh.root = std::move(reader.root);
    reader = std::move(fresh);
    reader.skippedInputFiles = {"psbox.tex"};
    reader.workBuffer.reserve(workBufferSize);
    resetRootChunk();
    resetParserState();
}

void restoreReaderStartUp(std::size_t macros) {
    releaseFinishedDocument();
    resetCustomMacros();
    resetTraversalState();
    restartReader();
    truncateMacroTable(macros);
    beginRunMessages();
}

bool loadDocument(const std::string& inputFileName) {
    releaseFinishedDocument();
    resetParserState();
    reader.inputBaseName = inputFileName;
    stripExtension(reader.inputBaseName);
    reader.bibFileName = reader.inputBaseName + ".bb";
    reader.tempBibFileName = reader.inputBaseName + ".bb1";
    extendSearchPath(inputFileName);

    // A document that ended inside a verbatim block must not leave the next one in it.
    reader.inVerbatim = false;
    reader.inVerbatimInput = false;
    reader.verbatimEndPending = false;
    reader.inputFileStack.clear();
    InputFile main;
    reader.bytesRead = 0;
    reader.openedPaths.clear();
    reader.openedPaths.insert(inputFileName);
    reader.repeatedBytes = 0;
    reader.repeatsReported = false;
    if (openInputFile(inputFileName, main, FileRead::Kind::Input) != FileOpening::Opened) {
        reader.depth = -1;
        return false;
    }
    reader.inputFileStack.push_back(std::move(main));
    reader.fileChanged = true;
    reader.depth = 0;
    resetRootChunk();

    (void)readLine(reader.lineBuffer);
    parseDocument(*reader.root);
    reader.inputFileStack.clear();
    reader.depth = -1;
    return true;
}

void resetDocument() {
    reader.inputFileStack.clear();
    reader.depth = 0;
    reader.verbatimEndPending = false;

    setOutputFiles(nullptr, nullptr);
    traversal.argumentTextOverride = false;
    traversal.currentArgCount = 0;
    traversal.currentArg = nullptr;
    traversal.next = nullptr;
    traversal.nextListEnd = nullptr;
    traversal.walkStopped = false;
    reader.filesRead.clear();
    reader.inputTooLarge = false;

    resetRootChunk();

    resetCustomMacros();
    resetParserState();
}

void releaseFinishedDocument() {
    releaseDocumentStore();
    // The current root's name went with the rest.
    if (reader.root) resetRootChunk();
}

void refuseLargeInput(const std::string& path) {
    reportRunFailure("Input file too large (over 2 GiB): " + path);
    reader.inputTooLarge = true;
}

const DocChunk* topLevelChunk() { return reader.root.get(); }
