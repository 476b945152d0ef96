// The chunk tree that source text becomes, with the messages the parser reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/document.h"
#include "reader/parser.h"
#include "reader/source.h"
#include "reader/traversal.h"
#include "services/init_file.h"
#include "support/harness.h"

namespace {

struct TreeCase {
    const char* source;
    const char* tree;
    std::vector<std::string> errors;
};

// Messages name the scratch file by its full path; the tables show only its name.
std::vector<std::string> errorsWithoutDirectories() {
    std::vector<std::string> errors = capturedErrors;
    for (std::string& e : errors) {
        auto at = e.find(" of /");
        if (at != std::string::npos) e.erase(at + 4, e.find_last_of('/') - at - 3);
    }
    return errors;
}

void expectTree(const TreeCase& c) {
    resetForTest();
    const DocChunk* root = parseSource(c.source);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(dumpChunk(*root), c.tree) << "source: " << c.source;
    EXPECT_EQ(errorsWithoutDirectories(), c.errors) << "source: " << c.source;
    EXPECT_EQ(checkChunkTree(*root), std::vector<std::string>{}) << "source: " << c.source;
}

std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

std::size_t treeDepth(const DocChunk& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const DocChunk*, std::size_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        auto [chunk, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (const DocChunk* child : chunk->children()) pending.emplace_back(child, depth + 1);
    }
    return deepest;
}

} // namespace

TEST(ReaderParser, ArgumentsAndOptionalArguments) {
    const TreeCase cases[] = {
        {"\\section{Intro}\n", "\\toplevel{\\section{\"Intro\"}\"\n\"}", {}},
        {"\\section[Short]{Long title}\n", "\\toplevel{\\section[\"Short\"]{\"Long title\"}\"\n\"}", {}},
        {"\\item[Label] text\n", "\\toplevel{\\item[\"Label\"]\" text\n\"}", {}},
        // "item" takes no argument, and no bracket follows the name directly.
        {"\\item [Label]\n", "\\toplevel{\\item\" [Label]\n\"}", {}},
        // An optional argument after the first place uses up no mandatory one.
        {"\\bibitem{a}[b]{c}\n", "\\toplevel{\\bibitem{\"a\"}[\"b\"]{\"c\"}\"\n\"}", {}},
        {"\\section(par)x\n", "\\toplevel{\\section[\"par\"]\"x\n\"}", {}},
        // In a formula a bracket after a name that takes no argument is the formula's.
        {"$\\cdots[0,1[$ \\cdots[x]\n", "\\toplevel{\\_$\\cdots\"[0,1[\"\\_$\" \"\\cdots[\"x\"]\"\n\"}", {}},
        // Only the bracket that matches the opening one closes: the other kind is text.
        {"\\item[(a)] x\n", "\\toplevel{\\item[\"(a)\"]\" x\n\"}", {}},
        {"\\section[f(x)]{T}\\section(a[1])y\n",
         "\\toplevel{\\section[\"f(x)\"]{\"T\"}\\section[\"a[1]\"]\"y\n\"}", {}},
        {"\\parindent 0pt\n", "\\toplevel{\\parindent{\"0pt\"}\"\n\"}", {}},
        {"\\parindent=0pt\n", "\\toplevel{\\parindent{\"0pt\"}\"\n\"}", {}},
        // A brace after the space opens the argument, as in TeX; a font declaration keeps
        // the bare word, which is empty here, and the group is a solo block.
        {"\\section {Intro}\n", "\\toplevel{\\section{\"Intro\"}\"\n\"}", {}},
        {"\\setcounter {a}  {1}x\n", "\\toplevel{\\setcounter{\"a\"}{\"1\"}\"x\n\"}", {}},
        {"\\bf {x}\n", "\\toplevel{\\bf{}\\solo block{\"x\"}\"\n\"}", {}},
        // No test follows a name: the rest of the word is the argument.
        {"\\sectionmark{x}\n", "\\toplevel{\\section{\"mark\"}\\solo block{\"x\"}\"\n\"}", {}},
        {"\\\\ \\ x\\{\\$\n", "\\toplevel{\\\\\" \"\\ \"x\"\\{\\$\"\n\"}", {}},
        {"[a]b\n", "\\toplevel{\"[a]b\n\"}{}", {}},
    };
    for (const TreeCase& c : cases) expectTree(c);
}

TEST(ReaderParser, EnvironmentsGroupsAndSpecialCharacters) {
    const TreeCase cases[] = {
        {"\\begin{tabular}{ll}a & b\\end{tabular}\n",
         "\\toplevel{\\tabular{\"ll\"}{\"a\"\\_&\"b\"}\"\n\"}", {}},
        {"\\begin{tabular}[t]{ll}a & b\\end{tabular}\n",
         "\\toplevel{\\tabular[\"t\"]{\"ll\"}{\"a\"\\_&\"b\"}\"\n\"}", {}},
        // Every argument before the body ends at its own brace, however many there are.
        {"\\begin{multicolumn}{2}{c}body\\end{multicolumn}after\n",
         "\\toplevel{\\multicolumn{\"2\"}{\"c\"}{\"body\"}\"after\n\"}", {}},
        {"\\begin{figure}[h]body\\end{figure}\n",
         "\\toplevel{\\figure[\"h\"]{\"body\"}\"\n\"}", {}},
        {"\\begin{figure}[h]body\\end{figure}\n", "\\toplevel{\\figure[\"h\"]{\"body\"}\"\n\"}", {}},
        {"\\begin{itemize}\n\\item x\n\\end{itemize}\n",
         "\\toplevel{\\itemize{\"\n\"\\item\" x\n\"}\"\n\"}", {}},
        // An environment is named whole: one that only begins with a name of the table is
        // unknown, read as text, and its "}" no longer closes the argument around it.
        {"\\begin{itemizex}\n", "\\toplevel{\"begin\"\\solo block{\"itemizex\"}\"\n\"}",
         {"Could not find macro: \\begin{itemizex}"}},
        {"\\begin{center}\\begin{items}x\\end{items}\\end{center}y\n",
         "\\toplevel{\\center{\"begin\"\\solo block{\"items\"}\"x\"\"end\"\\solo block{\"items\"}}\"y\n\"}",
         {"Could not find macro: \\begin{items}x\\end{i", "Could not find macro: \\end{items}\\end{cent"}},
        // A starred environment without a form of its own is the plain one, up to its
        // own end.
        {"\\begin{center*}x\\end{center*}y\\begin{verbatim*}a{\\b\\end{verbatim*}z\n",
         "\\toplevel{\\center{\"x\"}\"y\"\\verbatim{\"a{\\b\"}\"z\n\"}", {}},
        {"{\\bf bold} plain\n", "\\toplevel{\\bf{\"bold\"}\" plain\n\"}", {}},
        // Each group keeps its own closing brace.
        {"\\title{a{{x}}b}c\n", "\\toplevel{\\title{\"a\"\\solo block{\\solo block{\"x\"}}\"b\"}\"c\n\"}", {}},
        {"a%comment\nb\n", "\\toplevel{\"ab\n\"}", {}},
        {"x & y\n", "\\toplevel{\"x\"\\_&\"y\n\"}", {}},
        {"x\t \t& \ty\n", "\\toplevel{\"x\"\\_&\"y\n\"}", {}},
        {"$$a$b~c#d\ttab\n", "\\toplevel{\\$$\"a\"\\_$\"b\"\\_~\"c\"\\_#\"d tab\n\"}", {}},
        {"text\n\nmore\n", "\\toplevel{\"text\"\\par\"\nmore\n\"}", {}},
    };
    for (const TreeCase& c : cases) expectTree(c);
}

