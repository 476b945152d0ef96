/*
 * Shared support for the tests: it resets the program between tests, captures messages and output,
 * provides scratch directories, runs commands, and builds, parses and prints chunks. resetForTest
 * comes first and routes errors and infos into two global lists. A trace begins with
 * startEventTrace, which installs the recording handlers, and is read with eventTrace after a
 * walk. Trace, source directory and message lists are shared state that lasts until the next reset
 * or replacement.
 */
#include "support/harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/conversion.h"
#include "app/routing.h"
#include "reader/source.h"
#include "reader/traversal.h"

std::vector<std::string> capturedErrors;
std::vector<std::string> capturedInfos;

namespace {

char* traceBuffer = nullptr;
std::size_t traceSize = 0;
std::FILE* traceFile = nullptr;

// Can be called repeatedly. The stream is closed before the buffer is freed, since closing may
// flush into the buffer.
void closeTrace() {
    if (traceFile) std::fclose(traceFile);
    traceFile = nullptr;
    std::free(traceBuffer);
    traceBuffer = nullptr;
    traceSize = 0;
}

// Writes to traceFile without checking it, so startEventTrace must have run before any walk that
// uses this handler.
void recordMacro(std::string_view name, std::int16_t argCount, bool isStart) {
    std::fprintf(traceFile, "%c%.*s/%d", isStart ? '<' : '>', static_cast<int>(name.size()),
                 name.data(), argCount);
}

bool recordArgument(std::string_view name, std::int16_t argNo, bool isStart) {
    std::fprintf(traceFile, "%c%.*s:%d", isStart ? '(' : ')', static_cast<int>(name.size()),
                 name.data(), argNo);
    return true;
}

std::unique_ptr<ScratchDir> sourceDir;

} // namespace

const std::string rtfHeaderText =
    "{\\rtf1\\ansi \\deff0\n"
    "{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fdecor Symbol;}{\\f2\\fswiss Arial;}\n"
    "{\\f3\\fmodern Courier;}\n}\n{\\colortbl;\n"
    "\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green255\\blue255;\n"
    "\\red0\\green255\\blue0;\n"
    "\\red255\\green0\\blue255;\\red255\\green0\\blue0;\\red255\\green255\\blue0;\n"
    "\\red255\\green255\\blue255;}\n";

std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "|";
    return out;
}

// Expects the form join returns: "a|b|" with file "f" becomes "a (f)|b (f)|". A "|" inside a
// message would be marked as well.
std::string eachNaming(const std::string& joined, const std::string& file) {
    std::string out;
    for (char c : joined) out += c == '|' ? " (" + file + ")|" : std::string(1, c);
    return out;
}

void resetForTest() {
    closeTrace();
    sourceDir.reset();
    resetAllState();
    // The lists are emptied after the state reset, so messages it might add do not reach the test.
    capturedErrors.clear();
    capturedInfos.clear();
    setMessageSink({[](std::string_view m) { capturedErrors.emplace_back(m); },
                    [](std::string_view m) { capturedInfos.emplace_back(m); }});
}

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-test-XXXXXX").string();
    // mkdtemp replaces the trailing X characters in the string itself, so the pattern then holds
    // the real path.
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
    // Remembered before the change of directory, so that the destructor can go back.
    previous_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
    // With an error code these calls report failure without throwing a filesystem error, which
    // would end the program if it left a destructor. The directory is left before it is removed.
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
}

void ScratchDir::write(const std::string& name, const std::string& text) const {
    std::filesystem::path p = file(name);
    // Lets a test write "sub/a.tex" without creating "sub" first.
    std::filesystem::create_directories(p.parent_path());
    writeFile(p.string(), text);
}

std::string ScratchDir::read(const std::string& name) const { return readFile(file(name)); }

bool ScratchDir::exists(const std::string& name) const {
    return std::filesystem::exists(file(name));
}

MemoryFile::MemoryFile() : file_(open_memstream(&buffer_, &size_)) {}

// The buffer made by open_memstream belongs to the caller and may be freed only once the stream is
// closed.
MemoryFile::~MemoryFile() {
    std::fclose(file_);
    std::free(buffer_);
}

std::string MemoryFile::text() {
    // Without the flush, buffer and size could lag behind what was written.
    std::fflush(file_);
    return std::string(buffer_, size_);
}

