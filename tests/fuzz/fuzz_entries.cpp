#include "fuzz/fuzz_entries.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "app/conversion.h"
#include "reader/document.h"
#include "reader/messages.h"
#include "reader/parser.h"
#include "reader/source.h"
#include "reader/traversal.h"
#include "rtf/rtf_internal.h"
#include "services/bibliography.h"
#include "services/init_file.h"
#include "services/settings.h"
#include "services/references.h"

namespace {

// Enough for every path of macro expansion, its limit included, at a cost per input that
// keeps the fuzzer fast.
constexpr std::size_t fuzzExpansionMinimum = 1024;
constexpr std::size_t fuzzExpansionPerSourceByte = 1;

void silenceMessages() { setMessageSink({[](std::string_view) {}, [](std::string_view) {}}); }

// The macro table's entries at start-up, which is built the first time.
std::size_t startUpMacros() {
    static const std::size_t count = [] {
        resetAllState();
        expansionBudget = {fuzzExpansionMinimum, fuzzExpansionPerSourceByte};
        silenceMessages();
        return macroTable.entries.size();
    }();
    return count;
}

// Each input runs from the start-up state, built once per process, and puts it back as it
// ends: the macros it defined go by cutting the table back to the built-in vocabulary,
// far cheaper than building that again. Putting it back within the input also frees
// there what the input allocated, so that libFuzzer, which counts allocations and frees,
// does not take the input for a leak and run it again.
void restoreEverything() {
    restoreStartUpState(startUpMacros());
    silenceMessages();
}

// A target that changes less puts back only what it changes, as the resets of the rest
// would cost more than a short input. Reading a document leaves the writers' and
// services' state alone.
void restoreReader() { restoreReaderStartUp(startUpMacros()); }

// Loading and saving references touches the reference table and the run's count of
// messages alone.
void restoreReferences() {
    resetReferences();
    beginRunMessages();
}

// An initialisation file defines macros and custom macros and changes the settings.
void restoreInitFile() {
    restoreReaderStartUp(startUpMacros());
    resetDocumentSettings();
}

// Builds the start-up state before the input and puts it back after it.
class FromStartUp {
public:
    explicit FromStartUp(void (*restore)() = restoreEverything) : restore_(restore) {
        (void)startUpMacros();
    }
    ~FromStartUp() { restore_(); }
    FromStartUp(const FromStartUp&) = delete;
    FromStartUp& operator=(const FromStartUp&) = delete;

private:
    void (*restore_)();
};

// A directory for the files a conversion writes, made once per process in memory where
// the machine has such a file system (creating and unlinking files on a disk costs more
// than the conversion itself), and removed at exit.
class OutputDir {
public:
    OutputDir() {
        std::error_code ec;
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base, ec) || access(base.c_str(), W_OK) != 0)
            base = std::filesystem::temp_directory_path(ec);
        std::string pattern = (base / "quillon-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
        listing_ = opendir(path_.c_str());
        if (!listing_) std::abort();
        // The run's own working directory is made inside it too.
        setenv("TMPDIR", path_.c_str(), 1);
    }
    ~OutputDir() {
        closedir(listing_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
    // Each input starts without the files of the one before, as its runs read some of them.
    // The folder stays open, and its entries are removed by name in it.
    void empty() const {
        rewinddir(listing_);
        const int folder = dirfd(listing_);
        while (const dirent* entry = readdir(listing_)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == ".." || unlinkat(folder, entry->d_name, 0) == 0) continue;
            std::error_code ec;
            std::filesystem::remove_all(path_ + "/" + std::string(name), ec);
        }
    }

private:
    std::string path_;
    DIR* listing_ = nullptr;
};

const OutputDir& outputDir() {
    static const OutputDir dir;
    return dir;
}

std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A document may carry a second file after a "%%FILE" line, handed in as inc.tex beside
// the main file, so include directives have something to find.
void handInDocument(const std::string& mainPath, std::string_view text) {
    constexpr std::string_view separator = "\n%%FILE\n";
    std::string includePath = directoryPart(mainPath);
    includePath += includePath.empty() ? "inc.tex" : "/inc.tex";
    auto at = text.find(separator);
    if (at == std::string_view::npos) {
        reader.sourceTexts = {{mainPath, text}};
        return;
    }
    reader.sourceTexts = {{mainPath, text.substr(0, at)},
                          {includePath, text.substr(at + separator.size())}};
}

} // namespace

void fuzzParser(const std::uint8_t* data, std::size_t size) {
    FromStartUp state(restoreReader);
    handInDocument("input.tex", asText(data, size));
    (void)loadDocument("input.tex");
    resetDocument();
}

void fuzzConversion(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    FromStartUp state;
    const OutputDir& dir = outputDir();
    static constexpr const char* outputs[] = {"out.rtf", "help.rtf", "out.html", "out.xlp"};
    int choice = data[0] % 4;
    options.conversionMode = choice == 2 ? ConversionMode::Html
                             : choice == 3 ? ConversionMode::Xlp
                                           : ConversionMode::Rtf;
    options.winHelp = choice == 1;
    options.inputFileName = dir.file("input.tex");
    options.outputFileName = dir.file(outputs[choice]);
    dir.empty();
    handInDocument(*options.inputFileName, asText(data + 1, size - 1));
    (void)runConversion();
    // A second run reads the references and contents of the first; it costs as much
    // again, so the input chooses it.
    if (data[0] & 4) (void)runConversion();
}

void fuzzBibFile(const std::uint8_t* data, std::size_t size) {
    FromStartUp state;
    (void)readBibText(asText(data, size));
}

void fuzzInitFile(const std::uint8_t* data, std::size_t size) {
    FromStartUp state(restoreInitFile);
    (void)readInitText(asText(data, size));
    showCustomMacros();
}

// What is saved loads back to the same table.
void fuzzReferenceFile(const std::uint8_t* data, std::size_t size) {
    FromStartUp state(restoreReferences);
    loadReferenceText(asText(data, size));
    std::string saved;
    writeReferences([&saved](std::string_view block) { saved += block; });
    const auto loaded = std::move(references.referenceTable);
    resetReferences();
    loadReferenceText(saved);
    const auto& reloaded = references.referenceTable;
    if (reloaded.size() != loaded.size()) std::abort();
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        const RefEntry& before = *loaded[i];
        const RefEntry& after = *reloaded[i];
        if (after.label != before.label || after.fileName != before.fileName ||
            after.sectionText != before.sectionText)
            std::abort();
    }
}

void fuzzBitmap(const std::uint8_t* data, std::size_t size) {
    FromStartUp state;
    static std::FILE* const sink = std::fopen("/dev/null", "wb");
    // fmemopen takes no empty buffer.
    std::FILE* picture = size ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb")
                              : std::fopen("/dev/null", "rb");
    if (picture && sink) {
        setOutputFile(sink);
        bool wbitmap = size > 0 && (data[size - 1] & 1);
        if (writePicture(picture, wbitmap)) (void)writePictureBits(picture);
        setOutputFile(nullptr);
    }
    if (picture) std::fclose(picture);
}

const FuzzTarget fuzzTargets[6] = {
    {"parser", fuzzParser},         {"conversion", fuzzConversion},
    {"bib", fuzzBibFile},           {"ini", fuzzInitFile},
    {"references", fuzzReferenceFile}, {"bitmap", fuzzBitmap},
};