TEST(ReaderParser, MissingMacrosStayAsText) {
    const TreeCase cases[] = {
        {"\\foo bar\n", "\\toplevel{\"foo bar\n\"}", {"Could not find macro: \\foo bar"}},
        {"\\undefinedmacro with a long tail\n", "\\toplevel{\"undefinedmacro with a long tail\n\"}",
         {"Could not find macro: \\undefinedmacro with"}},
        {"\\begin{foo}x\\end{foo}\n",
         "\\toplevel{\"begin\"\\solo block{\"foo\"}\"x\"\"end\"\\solo block{\"foo\"}\"\n\"}",
         {"Could not find macro: \\begin{foo}x\\end{foo", "Could not find macro: \\end{foo}"}},
        // A group whose macro takes no argument, or is unknown, keeps its closing brace.
        {"\\title{The {\\LaTeX} way}\n",
         "\\toplevel{\\title{\"The \"\\solo block{\\LaTeX}\" way\"}\"\n\"}", {}},
        {"\\title{a {\\foo x} b}\n", "\\toplevel{\\title{\"a \"\\solo block{\"foo x\"}\" b\"}\"\n\"}",
         {"Could not find macro: \\foo x} b}"}},
        // A bare word ends at a brace, a backslash or a comment.
        {"{\\large\\bf Title} x\n", "\\toplevel{\\large{\\bf{\"Title\"}}\" x\n\"}", {}},
        {"\\parindent 0pt\n\nx\n", "\\toplevel{\\parindent{\"0pt\"}\\par\"\nx\n\"}", {}},
        {"\\parindent 0pt% none\n", "\\toplevel{\\parindent{\"0pt\"}}", {}},
    };
    for (const TreeCase& c : cases) expectTree(c);
}

TEST(ReaderParser, AccentsAndForeignLettersAreTheirCharacters) {
    // Each character begins a text of its own, as the text before a backslash is closed.
    const TreeCase cases[] = {
        {"M\\\"uller caf\\'e \\^o \\~n \\`a \\=a \\.z\n",
         "\\toplevel{\"M\"\"\u00fcller caf\"\"\u00e9 \"\"\u00f4 \"\"\u00f1 \"\"\u00e0 \"\"\u0101 \"\"\u017c\n\"}",
         {}},
        {"\\'{e}\\\"{\\i}\\^{\\j}\\'\\i \\~{}user \\'{}x\n",
         "\\toplevel{\"\u00e9\"\"\u00ef\"\"\u0135\"\"\u00ed \"\"~user \"\"\u00b4x\n\"}", {}},
        {"\\c{c}\\c c\\v{s}\\u g\\H{o}\\k{a}\\r{a}\\d{h}\\b{k}\\'q\n",
         "\\toplevel{\"\u00e7\"\"\u00e7\"\"\u0161\"\"\u011f\"\"\u0151\"\"\u0105\"\"\u00e5\"\"h\u0323\"\"k\u0331\"\"q\u0301\n\"}",
         {}},
        {"Stra\\ss e \\ss{}x {\\o} \\AE\\oe\\l\n",
         "\\toplevel{\"Stra\"\"\u00dfe \"\"\u00dfx \"\\solo block{\"\u00f8\"}\" \"\"\u00c6\"\"\u0153\"\"\u0142\n\"}",
         {}},
        // In a tabbing block "\=" and "\`" set and use tab stops before a word.
        {"Name\\=Value\\`x\n", "\\toplevel{\"Name\"\\=\"Value\"\\`\"x\n\"}", {}},
        // Names that only begin like an accent or a letter are macros as before.
        {"\\cite{k}\\ssx\n", "\\toplevel{\\cite{\"k\"}\"ssx\n\"}", {"Could not find macro: \\ssx"}},
    };
    for (const TreeCase& c : cases) expectTree(c);
}

TEST(ReaderParser, UnmatchedBraceAtTopLevelIsReportedAndReadingGoesOn) {
    expectTree({"a\nb}c\n\\bf{d}}e\n", "\\toplevel{\"a\nbc\n\"\\bf{\"d\"}\"e\n\"}",
                {"Unmatched } ignored in line 2 of input.tex.",
                 "Unmatched } ignored in line 3 of input.tex."}});
    // Inside an argument an unmatched "}" still ends that argument.
    expectTree({"\\begin{center}x}y\\end{center}\n",
                "\\toplevel{\\center{\"x\"}\"y\"\"end\"\\solo block{\"center\"}\"\n\"}",
                {"Could not find macro: \\end{center}"}});
}

