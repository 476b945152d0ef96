// Literal text in every writer: \verb as typewriter text with the format's escapes and no
// quote conversion, and a bare "#" as itself; and what is not text: a float's placement.
#include <gtest/gtest.h>

#include <string>

#include "app/conversion.h"
#include "html/html_state.h"
#include "reader/source.h"
#include "reader/traversal.h"
#include "rtf/rtf_internal.h"
#include "support/harness.h"

namespace {

// \verb|...| as the parser hands it over: one argument holding the literal characters.
ChunkPtr verbDocument(const std::string& literal) {
    std::vector<ArgContent> verb(1);
    verb[0].content = chunkList(textChunk(literal));
    std::vector<ArgContent> top(1);
    top[0].content = chunkList(textChunk("say ``"), macroChunk("verb", std::move(verb)),
                               textChunk("'' now"));
    return macroChunk("toplevel", std::move(top));
}

struct Case {
    ConversionMode mode;
    const char* expected;
};

std::string walked(ConversionMode mode) {
    options.conversionMode = mode;
    OutputCapture out;
    traverseDocument();
    return out.text();
}

} // namespace

TEST(LiteralText, VerbIsEscapedTypewriterTextInEveryWriter) {
    const std::string literal = "a\\b{c}<&>``x'' #";
    resetForTest();
    reader.root = verbDocument(literal);
    prepareRtfText(reader.root.get());
    EXPECT_EQ(walked(ConversionMode::Rtf), "say \"{\\f3 a\\\\b\\{c\\}<&>``x'' #}'' now");

    resetForTest();
    reader.root = verbDocument(literal);
    prepareHtmlText(*reader.root);
    EXPECT_EQ(walked(ConversionMode::Html),
              "say \"<TT>a\\b{c}&lt;&amp;&gt;``x'' #</TT>'' now");

    // XLP text has no escapes and no preparation: the characters go into the block as
    // they are.
    resetForTest();
    reader.root = verbDocument("a\\b<&>``x''");
    EXPECT_EQ(walked(ConversionMode::Xlp), "say ``\\hy-14{0}{a\\b<&>``x''}'' now");
}

TEST(LiteralText, VerbFromTheSourceInEveryWriter) {
    const Case cases[] = {
        // A line end before no more text is dropped.
        {ConversionMode::Rtf, "Use {\\f3 \\\\cite\\{k\\} <b>} now."},
        {ConversionMode::Html, "Use <TT>\\cite{k} &lt;b&gt;</TT> now.\n"},
        {ConversionMode::Xlp, "Use \\hy-14{0}{\\cite{k} <b>} now.\n"},
    };
    for (const Case& c : cases) {
        resetForTest();
        parseSource("Use \\verb|\\cite{k} <b>| now.\n");
        if (c.mode == ConversionMode::Rtf) prepareRtfText(reader.root.get());
        if (c.mode == ConversionMode::Html) prepareHtmlText(*reader.root);
        EXPECT_EQ(walked(c.mode), c.expected);
        EXPECT_TRUE(capturedErrors.empty()) << join(capturedErrors);
    }
}

TEST(LiteralText, BareHashIsWrittenInEveryWriter) {
    for (ConversionMode mode : {ConversionMode::Rtf, ConversionMode::Html, ConversionMode::Xlp}) {
        resetForTest();
        parseSource("Issue # 5.\n");
        EXPECT_EQ(walked(mode), "Issue # 5.\n") << static_cast<int>(mode);
        EXPECT_TRUE(capturedErrors.empty()) << join(capturedErrors);
    }
}

TEST(LiteralText, FloatPlacementIsNotWrittenByAnyWriter) {
    const Case cases[] = {
        {ConversionMode::Rtf, "Table A. Figure B."},
        {ConversionMode::Html, "Table A. Figure B.\n"},
        {ConversionMode::Xlp, "Table A. Figure B.\n"},
    };
    for (const Case& c : cases) {
        resetForTest();
        parseSource("\\begin{table}[h]Table A.\\end{table} \\begin{figure}[htbp]Figure B.\\end{figure}\n");
        if (c.mode == ConversionMode::Rtf) prepareRtfText(reader.root.get());
        if (c.mode == ConversionMode::Html) prepareHtmlText(*reader.root);
        EXPECT_EQ(walked(c.mode), c.expected);
        EXPECT_TRUE(capturedErrors.empty()) << join(capturedErrors);
    }
}
