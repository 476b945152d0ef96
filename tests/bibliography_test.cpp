/*
 * Checks the handling of bibliographies in stages, from .bib text to converted documents.
 * Table-driven tests feed text to the reader and its token functions, then hand-built entries to
 * the formatter, whose output is compared as a trace of macro and argument events. Later tests run
 * the bibliography step and whole conversions twice, because citation numbers and the list pass
 * from one run to the next through files. The bibliography table, the references, the options and
 * the captured messages are shared globals, so the looped tests call resetForTest before each case
 * sets up its own files and names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "app/conversion.h"

#include "reader/source.h"
#include "reader/traversal.h"
#include "services/bibliography.h"
#include "services/output_set.h"
#include "services/references.h"
#include "support/harness.h"

namespace {

// Flattens the global table into one string, so a single comparison covers the order of entries,
// their keys, their types and every listed field. An entry a of type misc with title T gives
// "a:misc title=T;". A field without a value is left out, while one set to an empty string would
// still show as "name=".
std::string dumpBibTable() {
    // The order here fixes the order in the expected strings, whatever the order in the .bib text:
    // title comes before author even when the file gives the author first. A field missing from
    // this table would go unchecked.
    static const std::pair<const char*, std::optional<std::string> BibEntry::*> fields[] = {
        {"editor", &BibEntry::editor},
        {"title", &BibEntry::title},
        {"booktitle", &BibEntry::booktitle},
        {"author", &BibEntry::author},
        {"journal", &BibEntry::journal},
        {"volume", &BibEntry::volume},
        {"number", &BibEntry::number},
        {"year", &BibEntry::year},
        {"month", &BibEntry::month},
        {"pages", &BibEntry::pages},
        {"chapter", &BibEntry::chapter},
        {"publisher", &BibEntry::publisher},
        {"address", &BibEntry::address},
        {"institution", &BibEntry::institution},
        {"organization", &BibEntry::organization},
        {"comment", &BibEntry::comment},
    };
    std::string out;
    for (const auto& e : bibliography.bibTable) {
        out += e->key + ":" + e->type;
        for (const auto& [name, field] : fields)
            if ((*e).*field) out += std::string(" ") + name + "=" + *((*e).*field);
        out += ";";
    }
    return out;
}

// One .bib text and what reading it must leave behind. The errors are written without the file's
// path, each ended by a bar; the test passes them through eachNaming with the path, which differs
// from one scratch directory to the next.
struct BibCase {
    const char* what;
    std::string text;
    bool ok;
    std::string entries;
    std::string errors;
};

constexpr const char* malformedEnd = "Unexpected end of file: malformed .bib file.|";

// The type keeps the case it is given, so that tests can check that the formatter ignores case.
// The key matches the "k" of the reference that the formatting test passes along with the entry.
BibEntry entry(std::string type) {
    BibEntry e;
    e.key = "k";
    e.type = std::move(type);
    return e;
}

} // namespace

// Entries are compared for failing texts too: records read before the fault stay in the table, and
// so does the one being read, with the fields it has so far. The return value and the errors are
// separate results, as the unknown field Url reports an error while the read still succeeds.
TEST(BibReader, ReadsRecordsAsTheFileHoldsThem) {
    const std::string longValue(3000, 'v');
    const std::string longKey(200, 'k');
    // With 100000 levels of braces, a reader that called itself once per level would risk running
    // out of stack. Inner braces are dropped, so only the x is left.
    const std::string deepValue = std::string(100000, '{') + "x" + std::string(100000, '}');
    // The first case shows several rules at once: a macro name used as a value is stored as the
    // name, so journal is jstuff and not "J. Stuff"; school is stored as institution; note and key
    // are dropped without a message, unlike an unknown field.
    const BibCase cases[] = {
        {"all value forms, string macros, stored and dropped fields",
         "@string{jstuff = \"J. Stuff\"}\n"
         "@article{smith90,\n  author = {A. Smith},\n  title = \"On Things\",\n"
         "  journal = jstuff,\n  volume = 3, number = {2}, pages = {1--9},\n  year = 1990,\n"
         "  note = {dropped}, key = {x}, comment = {c}, school = {S}\n}\n\n",
         true,
         "smith90:article title=On Things author=A. Smith journal=jstuff volume=3 number=2 "
         "year=1990 pages=1--9 institution=S comment=c;",
         ""},
        {"white space before ( and a closing )", "@misc (p, title = {P})  @book{q }", true,
         "p:misc title=P;q:book;", ""},
        {"( directly after the type opens the record",
         "@misc{a }\n@article(key, title = {x})\n", true, "a:misc;key:article title=x;", ""},
        {"a key ends at a comma or at the record's end",
         "@misc{a}\n@article{key, title = {x})\n", true, "a:misc;key:article title=x;", ""},
        {"comma after the last field", "@book{b, title = {T},\n}\n@misc(m, year = 1,)", true,
         "b:book title=T;m:misc year=1;", ""},
        {"a bare value ends at the record's end",
         "@misc{m, year = 1990}\n@book{b, title = {T}}\n@misc(n, month = jan)", true,
         "m:misc year=1990;b:book title=T;n:misc month=jan;", ""},
        {"a double quote ends only a quoted value",
         "@misc{q, title = {Say \"hi\" now}, author = \"J{\\\"o}rg M{\\\"u}ller\", year = {1}}\n"
         "@string{s = {a \"b\"}}",
         true, "q:misc title=Say \"hi\" now author=J\\\"org M\\\"uller year=1;", ""},
        {"comment lines, comment and preamble records between records",
         "% Encoding: UTF-8\n@preamble{ \"\\newcommand{\\noop}[1]{}\" }\n"
         "@Comment{jabref-meta: {x}}\n  % note\n@misc{c, title = {C}}\n@COMMENT(a (b) c)\n",
         true, "c:misc title=C;", ""},
        {"inner braces dropped", "@book{b, title = {A {Big} Book}}", true,
         "b:book title=A Big Book;", ""},
        // Dropped after a control word, a brace would join its name to the letters after it.
        {"braces that end a control word kept", "@book{b, title = {Fran\\c{c}ois {\\TeX} {\\o}rsted}}", true,
         "b:book title=Fran\\c{c}ois \\TeX} \\o}rsted;", ""},
        {"types and field names in any case",
         "@Article{c, Author = {X}, TITLE = {T}, Url = {u}}\n@STRING{x = {y}}", true,
         "c:Article title=T author=X;", "Unrecognised field type Url|"},
        {"first record under a key wins; a repeated field keeps the later value",
         "@misc{d, title = {1}, title = {2}}\n@misc{d, title = {3}, year = {4}}\n", true,
         "d:misc title=2;", ""},
        {"text before @", "junk @misc{a }", false, "", "Expected @: malformed .bib file.|"},
        {"string record without =", "@string{x \"y\"}", false, "",
         "Expected = after string key: malformed .bib file.|"},
        {"string record with a bare value", "@string{x = y}", false, "",
         "Expected = after string key: malformed .bib file.|"},
        {"field without =", "@misc{a, title {x}}", false, "a:misc;",
         "Expected = after field type: malformed .bib file.|"},
        {"file ends inside a value", "@misc{a, title = {A}}\n@misc{b, title = {unfinished", false,
         "a:misc title=A;b:misc title=unfinished;", malformedEnd},
        {"file ends before a record closes", "@misc{a, title = {A}", false, "a:misc title=A;",
         malformedEnd},
        {"file ends after =", "@misc{a, title = ", false, "a:misc;",
         "Unexpected end of file: malformed .bib file.|"},
        {"file ends inside a string record", "@string{x = {y}", false, "", malformedEnd},
        {"file ends after @", "@", false, "",
         "Expected { or ( after record type: malformed .bib file.|"},
        {"empty file", "\n \t\n", true, "", ""},
        {"keys and values over the old limits are kept whole",
         "@misc{" + longKey + ", title = {" + longValue + "}}", true,
         longKey + ":misc title=" + longValue + ";", ""},
        {"deeply nested braces in a value", "@misc{a, title = {" + deepValue + "}}", true,
         "a:misc title=x;", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        resetForTest();
        ScratchDir dir;
        dir.write("refs.bib", c.text);
        EXPECT_EQ(readBibFile(dir.file("refs.bib")), c.ok);
        EXPECT_EQ(dumpBibTable(), c.entries);
        EXPECT_EQ(join(capturedErrors), eachNaming(c.errors, dir.file("refs.bib")));
        // The message is expected for malformed and empty files as well, since it is given once
        // the file is open and before its content is judged.
        EXPECT_EQ(join(capturedInfos), "Reading .bib file...|");
    }
}

// The reader leaves the report of a missing file to its caller: the bibliography step gives the
// error, as the "database missing" case further down expects.
TEST(BibReader, MissingFileFailsWithoutMessage) {
    EXPECT_FALSE(readBibFile("/nonexistent/refs.bib"));
    EXPECT_TRUE(capturedErrors.empty());
    EXPECT_TRUE(capturedInfos.empty());
}

TEST(BibTokens, ReadersStopWhereTheFormatSays) {
    CharStream in;
    // The leading byte 0xff must be skipped along with the blanks, or it would become part of the
    // first token.
    in.text = "\xff \t\r\nname}(\")x=rest of line\r\nnext";
    std::string buffer;
    skipWhiteSpace(in);
    // A token runs up to the equals sign, which stays unread; braces, parentheses and quotes do
    // not end it. The result is the length, here the 9 characters of name}(")x.
    EXPECT_EQ(readToken(in, buffer), 9u);
    EXPECT_EQ(buffer, "name}(\")x");
    EXPECT_EQ(in.get(), '=');
    EXPECT_EQ(readToLineEnd(in, buffer), 12u);
    EXPECT_EQ(buffer, "rest of line");
    // The line's end is left in the stream, so the caller still has to skip it.
    EXPECT_EQ(in.peek(), '\r');

    // With both flags off, inner braces are kept and a quote is plain text. The brace opened
    // before b is matched by the one after c, so the one after d closes the group, and reading
    // stops just past it.
    CharStream group;
    group.text = "a {b \"c} d} tail";
    bool closed = false;
    readDelimited(group, buffer, false, false, &closed);
    EXPECT_EQ(buffer, "a {b \"c} d");
    EXPECT_TRUE(closed);
    EXPECT_EQ(group.text.substr(group.pos), " tail");

    // Rewinding reads the same text again with both flags on: braces are now dropped but still
    // counted, so the quote at depth one does not end the value.
    group.pos = 0;
    readDelimited(group, buffer, true, true, &closed);
    EXPECT_EQ(buffer, "a b \"c d") << "a quote inside braces is text";
    EXPECT_TRUE(closed);

    // Here the quote comes after the inner group has closed, at the outer level, so it ends the
    // value and is consumed; the text after it is left for the next read.
    group.pos = 0;
    group.text = "a {b} \"c} d";
    readDelimited(group, buffer, true, true, &closed);
    EXPECT_EQ(buffer, "a b ");
    EXPECT_TRUE(closed);
    EXPECT_EQ(group.text.substr(group.pos), "c} d");

    // The earlier calls left closed true, so this also checks that the reader sets it to false
    // when the text runs out. What was read up to there stays in the buffer.
    group.pos = 0;
    group.text = "{open";
    readDelimited(group, buffer, false, false, &closed);
    EXPECT_EQ(buffer, "{open");
    EXPECT_FALSE(closed);
}

// The formatter gets entries built by hand, so these cases don't depend on the .bib reader. Items
// that are absent matter as much as those present, since they change the punctuation and spaces
// around them.
TEST(BibFormat, EachEntryTypeWritesItsItems) {
    struct Case {
        const char* what;
        BibEntry entry;
        std::string trace;
    };
    std::vector<Case> cases;
    // In the trace, "<name/n" and ">name/n" mark the start and end of a macro with n arguments,
    // and "(name:i" and ")name:i" those of its argument i; other characters are text. Each entry
    // is a bibitem whose first argument is the reference's section text and whose second is the
    // formatted entry.
    const std::string head = "<bibitem/2(bibitem:1[1])bibitem:1(bibitem:2 ";
    const std::string tail = ")bibitem:2>bibitem/2";
    const auto bold = [](const std::string& t) { return "<bf/1(bf:1" + t + ")bf:1>bf/1"; };
    const auto italic = [](const std::string& t) { return "<it/1(it:1" + t + ")it:1>it/1"; };
    {
        BibEntry e = entry("article");
        e.author = "A. Smith";
        e.title = "On Things";
        e.journal = "J. Stuff";
        e.volume = "3";
        e.number = "2";
        e.pages = "1--9";
        e.year = "1990";
        cases.push_back({"full article", e,
                         bold("A. Smith") + ". 1990. On Things. " + italic("J. Stuff") + ", " +
                             bold("3") + "(2), pages 1--9."});
    }
    {
        // The author already ends in a stop, so only a space follows instead of ". ". Without a
        // year the month still appears in parentheses, and the article's closing stop is written
        // even with no pages before it.
        BibEntry e = entry("ARTICLE");
        e.author = "B. Jones Jr.";
        e.month = "May";
        cases.push_back({"bare article in capitals, author ending in a stop, month only", e,
                         bold("B. Jones Jr.") + "  (May). ."});
    }
    {
        // The title wins over the booktitle, which is not shown. A missing author still gives an
        // empty bold group, but no stop after it.
        BibEntry e = entry("PhdThesis");
        e.title = "Thesis";
        e.booktitle = "unused";
        e.editor = "E";
        e.institution = "I";
        e.organization = "O";
        e.publisher = "P";
        e.address = "A";
        cases.push_back({"thesis with every book item, no author, type in any case", e,
                         bold("") + " " + italic("Thesis. ") + "PhD thesis. Ed. E. I. O. P. A. "});
    }
    {
        BibEntry e = entry("techreport");
        e.booktitle = "Report";
        e.year = "2001";
        cases.push_back({"report shows the booktitle without a title", e,
                         bold("") + " 2001. " + italic("Report. ") + "Technical report. "});
    }
    {
        BibEntry e = entry("inproceedings");
        e.author = "C";
        e.title = "Paper";
        e.booktitle = "Proc";
        e.editor = "Ed";
        e.publisher = "Pub";
        e.address = "Town";
        e.volume = "4";
        e.number = "5";
        e.chapter = "6";
        e.pages = "7--8";
        cases.push_back({"inproceedings with everything", e,
                         bold("C") + ". Paper, from " + italic("Proc.") + ", ed. Ed Pub, Town. " +
                             bold("4") + "(5). Chap. 6, pages 7--8."});
    }
    {
        // Number and pages change their form with what precedes them: after a volume the number is
        // "(5)", without one "Number 5."; after a chapter the pages start in lower case, without
        // one "Pages 9." begins a sentence.
        BibEntry e = entry("inbook");
        e.address = "Town";
        e.number = "5";
        e.pages = "9";
        cases.push_back({"inbook without publisher, volume or chapter", e,
                         bold("") + "  Town. Number 5. Pages 9."});
    }
    {
        BibEntry e = entry("patent");
        e.author = "D";
        e.year = "1999";
        e.title = "Not shown";
        cases.push_back({"unknown type: author and date only", e, bold("D") + ". 1999. "});
    }
    {
        // The title has the form the reader leaves behind, with a closing brace kept after a
        // control word. That unmatched brace must end the name TeX and then vanish; the dollar
        // signs go too, and the tilde becomes a space.
        BibEntry e = entry("misc");
        e.author = "J\\\"org Fran\\c{c}ois \\ss";
        e.title = "\\TeX} \\& $x^2$~more";
        cases.push_back({"fields are LaTeX: accents, escaped characters, braces, names", e,
                         bold("J\xC3\xB6rg Fran\xC3\xA7ois \xC3\x9F") + ". " + italic("TeX & x^2 more. ")});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        resetForTest();
        startEventTrace();
        RefEntry ref{"k", std::string("??"), "[1]"};
        formatBibEntry(ref, c.entry);
        EXPECT_EQ(eventTrace(), head + c.trace + tail);
    }
}

TEST(Bibliography, NumbersCitedKeysFoundInTheDatabaseAndKeepsTheListForTheNextRun) {
    ScratchDir dir;
    dir.write("refs.bib",
              "@misc{a, author = {Ann}}\n@misc{c, author = {Cy}}\n@misc{d, author = {Dee}}\n");
    // Stands for the reference file of an earlier run: label, file name and section text. The
    // number [7] is out of date on purpose, to show that it is used until the bibliography step
    // assigns a new one.
    dir.write("doc.ref", "a ?? [7]\n");
    loadReferences(dir.file("doc.ref"));
    reader.bibFileName = dir.file("doc.bb");
    reader.tempBibFileName = dir.file("doc.bb1");

    EXPECT_EQ(addCitation("a")->sectionText, "[7]");
    const RefEntry* b = addCitation("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->fileName, "??");
    EXPECT_EQ(b->sectionText, "??");
    addCitation("a");
    addCitation("c");
    // Citing a again adds nothing, and the order of first citation is kept, which is the order the
    // numbers follow. The key d is in the database but never cited, so it must not reach the list.
    EXPECT_EQ(bibliography.citedKeys, (std::vector<std::string>{"a", "b", "c"}));

    // The recording handlers write events straight to the trace, and text to the
    // current output, which is the list file while the list is written.
    startEventTrace();
    // The name is given without its extension here and with it in the second step below; both must
    // find refs.bib.
    bibliographyStep("refs");
    EXPECT_TRUE(runOutputs.commit());
    const std::string events = "<references/0>references/0"
                               "<bibitem/2(bibitem:1)bibitem:1(bibitem:2<bf/1(bf:1)bf:1>bf/1"
                               ")bibitem:2>bibitem/2"
                               "<bibitem/2(bibitem:1)bibitem:1(bibitem:2<bf/1(bf:1)bf:1>bf/1"
                               ")bibitem:2>bibitem/2";
    EXPECT_EQ(eventTrace(), events);
    EXPECT_EQ(lookupReference("a")->sectionText, "[1]");
    EXPECT_EQ(lookupReference("b")->sectionText, "??");
    EXPECT_EQ(lookupReference("c")->sectionText, "[2]");
    EXPECT_EQ(join(capturedInfos),
              "Run Quillon again to include bibliography.|Reading .bib file...|"
              "Resolving bibliographic references...|Warning: bib ref b not resolved.|");
    EXPECT_TRUE(capturedErrors.empty());
    // After the commit the list is under its final name and the temporary file is gone.
    EXPECT_FALSE(dir.exists("doc.bb1"));
    const std::string list = "[1] Ann. [2] Cy. ";
    EXPECT_EQ(dir.read("doc.bb"), list);

    // The next run's \bibliography copies the kept list into the document before writing
    // anew.
    capturedInfos.clear();
    bibliographyStep("refs.bib");
    EXPECT_TRUE(runOutputs.commit());
    // The trace was not restarted, so it holds the first step's events, then the kept list copied
    // as text, then the events of writing the list anew. The file itself is replaced, not added
    // to.
    EXPECT_EQ(eventTrace(), events + list + events);
    EXPECT_EQ(dir.read("doc.bb"), list);
    // With a kept list present, the hint to run again no longer comes first.
    EXPECT_EQ(capturedInfos.front(), "Reading .bib file...");
}

TEST(Bibliography, FailedDatabaseLeavesCitationsUnnumberedAndTheOldList) {
    const struct {
        const char* what;
        const char* bib; // none: no database file
        std::string errors;
    } cases[] = {
        {"database missing", nullptr, ".bib file not found or malformed. (refs)|"},
        {"database malformed", "@misc{a }\noops",
         "Expected @: malformed .bib file. (refs.bib)|.bib file not found or malformed. (refs.bib)|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        resetForTest();
        ScratchDir dir;
        if (c.bib) dir.write("refs.bib", c.bib);
        dir.write("doc.bb", "OLD LIST");
        reader.bibFileName = dir.file("doc.bb");
        reader.tempBibFileName = dir.file("doc.bb1");
        addCitation("a");
        startEventTrace();
        bibliographyStep("refs");
        EXPECT_TRUE(runOutputs.commit());
        EXPECT_EQ(eventTrace(), "OLD LIST");
        EXPECT_EQ(join(capturedErrors), c.errors);
        EXPECT_EQ(lookupReference("a")->sectionText, "??");
        EXPECT_EQ(dir.read("doc.bb"), "OLD LIST");
        EXPECT_FALSE(dir.exists("doc.bb1"));
    }
}

namespace {

const std::string bibData = std::string(QUILLON_TEST_DATA) + "/bib/";

// Compares whole messages, not parts of them. Where a test expects a message to be absent, the
// text must match the program's wording exactly, or the check would pass for the wrong reason.
bool infoShown(const std::string& text) {
    return std::find(capturedInfos.begin(), capturedInfos.end(), text) != capturedInfos.end();
}

// The first name in each row is a file in the scratch directory; the other two are files in the
// test data. Equal second and third names mean the second run must not change that output, as for
// two of the three HTML files.
struct TwoRunCase {
    const char* what;
    ConversionMode mode;
    const char* output;
    // written file, expected after the first run, expected after the second run
    std::vector<std::array<const char*, 3>> files;
};

} // namespace

TEST(BibliographyConversion, CitationsGetTheirNumbersOnTheSecondRun) {
    const TwoRunCase cases[] = {
        {"rtf", ConversionMode::Rtf, "cite.rtf", {{"cite.rtf", "cite.first.rtf", "cite.second.rtf"}}},
        {"xlp", ConversionMode::Xlp, "cite.xlp", {{"cite.xlp", "cite.first.xlp", "cite.second.xlp"}}},
        {"html", ConversionMode::Html, "cite.html",
         {{"cite_contents.html", "cite_contents.first.html", "cite_contents.second.html"},
          {"cite1.html", "cite1.html", "cite1.html"},
          {"cite.con", "cite.con.html", "cite.con.html"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        resetForTest();
        ScratchDir dir;
        dir.write("cite.tex", readFile(bibData + "cite.tex"));
        dir.write("refs.bib", readFile(bibData + "refs.bib"));
        options.conversionMode = c.mode;
        options.inputFileName = dir.file("cite.tex");
        options.outputFileName = dir.file(c.output);

        ASSERT_TRUE(runConversion());
        EXPECT_TRUE(infoShown("Run Quillon again to include bibliography."));
        EXPECT_TRUE(infoShown("Warning: unresolved citation smith."));
        for (const auto& f : c.files) EXPECT_EQ(dir.read(f[0]), readFile(bibData + f[1])) << f[0];
        // The heading selects the document as the output, so the kept list is empty.
        EXPECT_TRUE(dir.exists("cite.bb"));
        // Even an empty list file counts as kept, as the second run below no longer asks to be run
        // again.
        EXPECT_EQ(dir.read("cite.bb"), "");
        EXPECT_FALSE(dir.exists("cite.bb1"));
        // The run clears its table and cited keys at the end, so the second run in this same
        // process can't take the numbers from them.
        EXPECT_TRUE(bibliography.bibTable.empty());
        EXPECT_TRUE(bibliography.citedKeys.empty());

        capturedInfos.clear();
        ASSERT_TRUE(runConversion());
        EXPECT_FALSE(infoShown("Run Quillon again to include bibliography."));
        EXPECT_FALSE(infoShown("Warning: unresolved citation smith."));
        for (const auto& f : c.files) EXPECT_EQ(dir.read(f[0]), readFile(bibData + f[2])) << f[0];
        EXPECT_TRUE(capturedErrors.empty());
    }
}

// The writers write a field as they write the document's text: its characters in their
// own form, its braces and backslashes as characters, not as markup.
TEST(BibliographyConversion, FieldsAreWrittenAsText) {
    const struct {
        ConversionMode mode;
        const char* output;
        const char* expected;
    } cases[] = {
        {ConversionMode::Rtf, "doc.rtf", "{\\b M\\'fcller \\\\ \\{x\\} <y>}"},
        {ConversionMode::Html, "doc.html", "<B>M&#252;ller \\ {x} &lt;y&gt;</B>"},
    };
    for (const auto& c : cases) {
        resetForTest();
        ScratchDir dir;
        // After C++ unescaping, the author holds an accent command, a named backslash followed by
        // a control space, escaped braces and plain angle brackets. RTF must escape the backslash
        // and braces, HTML the angle brackets, and each has its own form for the accented letter.
        dir.write("refs.bib", "@misc{a, author = {M{\\\"u}ller \\textbackslash\\ \\{x\\} <y>}}\n");
        dir.write("doc.tex", "\\documentstyle{article}\n\\begin{document}\n\\cite{a}\n\\bibliography{refs}\n\\end{document}\n");
        options.conversionMode = c.mode;
        options.inputFileName = dir.file("doc.tex");
        options.outputFileName = dir.file(c.output);
        ASSERT_TRUE(runConversion());
        ASSERT_TRUE(runConversion());
        // A conversion to HTML writes several pages, so all of them are joined and the test need
        // not know which one holds the list. The order in which the directory is walked doesn't
        // matter, as the expected text lies within a single file.
        std::string out;
        for (const auto& file : std::filesystem::directory_iterator(dir.path()))
            if (file.path().extension() == ".rtf" || file.path().extension() == ".html")
                out += dir.read(file.path().filename().string());
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    }
}

// A list of keys numbers each key; \nocite{*} lists the rest of the database after them.
TEST(BibliographyConversion, KeyListsAndEveryEntry) {
    resetForTest();
    ScratchDir dir;
    dir.write("refs.bib", "@misc{a, title = {A}}\n@misc{b, title = {B}}\n@misc{c, title = {C}}\n");
    dir.write("doc.tex", "\\documentstyle{article}\n\\begin{document}\n"
                         "See \\cite{b, a}.\\nocite{*}\n\\bibliography{refs}\n\\end{document}\n");
    options.conversionMode = ConversionMode::Rtf;
    options.inputFileName = dir.file("doc.tex");
    options.outputFileName = dir.file("doc.rtf");
    ASSERT_TRUE(runConversion());
    ASSERT_TRUE(runConversion());
    // Numbers follow the citations and not the database: b is cited first and gets [1], a gets
    // [2], and c, brought in only by the star, gets [3]. The space after the comma in the key list
    // must not become part of the key a.
    EXPECT_EQ(dir.read("doc.ref"), "b ?? [1]\na ?? [2]\nc ?? [3]\nreferences ?? chapter \n");
    const std::string rtf = dir.read("doc.rtf");
    EXPECT_NE(rtf.find("See [1, 2]."), std::string::npos);
    for (const char* item : {"[1]", "[2]", "[3]"}) EXPECT_NE(rtf.find(item), std::string::npos);
    // The star must be taken as a request for all entries and not looked up as a key.
    EXPECT_FALSE(infoShown("Warning: bib ref * not resolved."));
    EXPECT_TRUE(capturedErrors.empty());
}