TEST(ReaderParser, ArgumentWithoutDelimiterLeavesTheClosingToItsOwner) {
    const TreeCase cases[] = {
        // "\footnotemark" is "\footnote" and the text "mark"; the title keeps its brace.
        {"\\title{T\\footnotemark}x\n", "\\toplevel{\\title{\"T\"\\footnote{\"mark\"}}\"x\n\"}", {}},
        {"\\title{a \\emph{x} b} c\n",
         "\\toplevel{\\title{\"a \"\\em{\"ph\"\\solo block{\"x\"}\" b\"}}\" c\n\"}", {}},
        {"\\vspace{2\\baselineskip} text\n", "\\toplevel{\\vspace{\"2\"\\baselineskip{}}\" text\n\"}", {}},
        {"{\\em a \\bf b} c\n", "\\toplevel{\\em{\"a \"\\bf{\"b\"}}\" c\n\"}", {}},
        {"\\title{\\bf\\it x}y\n", "\\toplevel{\\title{\\bf{\\it{\"x\"}}}\"y\n\"}", {}},
        // In an optional argument its "]" or ")" ends the argument too.
        {"\\begin{itemize}\\item[\\labelsep] x\\end{itemize}\n",
         "\\toplevel{\\itemize{\\item[\\label{\"sep\"}]\" x\"}\"\n\"}", {}},
        {"\\begin{center}a\\\\[0.2\\baselineskip]b\\end{center}c\n",
         "\\toplevel{\\center{\"a\"\\\\[\"0.2\"\\baselineskip{}]\"b\"}\"c\n\"}", {}},
        // A bracket after the space that ends a group's macro name is text.
        {"\\item[{\\tt [a-z]}\\hfill] x\n", "\\toplevel{\\item[\\tt{\"[a-z]\"}\\hfill]\" x\n\"}", {}},
        {"{\\bf [x] y} z\n", "\\toplevel{\\bf{\"[x] y\"}\" z\n\"}", {}},
        {"\\section(x\\footnotemark)z\n", "\\toplevel{\\section[\"x\"\\footnote{\"mark\"}]\"z\n\"}", {}},
        // In a formula the closing dollar sign ends it: "\alpha" reads as "\alph" and "a".
        {"$\\alpha$, text\n", "\\toplevel{\\_$\\alph{\"a\"}\\_$\", text\n\"}", {}},
        {"\\(\\alpha\\) x\n", "\\toplevel{\\(\\alph{\"a\"}\\)\" x\n\"}", {}},
        {"\\title{$$\\alpha$$ rays} c\n",
         "\\toplevel{\\title{\\$$\\alph{\"a\"}\\$$\" rays\"}\" c\n\"}", {}},
        {"\\bf\nx $y$ z\n", "\\toplevel{\\bf{\"\nx \"\\_$\"y\"\\_$\" z\n\"}}", {}},
        // The end of any environment around it ends it.
        {"\\begin{center}\\bf\nx\n\\end{center}y\n", "\\toplevel{\\center{\\bf{\"\nx\n\"}}\"y\n\"}", {}},
        {"\\begin{document}\n\\bf\nx\n\\end{document}\n",
         "\\toplevel{\\document{\"\n\"\\bf{\"\nx\n\"}}\"\n\"}", {}},
        {"\\begin{center}\\begin{itemize}\\item \\bf x\\end{itemize}y\\end{center}\n",
         "\\toplevel{\\center{\\itemize{\\item\" \"\\bf{\"x\"}}\"y\"}\"\n\"}", {}},
        {"\\begin{center}\\begin{center}\\bf\nx\\end{center}y\\end{center}z\n",
         "\\toplevel{\\center{\\center{\\bf{\"\nx\"}}\"y\"}\"z\n\"}", {}},
        // Once the environment is closed, its end stops nothing.
        {"\\begin{center}a\\end{center}\\title{\\bf\nb\\end{center}c}\n",
         "\\toplevel{\\center{\"a\"}\\title{\\bf{\"\nb\"\"end\"\\solo block{\"center\"}\"c\"}}\"\n\"}",
         {"Could not find macro: \\end{center}c}"}},
        // An end that closes an outer environment stops it too; the inner environment then
        // meets that end as it always did.
        {"\\begin{center}\\begin{quote}\\bf x\\end{center}y\n",
         "\\toplevel{\\center{\\quote{\\bf{\"x\"}\"end\"\\solo block{\"center\"}\"y\n\"}}}",
         {"Could not find macro: \\end{center}y"}},
        // The text of an environment whose first argument nothing opens stays inside it.
        {"\\begin{tabular} ll\\end{tabular}x\n", "\\toplevel{\\tabular{}{\" ll\"}\"x\n\"}", {}},
        // At the top level the "}" is reported and skipped as ever.
        {"\\bf a}b\n", "\\toplevel{\\bf{\"a\"}\"b\n\"}", {"Unmatched } ignored in line 1 of input.tex."}},
        // A macro body's closing brace stays with it.
        {"\\newcommand{\\x}{a\\bf}\\x z\n", "\\toplevel{\\solo block{\"a\"\\bf{}}\" z\n\"}", {}},
        // Braced forms and bare words read as before.
        {"\\bf{x}y\n", "\\toplevel{\\bf{\"x\"}\"y\n\"}", {}},
        {"\\title{\\parindent 0pt}x\n", "\\toplevel{\\title{\\parindent{\"0pt\"}}\"x\n\"}", {}},
    };
    for (const TreeCase& c : cases) expectTree(c);
}

TEST(ReaderParser, ALengthWithoutBracesIsOneLength) {
    const TreeCase cases[] = {
        // The length ends where TeX ends it; the text after it stays text.
        {"\\vskip-2\\baselineskip\nText\n", "\\toplevel{\\vskip{\"-2\"\\baselineskip{}}\"\nText\n\"}", {}},
        {"\\parindent0pt\n\nx\n", "\\toplevel{\\parindent{\"0pt\"}\\par\"\nx\n\"}", {}},
        {"\\vspace\\baselineskip more\n", "\\toplevel{\\vspace{\\baselineskip{}}\" more\n\"}", {}},
        {"\\hskip-.5em plus 1fil minus 2pt x\n", "\\toplevel{\\hskip{\"-.5em plus 1fil minus 2pt\"}\" x\n\"}", {}},
        {"\\vspace*-1.5 cm plus x\n", "\\toplevel{\\vspace*{\"-1.5 cm\"}\" plus x\n\"}", {}},
        {"\\hspace-\\parindent y\n", "\\toplevel{\\hspace{\"-\"\\parindent{}}\" y\n\"}", {}},
        {"\\vskip-2 x\n", "\\toplevel{\\vskip{\"-2\"}\" x\n\"}", {}},
        {"\\topskip2ptx\n", "\\toplevel{\\topskip{\"2pt\"}\"x\n\"}", {}},
        // A length macro followed by text: no length, so an empty argument.
        {"\\baselineskip\n\nText\n", "\\toplevel{\\baselineskip{}\\par\"\nText\n\"}", {}},
        {"\\vskip 2pt\\vskip-1pt\\noindent x\n", "\\toplevel{\\vskip{\"2pt\"}\\vskip{\"-1pt\"}\\noindent\" x\n\"}", {}},
        {"\\vskip-\\noindent x\n", "\\toplevel{\\vskip{}\"-\"\\noindent\" x\n\"}", {}},
        {"\\begin{center}\\vskip-2\\baselineskip\nx\\end{center}y\n",
         "\\toplevel{\\center{\\vskip{\"-2\"\\baselineskip{}}\"\nx\"}\"y\n\"}", {}},
        // Braced forms and bare words read as before.
        {"\\vspace{-2\\baselineskip}x\n", "\\toplevel{\\vspace{\"-2\"\\baselineskip{}}\"x\n\"}", {}},
        {"\\vskip 2pt plus 1pt\n", "\\toplevel{\\vskip{\"2pt\"}\" plus 1pt\n\"}", {}},
        {"\\parskip=1ex x\n", "\\toplevel{\\parskip{\"1ex\"}\" x\n\"}", {}},
    };
    for (const TreeCase& c : cases) expectTree(c);
}