OutputCapture::OutputCapture() { setOutputFile(file()); }

// This body runs before members and bases are destroyed, so output is detached before a stream
// they hold is closed.
OutputCapture::~OutputCapture() { setOutputFile(nullptr); }

// Collects standard output only; a command that wants errors too must redirect them. The status is
// -1 if the pipe cannot be opened or the command did not exit normally.
CommandOutcome runCommand(const std::string& command) {
    CommandOutcome out{-1, {}};
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char block[4096];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) out.output.append(block, n);
    // Output is read to its end first, so the command cannot block on a full pipe while it is
    // waited for.
    int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

CommandOutcome runWithoutDisplay(const std::string& command, const std::string& dir) {
    std::string full = "env -u DISPLAY -u WAYLAND_DISPLAY " + command;
    // The && keeps the command from running in the wrong directory if cd fails.
    if (!dir.empty()) full = "cd " + shellQuoted(dir) + " && " + full;
    return runCommand(full);
}

// Nothing is special to the shell inside single quotes except the quote, which is written by
// closing, escaping and reopening: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string readFile(const std::string& path) {
    // Binary mode keeps line ends as they are. A file that cannot be opened gives an empty string,
    // the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Recursively prints a chunk with its kind visible: a macro bf with the text x as its argument
// gives \bf{"x"}, and an optional argument gets square brackets.
std::string dumpChunk(const DocChunk& chunk) {
    std::string out;
    switch (chunk.kind) {
    case ChunkKind::Macro:
        out += '\\';
        out += chunk.name();
        for (const DocChunk* child : chunk.children()) out += dumpChunk(*child);
        break;
    case ChunkKind::Arg:
        out += chunk.optional ? '[' : '{';
        for (const DocChunk* child : chunk.children()) out += dumpChunk(*child);
        out += chunk.optional ? ']' : '}';
        break;
    case ChunkKind::Text:
        out += '"';
        out += chunk.value();
        out += '"';
        break;
    }
    return out;
}

ChunkPtr textChunk(const std::string& value) {
    auto chunk = std::make_unique<DocChunk>(ChunkKind::Text);
    chunk->setValue(value);
    return chunk;
}

// Copies the chunks into a list of values, so the caller's chunks stay untouched.
void setChildren(DocChunk& parent, const std::vector<ChunkPtr>& children) {
    std::vector<DocChunk> values;
    values.reserve(children.size());
    for (const ChunkPtr& c : children) values.push_back(*c);
    parent.setChildren(values);
}

ChunkPtr macroChunk(const std::string& name, std::vector<ArgContent> args) {
    auto macro = std::make_unique<DocChunk>(ChunkKind::Macro);
    macro->setName(name);
    // Set before the loop, because each argument takes its count from here.
    macro->argCount = static_cast<std::int16_t>(args.size());
    std::vector<DocChunk> argChunks;
    std::int16_t n = 0;
    for (auto& content : args) {
        DocChunk arg(ChunkKind::Arg);
        arg.setName(name);
        // Arguments are numbered from 1, in the order given.
        arg.argNo = ++n;
        arg.argCount = macro->argCount;
        arg.optional = content.optional;
        setChildren(arg, content.content);
        // The list receives a copy, so the argument must be complete, children included, by this
        // point.
        argChunks.push_back(arg);
    }
    macro->setChildren(argChunks);
    return macro;
}

void startEventTrace() {
    closeTrace();
    traceFile = open_memstream(&traceBuffer, &traceSize);
    // All three modes get the handlers, so the trace works whichever one a test selects.
    for (auto mode : {ConversionMode::Rtf, ConversionMode::Xlp, ConversionMode::Html})
        eventHandlersFor(mode) = {recordMacro, recordArgument};
    setOutputFile(traceFile);
}

// Returns everything since startEventTrace, or an empty string if no trace is open.
std::string eventTrace() {
    if (!traceFile) return {};
    std::fflush(traceFile);
    return std::string(traceBuffer, traceSize);
}

const DocChunk* parseSource(const std::string& source) {
    // Kept in a global so the directory outlives this call, until the next parse or reset.
    sourceDir = std::make_unique<ScratchDir>();
    sourceDir->write("input.tex", source);
    (void)loadDocument(sourceDir->file("input.tex"));
    return topLevelChunk();
}
