#include "fuzz/fuzz_entries.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "app/conversion.h"
#include "reader/source.h"
#include "reader/traversal.h"
#include "rtf/rtf_internal.h"
#include "services/bibliography.h"
#include "services/init_file.h"
#include "services/output_set.h"
#include "services/references.h"
#include "support/harness.h"

namespace {

// A private working directory for one input, removed afterwards, with the program's
// state at start-up before and after.
class FuzzDir : public ScratchDir {
public:
    FuzzDir() {
        resetAllState();
        setMessageSink({[](std::string_view) {}, [](std::string_view) {}});
    }
    ~FuzzDir() { resetAllState(); }

    std::string put(const std::string& name, std::string_view bytes) const {
        write(name, std::string(bytes));
        return file(name);
    }
};

std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A document may carry a second file after a "%%FILE" line, written as inc.tex, so
// include directives have something to find.
void writeDocument(const FuzzDir& dir, std::string_view text) {
    constexpr std::string_view separator = "\n%%FILE\n";
    auto at = text.find(separator);
    if (at == std::string_view::npos) {
        dir.put("input.tex", text);
        return;
    }
    dir.put("input.tex", text.substr(0, at));
    dir.put("inc.tex", text.substr(at + separator.size()));
}

} // namespace

void fuzzParser(const std::uint8_t* data, std::size_t size) {
    FuzzDir dir;
    writeDocument(dir, asText(data, size));
    (void)loadDocument("input.tex");
    resetDocument();
}

void fuzzConversion(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    FuzzDir dir;
    static constexpr const char* outputs[] = {"out.rtf", "help.rtf", "out.html", "out.xlp"};
    int choice = data[0] % 4;
    writeDocument(dir, asText(data + 1, size - 1));
    options.conversionMode = choice == 2 ? ConversionMode::Html
                             : choice == 3 ? ConversionMode::Xlp
                                           : ConversionMode::Rtf;
    options.winHelp = choice == 1;
    options.inputFileName = "input.tex";
    options.outputFileName = outputs[choice];
    (void)runConversion();
    (void)runConversion();
}

void fuzzBibFile(const std::uint8_t* data, std::size_t size) {
    FuzzDir dir;
    (void)readBibFile(dir.put("refs.bib", asText(data, size)));
}

void fuzzInitFile(const std::uint8_t* data, std::size_t size) {
    FuzzDir dir;
    (void)readInitFile(dir.put("quillon.ini", asText(data, size)));
    showCustomMacros();
}

void fuzzReferenceFile(const std::uint8_t* data, std::size_t size) {
    FuzzDir dir;
    std::string path = dir.put("doc.ref", asText(data, size));
    loadReferences(path);
    if (saveReferences(path)) (void)runOutputs.commit();
}

void fuzzBitmap(const std::uint8_t* data, std::size_t size) {
    FuzzDir dir;
    std::string path = dir.put("picture.bmp", asText(data, size));
    std::FILE* picture = std::fopen(path.c_str(), "rb");
    std::FILE* sink = std::fopen("picture.rtf", "wb");
    if (picture && sink) {
        setOutputFile(sink);
        bool wbitmap = size > 0 && (data[size - 1] & 1);
        if (writePicture(picture, wbitmap)) (void)writePictureBits(picture);
        setOutputFile(nullptr);
    }
    if (picture) std::fclose(picture);
    if (sink) std::fclose(sink);
}

const FuzzTarget fuzzTargets[6] = {
    {"parser", fuzzParser},         {"conversion", fuzzConversion},
    {"bib", fuzzBibFile},           {"ini", fuzzInitFile},
    {"references", fuzzReferenceFile}, {"bitmap", fuzzBitmap},
};