TEST(ReaderParser, AnArgumentAfterANameCutInsideAWordIsTheRestOfTheWord) {
    const TreeCase cases[] = {
        // "\titleref" is "\title" and "ref": the title takes nothing more.
        {"a \\titleref{s} b\n\nZ\n", "\\toplevel{\"a \"\\title{\"ref\"}\\solo block{\"s\"}\" b\"\\par\"\nZ\n\"}", {}},
        // The word ends the call: its other arguments stay empty.
        {"\\newcommand{\\tst}[2]{(#1/#2)}\\tstx a\n\nb\n", "\\toplevel{\\solo block{\"(\"{\"x\"}\"/\"{}\")\"}\" a\"\\par\"\nb\n\"}", {}},
        // A reference that drops its argument keeps the environment begun after it.
        {"\\refname{R}\n\\begin{thebibliography}{9}\n\\bibitem{a} Lamport.\n\\end{thebibliography}\n",
         "\\toplevel{\\ref{\"name\"}\\solo block{\"R\"}\"\n\"\\thebibliography{\"9\"}{\"\n\"\\bibitem{\"a\"}{}\" Lamport.\n\"}\"\n\"}",
         {}},
        // A font or size declaration sets the rest of the paragraph.
        {"\\smallcaps x\n\ny\n", "\\toplevel{\\small{\"caps x\"}\\par\"\ny\n\"}", {}},
        // A whole name's argument runs on as before.
        {"\\bf\nx\n\ny\n", "\\toplevel{\\bf{\"\nx\"\\par\"\ny\n\"}}", {}},
        {"\\title{a\\footnotemark\n\nb}c\n", "\\toplevel{\\title{\"a\"\\footnote{\"mark\"}\\par\"\nb\"}\"c\n\"}", {}},
    };
    for (const TreeCase& c : cases) expectTree(c);
}

// A declaration's word in an item's label ends at the bracket that closes the label, which
// would otherwise stay open and take the rest of the document.
TEST(ReaderParser, AWordInALabelEndsAtItsBracket) {
    expectTree({"\\begin{description}\\item[\\tt acmcs] ACM\n\\item[\\bf x]y\\end{description}\nafter\n",
                "\\toplevel{\\description{\\item[\\tt{\"acmcs\"}]\" ACM\n\"\\item[\\bf{\"x\"}]\"y\"}\"\nafter\n\"}",
                {}});
}

TEST(ReaderParser, OnlyASeparatorStandsBetweenANameAndItsBracket) {
    const TreeCase cases[] = {
        // titlesec's "\titleformat{\section}[block]": the "}" closes the group; before, it was
        // passed over as a separator and the group took the rest of the document.
        {"\\foo{\\section}[block]{B}\n\nZ\n", "\\toplevel{\"foo\"\\section{}\"[block]\"\\solo block{\"B\"}\\par\"\nZ\n\"}",
         {"Could not find macro: \\foo{\\section}[block"}},
        {"{\\bf}(x) y\n", "\\toplevel{\\bf{}\"(x) y\n\"}", {}},
        // A line end still stands between a name and its optional argument.
        {"\\section\n[a]{b}\n", "\\toplevel{\\section[\"a\"]\\solo block{\"b\"}\"\n\"}", {}},
    };
    for (const TreeCase& c : cases) expectTree(c);
}

TEST(ReaderParser, AnArgumentThatNoDelimiterOpensIsOneTokenUnlessItSetsAStyle) {
    const TreeCase cases[] = {
        // One character or one control sequence, as TeX reads it; the text goes on after it.
        {"\\cite|x| more\n", "\\toplevel{\\cite{\"|\"}\"x| more\n\"}", {}},
        {"\\label\\foo rest\n", "\\toplevel{\\label{\"foo\"}\" rest\n\"}", {"Could not find macro: \\foo"}},
        {"\\footnote\\LaTeX{} after\n", "\\toplevel{\\footnote{\\LaTeX}\\solo block{}\" after\n\"}", {}},
        {"\\newcommand{\\mk}[1]{}\\mk\\@gobble\n\\begin{document}x\\end{document}\n",
         "\\toplevel{\\solo block{}\"\n\"\\document{\"x\"}\"\n\"}", {"Could not find macro: \\@gobble"}},
        {"\\cite\xc3\xa9t\xc3\xa9\n", "\\toplevel{\\cite{\"\xc3\xa9\"}\"t\xc3\xa9\n\"}", {}},
        // No token there (blanks, the end of the line or of an environment around it, a
        // brace, a special character): the argument is empty. Blanks before a brace are
        // passed over; a comment may hide the line end before one.
        {"\\begin{center}\\cite\\end{center}y\n", "\\toplevel{\\center{\\cite{}}\"y\n\"}", {}},
        {"\\title{a\\cite}b\n", "\\toplevel{\\title{\"a\"\\cite{}}\"b\n\"}", {}},
        {"\\cite$x$\n", "\\toplevel{\\cite{}\\_$\"x\"\\_$\"\n\"}", {}},
        {"\\setcounter|x| more\n", "\\toplevel{\\setcounter{\"|\"}{\"x\"}\"| more\n\"}", {}},
        {"\\setcounter{a} {1} more\n", "\\toplevel{\\setcounter{\"a\"}{\"1\"}\" more\n\"}", {}},
        {"\\cite\nmore\n", "\\toplevel{\\cite{}\"\nmore\n\"}", {}},
        {"\\cite%\n  {k}more\n", "\\toplevel{\\cite{\"k\"}\"more\n\"}", {}},
        {"\\setcounter{a} %\nmore\n", "\\toplevel{\\setcounter{\"a\"}{}\" more\n\"}", {}},
        // A font or size declaration still sets the rest of its group.
        {"\\sl\\LaTeX{} y\n", "\\toplevel{\\sl{\\LaTeX\\solo block{}\" y\n\"}}", {}},
        {"\\newcommand{\\mdseries}[1]{#1}\\mdseries\\LaTeX{} y\n",
         "\\toplevel{\\solo block{{\\LaTeX\\solo block{}\" y\n\"}}}", {}},
        // Not so one that takes two arguments.
        {"\\newcommand{\\fontsize}[2]{}\\fontsize||more\n", "\\toplevel{\\solo block{}\"more\n\"}", {}},
    };
    for (const TreeCase& c : cases) expectTree(c);
}

TEST(ReaderParser, ACommentEndsAtItsFirstEnd) {
    const TreeCase cases[] = {
        // Code quoted in a comment opens nothing: the document goes on after it.
        {"a\n\\begin{comment}\n\\begin{document}\n{\\bf\n\\end{comment}\nb\n",
         "\\toplevel{\"a\n\"\\comment{\"\n\\begin{document}\n{\\bf\n\"}\"\nb\n\"}", {}},
        {"\\begin{comment}x\\foo{\\end{comment}y\n", "\\toplevel{\\comment{\"x\\foo{\"}\"y\n\"}", {}},
        {"\\title{a\\begin{comment}}\\end{comment}b}c\n",
         "\\toplevel{\\title{\"a\"\\comment{\"}\"}\"b\"}\"c\n\"}", {}},
        // Without an end it runs to the end of the input, as before.
        {"x\\begin{comment}\ny\n", "\\toplevel{\"x\"\\comment{\"\ny\n\"}}", {}},
    };
    for (const TreeCase& c : cases) expectTree(c);
}

TEST(ReaderParser, BracketsAfterTheBraceOfAGroupAreText) {
    const TreeCase cases[] = {
        {"{[b]} x\n", "\\toplevel{\\solo block{\"[b]\"}\" x\n\"}", {}},
        {"\\title{a{(c)}d}e\n", "\\toplevel{\\title{\"a\"\\solo block{\"(c)\"}\"d\"}\"e\n\"}", {}},
        {"{a(b)c}\n", "\\toplevel{\\solo block{\"a(b)c\"}\"\n\"}", {}},
        {"\\newcommand{\\x}[1]{(#1)}\\x{y}\n", "\\toplevel{\\solo block{\"(\"{\"y\"}\")\"}\"\n\"}", {}},
        {"\\item[{a]b}]c\n", "\\toplevel{\\item[\\solo block{\"a]b\"}]\"c\n\"}", {}},
    };
    for (const TreeCase& c : cases) expectTree(c);
}

TEST(ReaderParser, AGroupThatBeginsWithAMacroKeepsItsClosingBrace) {
    const TreeCase cases[] = {
        // The macro's own brace closed its argument; the group's still closes the group.
        {"\\title{A {\\bf{B}} C}x\n", "\\toplevel{\\title{\"A \"\\bf{\"B\"}\" C\"}\"x\n\"}", {}},
        {"{\\mbox{x} y}z\n", "\\toplevel{\\mbox{\"x\"}\\solo block{\" y\"}\"z\n\"}", {}},
        {"\\begin{itemize}\\item {\\bf{a}} b\\end{itemize}\n",
         "\\toplevel{\\itemize{\\item\" \"\\bf{\"a\"}\" b\"}\"\n\"}", {}},
        // An argument that took the group's brace leaves the others empty.
        {"\\title{{\\setcounter} a}b\n", "\\toplevel{\\title{\\setcounter{}{}\" a\"}\"b\n\"}", {}},
        // An environment in a group ends at its end, and the group after it.
        {"{\\begin{center}x\\end{center} y}z\n",
         "\\toplevel{\\center{\"x\"}\\solo block{\" y\"}\"z\n\"}", {}},
    };
    for (const TreeCase& c : cases) expectTree(c);
}

TEST(ReaderParser, VerbIsLiteralText) {
    const TreeCase cases[] = {
        {"\\verb|\\cite{x}| after\n", "\\toplevel{\\verb{\"\\cite{x}\"}\" after\n\"}", {}},
        {"\\verb*+ a  {b+x\n", "\\toplevel{\\verb{\" a  {b\"}\"x\n\"}", {}},
        {"\\verb||x\n", "\\toplevel{\\verb{\"\"}\"x\n\"}", {}},
        {"\\item[\\verb|]|]y\n", "\\toplevel{\\item[\\verb{\"]\"}]\"y\n\"}", {}},
        {"{\\verb[}[} z\n", "\\toplevel{\\solo block{\\verb{\"}\"}}\" z\n\"}", {}},
        // Without a second delimiter on its line, or without a delimiter, as ever.
        {"\\verb|open\nshut|\n", "\\toplevel{\\verb\"|open\nshut|\n\"}", {}},
        {"\\verb x\n", "\\toplevel{\\verb\" x\n\"}", {}},
        // Inline listings read their code as \verb does: "%" is no comment there.
        {"\\lstinline[language=C]!a%b! \\lstinline{f{x}} \\mintinline{c}|_|\n",
         "\\toplevel{\\verb{\"a%b\"}\" \"\\verb{\"f{x}\"}\" \"\\verb{\"_\"}\"\n\"}", {}},
    };
    for (const TreeCase& c : cases) expectTree(c);

    // Its argument text reads back as the same literal text.
    resetForTest();
    const DocChunk* root = parseSource("\\typeout{a \\verb|{x}| b \\verb*!|! c}\n");
    traversal.argumentTextBuffer.clear();
    chunkText(*root->children()[0]->children()[0]->children()[0]);
    EXPECT_EQ(traversal.argumentTextBuffer, "a \\verb|{x}| b \\verb!|! c");
}

TEST(ReaderParser, ShortVerbDelimitsLiteralText) {
    const TreeCase cases[] = {
        {"\\MakeShortVerb{\\|}|\\cite{x}| and |a|b\n",
         "\\toplevel{\\verb{\"\\cite{x}\"}\" and \"\\verb{\"a\"}\"b\n\"}", {}},
        // No closing delimiter on the line: the character is text.
        {"\\MakeShortVerb*{\\+}a+b\nc+\n", "\\toplevel{\"a+b\nc+\n\"}", {}},
        {"\\MakeShortVerb\\|\\DeleteShortVerb{\\|}|x|\n", "\\toplevel{\"|x|\n\"}", {}},
        // A letter or a character that has a meaning of its own is no delimiter.
        {"\\MakeShortVerb{\\$}$x$\n", "\\toplevel{\"MakeShortVerb\"\\solo block{\\$}\\_$\"x\"\\_$\"\n\"}",
         {"Could not find macro: \\MakeShortVerb{\\$}$x"}},
    };
    for (const TreeCase& c : cases) expectTree(c);
}

TEST(ReaderParser, VerbatimBlocks) {
    const TreeCase cases[] = {
        // Text after the begin is the first line; after the end, it is read on.
        {"a\n\\begin{verbatim} kept\n\\input{x}\n  {y}\n\n\\end{verbatim} kept too\nb\n",
         "\\toplevel{\"a\n\"\\verbatim{\" kept\n\\input{x}\n  {y}\n\n\"}\" kept too\nb\n\"}", {}},
        {"a\n\\begin{center}\n\\begin{verbatim}\nv\n\\end{verbatim}\\end{center}\nafter\n",
         "\\toplevel{\"a\n\"\\center{\"\n\"\\verbatim{\"v\n\"}}\"\nafter\n\"}", {}},
        {"a\n\\begin{verbatim}\n\\end{verbatim}\n", "\\toplevel{\"a\n\"\\verbatim{\"\"}}", {}},
        {"a\n\\begin{verbatim}\nnever closed\n", "\\toplevel{\"a\n\"\\verbatim{\"never closed\n\"}}", {}},
        // Indented, as lists and quotations often have them; its lines keep their indent.
        {"a\n  \\begin{verbatim}\n  \\input{x} $y$ %z\n\t\\end{verbatim}\nb\n",
         "\\toplevel{\"a\n\"\\verbatim{\"  \\input{x} $y$ %z\n\"}\"b\n\"}", {}},
        {"a\n \\begin{verbatim}\n\\input{x}\n \\end{verbatim}\n", "\\toplevel{\"a\n\"\\verbatim{\"\\input{x}\n\"}}", {}},
        // Where no block begins (on the first line, read before the parser starts, after
        // other text, or ended on its own line) the body is the text as it stands, up to
        // the end, less the line end after the begin.
        {"\\begin{verbatim}\n$x$\n\\end{verbatim}\n", "\\toplevel{\\verbatim{\"$x$\n\"}\"\n\"}", {}},
        {"a {\\small\\begin{verbatim}\n\\begin{x} % y\n\nz}\n\\end{verbatim}} b\n",
         "\\toplevel{\"a \"\\small{\\verbatim{\"\\begin{x} % y\n\nz}\n\"}}\" b\n\"}", {}},
        {"a\n\\begin{verbatim} \\usepackage{S} \\end{verbatim}\nb\n\nc\n",
         "\\toplevel{\"a\n\"\\verbatim{\" \\usepackage{S} \"}\"\nb\"\\par\"\nc\n\"}", {}},
    };
    for (const TreeCase& c : cases) expectTree(c);
}

TEST(ReaderParser, LastLineWithoutLineFeedIsKept) {
    const TreeCase cases[] = {
        {"a\n\\bf{b} c", "\\toplevel{\"a\n\"\\bf{\"b\"}\" c\"}", {}},
        {"only", "\\toplevel{\"only\"}", {}},
        {"\\section{A}b", "\\toplevel{\\section{\"A\"}\"b\"}", {}},
    };
    for (const TreeCase& c : cases) expectTree(c);
}

TEST(ReaderParser, NewCommandDefinesAnExpandedMacro) {
    const TreeCase cases[] = {
        {"\\newcommand{\\hi}[1]{Hello #1}\n\\hi{World}\n",
         "\\toplevel{\"\n\"\\solo block{\"Hello \"{\"World\"}}\"\n\"}", {}},
        // Parameters beyond the call's arguments, "#0" and "#" without a digit give nothing.
        {"\\newcommand{\\two}[2]{#2-#1-#3#0#x}\\two{a}{b}\n",
         "\\toplevel{\\solo block{{\"b\"}\"-\"{\"a\"}\"-\"\"x\"}\"\n\"}", {}},
        // The first definition of a name wins; a body that no "}" closes before a blank
        // line or the end of the input ends with its first line.
        {"\\newcommand{\\x}{one}\\newcommand{\\x}{two}\\x\n",
         "\\toplevel{\\solo block{\"one\"}\"\n\"}", {}},
        {"\\newcommand{\\open}{{a\nb\\open\n", "\\toplevel{\"b\"\\solo block{\\solo block{\"a\n\"}}\"\n\"}", {}},
        {"\\newcommand{\\}{x}y\n", "\\toplevel{\"y\n\"}", {"\\newcommand without a name ignored."}},
        // A name that extends a built-in one is found: the longest name wins.
        {"\\newcommand{\\emph}[1]{<#1>}\\emph{x} \\em y\n",
         "\\toplevel{\\solo block{\"<\"{\"x\"}\">\"}\" \"\\em{\"y\"}\"\n\"}", {}},
    };
    for (const TreeCase& c : cases) expectTree(c);

    resetForTest();
    std::string body(3000, 'b');
    const DocChunk* root = parseSource("\\newcommand{\\long}{" + body + "}\\long\n");
    EXPECT_EQ(dumpChunk(*root), "\\toplevel{\\solo block{\"" + body + "\"}\"\n\"}");
}

TEST(ReaderParser, NewCommandInItsLaTeX2eForms) {
    const TreeCase cases[] = {
        {"\\newcommand*{\\s}{star}\\s.\n", "\\toplevel{\\solo block{\"star\"}\".\n\"}", {}},
        {"\\newcommand\\b[1]{<#1>}\\b{x}\n", "\\toplevel{\\solo block{\"<\"{\"x\"}\">\"}\"\n\"}", {}},
        {"\\newcommand*\\b{B}\\b.\n", "\\toplevel{\\solo block{\"B\"}\".\n\"}", {}},
        // The default stands for #1 when the call gives no optional argument.
        {"\\newcommand{\\o}[2][def]{(#1/#2)}\\o{y} \\o[opt]{z}\n",
         "\\toplevel{\\solo block{\"(def/\"{\"y\"}\")\"}\" \"\\solo block{\"(\"[\"opt\"]\"/\"{\"z\"}\")\"}\"\n\"}", {}},
        {"\\newcommand\\o[1][{a]b}]{<#1>}\\o \\o[c].\n",
         "\\toplevel{\\solo block{\"<\"\\solo block{\"a]b\"}\">\"}\" \"\\solo block{\"<\"[\"c\"]\">\"}\".\n\"}", {}},
        // A bare name ends at its last letter; the definition ends with its body.
        // Its braced arguments may begin the next lines, as in LaTeX.
        {"\\newcommand\\sv[2]{(#2)}\\sv\n  {a}\n{b}\n\nkept\n",
         "\\toplevel{\\solo block{\"(\"{\"b\"}\")\"}\\par\"\nkept\n\"}", {}},
        {"\\newcommand\\x{X}\\x\\section{T}\n", "\\toplevel{\\solo block{\"X\"}\\section{\"T\"}\"\n\"}", {}},
    };
    for (const TreeCase& c : cases) expectTree(c);
}

// Definitions of every form are read whole: their code never shows as text.
TEST(ReaderParser, DefinitionsOfEveryFormDefineAndLeaveNoText) {
    const TreeCase cases[] = {
        // A body over several lines, its comments gone with their line ends.
        {"\\newcommand{\\x}[1]{%\n  <#1>% note\n  }\n\\x{a}\n", "\\toplevel{\"\n\"\\solo block{\"<\"{\"a\"}\">\"}\"\n\"}", {}},
        // \providecommand leaves a name that has a meaning; \renewcommand gives the
        // document's own macro a new body but leaves a built-in one.
        {"\\providecommand{\\p}{P}\\providecommand{\\bf}[1]{no}\\p\\bf{b}\n", "\\toplevel{\\solo block{\"P\"}\\bf{\"b\"}\"\n\"}", {}},
        {"\\newcommand{\\v}{1}\\renewcommand{\\v}{2}\\renewcommand*{\\bf}[1]{no}\\DeclareRobustCommand\\r{R}\\v\\bf{b}\\r\n",
         "\\toplevel{\\solo block{\"2\"}\\bf{\"b\"}\\solo block{\"R\"}\"\n\"}", {}},
        // An environment's two halves frame its body; the parts may stand on lines of
        // their own.
        {"\\newenvironment{note}[1]\n  {[#1: }\n  {]}\n\\begin{note}{N}body\\end{note}\n", "\\toplevel{\"\n\"\\solo block{\"[\"{\"N\"}\": \"{\"body\"}\"]\"}\"\n\"}", {}},
        {"\\newenvironment{opt}[1][d]{(#1 }{)}\\begin{opt}x\\end{opt}\\begin{opt}[o]y\\end{opt}\n", "\\toplevel{\\solo block{\"(d \"{\"x\"}\")\"}\\solo block{\"(\"[\"o\"]\" \"{\"y\"}\")\"}\"\n\"}", {}},
        // \def with parameters; one with delimiters is read over and defines nothing.
        {"\\def\\d#1#2{#2#1}\\def\\e#1.{x}\\d{a}{b}\n", "\\toplevel{\\solo block{{\"b\"}{\"a\"}}\"\n\"}", {}},
        {"\\def \\s #1{<#1>}\\let \\t\\s\\s{a}\n", "\\toplevel{\\solo block{\"<\"{\"a\"}\">\"}\"\n\"}", {}},
        {"\\gdef\\v\n{V}\\v\n", "\\toplevel{\\solo block{\"V\"}\"\n\"}", {}},
        // Such a name is a whole control word, as in TeX: it is not the start of a
        // longer name, which would otherwise call it over and over.
        {"\\def\\VI{\\VIstar}\\VI.\n", "\\toplevel{\\solo block{\"VIstar\"}\".\n\"}",
         {"Could not find macro: \\VIstar}}"}},
        {"\\let\\a\\b\\let\\c = \\d x +\\let+ to\n", "\\toplevel{\"x +\"\"+ to\n\"}", {}},
        // The document commands of LaTeX3: mandatory and optional arguments in any order;
        // the parameters of other kinds, such as a star, stay empty.
        {"\\NewDocumentCommand{\\dc}{m O{d} m}{(#1|#2|#3)}\\dc{a}{b} \\dc{a}[o]{b}\n", "\\toplevel{\\solo block{\"(\"{\"a\"}\"|d|\"{\"b\"}\")\"}\" \"\\solo block{\"(\"{\"a\"}\"|\"[\"o\"]\"|\"{\"b\"}\")\"}\"\n\"}", {}},
        {"\\DeclareDocumentCommand\\ds{s m}{<#1#2>}\\ds*{x}\n", "\\toplevel{\\solo block{\"<\"{\"*\"}\">\"}\\solo block{\"x\"}\"\n\"}", {}},
        {"\\NewDocumentEnvironment{de}{m}\n  {[#1:}\n  {:#1]}\n\\begin{de}{N}body\\end{de}\n", "\\toplevel{\"\n\"\\solo block{\"[\"{\"N\"}\":\"{\"body\"}\":\"{\"N\"}\"]\"}\"\n\"}", {}},
        // A box of tcolorbox is its body; its options draw, and say nothing.
        {"\\newtcolorbox{b}{colback=red}\\newtcolorbox[auto counter]{e}[1][E]{title=#1}"
         "\\begin{b}x\\end{b}\\begin{e}[T]y\\end{e}\n",
         "\\toplevel{\\solo block{{\"x\"}}\\solo block{{\"y\"}}\"\n\"}", {}},
        // A theorem is a paragraph led by its title, and by the note given at its start.
        {"\\newtheorem{thm}{Theorem}[section]\\newtheorem*{rem}[thm]{Remark}\n"
         "\\begin{thm}A\\end{thm}\\begin{rem}[Note]B\\end{rem}\n",
         "\\toplevel{\"\n\"\\solo block{\\par\\bf{\"Theorem \"}\" \"{\"A\"}\\par}\\solo block{\\par\\bf{\"Remark \"[\"Note\"]}\" \"{\"B\"}\\par}\"\n\"}", {}},
        // Prose that names a definer keeps its words.
        {"the \\renewcommand command {here}\n", "\\toplevel{\"the \"\" command \"\\solo block{\"here\"}\"\n\"}", {}},
        // A body without braces is one token.
        {"\\newcommand\\t\\bf\\t{x}\n", "\\toplevel{\\bf{}\\solo block{\"x\"}\"\n\"}", {}},
        // What a blank line reaches before the body closes is read again as it stands.
        {"\\newcommand{\\u}{a\nb\n\nc\n", "\\toplevel{\"b\"\\par\"\nc\n\"}", {}},
        {"\\newenvironment{w}{a\nb\n\nc\n", "\\toplevel{\"b\"\\par\"\nc\n\"}", {}},
    };
    for (const TreeCase& c : cases) expectTree(c);
}

// TeX's conditionals, grouping and register declarations print nothing; a macro of the
// same name still wins.
TEST(ReaderParser, TeXCommandsThatPrintNothingLeaveNoName) {
    const TreeCase cases[] = {
        {"\\begingroup\\ifnum1=1 x\\else y\\fi\\endgroup\\newlength{\\l}\\newcount\\c z \\iffalse.\\fi\n",
         "\\toplevel{\"1=1 x\"\" y\"\" z \"\"\n\"}", {}},
        {"\\newcommand{\\or}{OR}\\or\\orx\n", "\\toplevel{\\solo block{\"OR\"}\\solo block{\"OR\"}\"x\n\"}", {}},
    };
    for (const TreeCase& c : cases) expectTree(c);
}

// What "\\iffalse" leaves out is no text, up to the "\\else" or "\\fi" that matches it; one
// without its "\\fi" leaves nothing out.
TEST(ReaderParser, IffalseLeavesItsBranchOut) {
    const TreeCase cases[] = {
        {"a\\iffalse b \\ifx\\p\\q c\\fi d % \\fi\n e\\fi f\n", "\\toplevel{\"a\"\" f\n\"}", {}},
        {"a\\iffalse b\\else c\\fi d\n", "\\toplevel{\"a\"\" c\"\" d\n\"}", {}},
        // "\\iff" is a symbol and etoolbox's "\\ifdef" a macro, no conditionals.
        {"\\iffalse $\\iff$ \\ifdef{x}{y}{z}\\fi a\n", "\\toplevel{\" a\n\"}", {}},
        {"\\begin{center}a\\iffalse b\\end{center}c\n",
         "\\toplevel{\\center{\"a\"\" b\"}\"c\n\"}", {"\\iffalse without its \\fi: the text after it is kept."}},
        {"a\\iffalse b\n\nc\n", "\\toplevel{\"a\"\" b\"\\par\"\nc\n\"}", {"\\iffalse without its \\fi: the text after it is kept."}},
    };
    for (const TreeCase& c : cases) expectTree(c);
}

TEST(ReaderParser, InitialisationFileMacros) {
    ScratchDir dir;
    dir.write("macros.ini", "\\boldit [1] {\\bf{\\it{#1}}}\n\\gone [1] {}\n"
                            "\\outer [1] {\\inner{#1}}\n\\inner [1] {<#1>}\n");
    dir.write("doc.tex", "\\boldit{x}\\gone{y}z \\outer{a}\n");
    ASSERT_TRUE(readInitFile(dir.file("macros.ini")));
    ASSERT_TRUE(loadDocument(dir.file("doc.tex")));
    EXPECT_EQ(dumpChunk(*topLevelChunk()),
              "\\toplevel{\\bf{\\it{{\"x\"}}}\"z \"\"<\"{{\"a\"}}\">\"\"\n\"}");
    EXPECT_EQ(capturedErrors, std::vector<std::string>{});
}

TEST(ReaderParser, TextPastTheNestingBoundIsLiteral) {
    resetForTest();
    const DocChunk* root =
        parseSource(repeat("\\bf{", maxArgumentDepth) + "x{y}\\z\\}}" + std::string(maxArgumentDepth - 1, '}') + "\nafter\n");
    const std::string dump = dumpChunk(*root);
    // Its braces and backslashes are the chunks that "\{", "\}" and "\backslash" give.
    EXPECT_NE(dump.find("\\bf{\"x\"\\{\"y\"\\}\\backslash\"z\"\\backslash\\}}}"), std::string::npos);
    EXPECT_TRUE(dump.ends_with("}}\"\nafter\n\"}"));
    EXPECT_EQ(checkChunkTree(*root), std::vector<std::string>{});
    EXPECT_EQ(capturedErrors.size(), 1u);
}

// The budget stops text that expansions multiply, never the text that a call was given:
// a style declaration's argument may hold the rest of the document.
TEST(ReaderParser, PastTheExpansionBudgetCallsKeepTheirText) {
    const std::string tooMuch = "Custom macros expand to too much text; further expansions are left out.";
    const std::string rest(200, 'a');
    const struct {
        std::string source, tree;
    } cases[] = {
        // Placing an argument the first time costs nothing; a second copy does.
        {"\\newcommand{\\w}[1]{[#1|#1]}\\w{" + rest + "}\n",
         "\\toplevel{\\solo block{\"[\"{\"" + rest + "\"}\"|\"\"]\"}\"\n\"}"},
        // Past the budget, a call places each argument its body names, once.
        {"\\newcommand{\\big}{" + rest + "}\\newcommand{\\w}[2]{(#2#2)}\\big\\w{a}{b} after\n",
         "\\toplevel{{\"b\"}\" after\n\"}"},
        // A call whose name its own argument defines stays in the tree with that argument,
        // so every copy in the expansion is one more: each is counted. Uncounted, nested
        // calls of that kind doubled the document at each level.
        {"\\section{\\newcommand{\\section}[1]{[#1]}" + rest + "}\n",
         "\\toplevel{\\section{\"" + rest + "\"}\\solo block{\"[\"\"]\"}\"\n\"}"},
    };
    for (const auto& c : cases) {
        resetForTest();
        expansionBudget = ExpansionBudget{64, 0};
        const DocChunk* root = parseSource(c.source);
        expansionBudget = ExpansionBudget{};
        EXPECT_EQ(dumpChunk(*root), c.tree) << c.source;
        EXPECT_EQ(capturedErrors, std::vector<std::string>{tooMuch}) << c.source;
    }
}

TEST(ReaderParser, HostileInputNeitherCrashesNorHangs) {
    struct Hostile {
        const char* name;
        std::string source;
        std::vector<std::string> errors;
    };
    const std::string tooDeep = "Groups and arguments nested too deeply; text more than 1000 "
                                "levels deep is kept as plain text.";
    const std::string tooMuch = "Custom macros expand to too much text; further expansions are left out.";
    const std::string callsItself = "Macro \\a calls itself; the inner calls are left out.";
    const Hostile cases[] = {
        {"balanced nested arguments", repeat("\\bf{", 100000) + "x" + std::string(100000, '}') + "\nafter\n",
         {tooDeep}},
        {"unclosed nested groups", std::string(100000, '{') + "\nafter\n", {tooDeep}},
        {"self-calling \\newcommand", "\\newcommand{\\a}{\\a}\n\\a\nafter\n", {callsItself}},
        {"doubling \\newcommand", "\\newcommand{\\a}{\\a\\a}\n\\a\nafter\n", {callsItself}},
        // Macros that call each other in turn, as TeX code does under its conditionals.
        {"calling one another", "\\def\\a{x\\b}\\def\\b{y\\a}\\a\\b\nafter\n", {"Macro \\a calls itself; the inner calls are left out."}},
        {"doubled argument",
         "\\newcommand{\\d}[1]{#1#1}" + repeat("\\d{", 40) + "x" + std::string(40, '}') + "\nafter\n",
         {tooMuch}},
        {"many optional arguments", "\\bibitem{a}" + repeat("[x]", 40000) + "{c}\nafter\n", {}},
        {"one long line", std::string(1000000, 'a') + "\nafter\n", {}},
    };
    for (const Hostile& c : cases) {
        resetForTest();
        const DocChunk* root = parseSource(c.source);
        EXPECT_EQ(capturedErrors, c.errors) << c.name;
        EXPECT_EQ(checkChunkTree(*root), std::vector<std::string>{}) << c.name;
        EXPECT_LE(treeDepth(*root), 2 * maxArgumentDepth + 10) << c.name;
        std::string dump = dumpChunk(*root);
        EXPECT_NE(dump.find("after\n"), std::string::npos) << c.name;
        startEventTrace();
        traverseDocument();
        EXPECT_NE(eventTrace().find("after\n"), std::string::npos) << c.name;
    }
}
