// The macro file for LaTeX2e documents that comes with the program: what its entries
// become in every output form, and where the program finds the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/conversion.h"
#include "reader/document.h"
#include "services/init_file.h"
#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

const std::string shippedFile = std::string(QUILLON_SOURCE_DIR) + "/services/latex2e.ini";

// The whole output of a one-run conversion with the macro file: the file itself, or for
// HTML the contents page, which holds the text before the first heading.
std::string converted(const std::string& document, ConversionMode mode) {
    resetForTest();
    ScratchDir dir;
    dir.write("doc.tex", document);
    const std::string extension = mode == ConversionMode::Rtf    ? "rtf"
                                  : mode == ConversionMode::Html ? "html"
                                                                 : "xlp";
    options.conversionMode = mode;
    options.inputFileName = dir.file("doc.tex");
    options.outputFileName = dir.file("doc." + extension);
    options.macroFileName = shippedFile;
    if (!runConversion()) return "(run failed)";
    return dir.read(mode == ConversionMode::Html ? "doc_contents.html" : "doc." + extension);
}

// What the text between two "@@" in the body of a document becomes, followed by the
// errors the run reported.
std::string convertedBetweenMarkers(const std::string& body, ConversionMode mode) {
    std::string out = converted("\\documentclass{report}\n\\begin{document}\n@@" + body +
                                    "@@\n\\end{document}\n",
                                mode);
    auto first = out.find("@@");
    auto last = out.rfind("@@");
    if (first == std::string::npos || last == first) return "(markers lost) " + out;
    std::string between = out.substr(first + 2, last - first - 2);
    for (const std::string& e : capturedErrors) between += "\n[error] " + e;
    return between;
}

struct EntryCase {
    std::string source;
    std::string rtf;
    std::optional<std::string> html; // none where the text goes to a page of its own
    std::string xlp;
};

void expectEntries(const std::vector<EntryCase>& cases) {
    for (const EntryCase& c : cases) {
        EXPECT_EQ(convertedBetweenMarkers(c.source, ConversionMode::Rtf), c.rtf) << c.source;
        if (c.html) {
            EXPECT_EQ(convertedBetweenMarkers(c.source, ConversionMode::Html), *c.html) << c.source;
        }
        EXPECT_EQ(convertedBetweenMarkers(c.source, ConversionMode::Xlp), c.xlp) << c.source;
    }
}

// The built program, run in dir without a display: its exit status, standard error and
// the RTF it wrote.
struct ProgramRun {
    CommandOutcome outcome;
    std::string rtf;
};
ProgramRun runProgram(const std::string& program, const ScratchDir& dir) {
    ProgramRun r{runWithoutDisplay(shellQuoted(program) +
                                       " doc.tex doc.rtf -macros latex2e.ini 2>&1 >/dev/null",
                                   dir.path()),
                 {}};
    if (dir.exists("doc.rtf")) r.rtf = dir.read("doc.rtf");
    return r;
}

const char* const emphDocument = "\\documentclass{article}\n\\usepackage{url}\n"
                                 "\\begin{document}\nSay \\emph{this}.\n\\end{document}\n";

} // namespace

TEST(Latex2eMacros, FontCommandsAndDeclarationsBecomeTheFontGroups) {
    expectEntries({
        {"\\emph{e} \\textbf{b} \\textit{i} \\textsl{s} \\texttt{t} \\textsc{c} \\textrm{r} "
         "\\textsf{f} \\textup{u} \\textmd{m} \\textnormal{n}",
         "{\\i e} {\\b b} {\\i i} {\\i s} {\\f3 t} {\\scaps c} r f u m n",
         "<I>e</I> <B>b</B> <I>i</I> <I>s</I> <TT>t</TT> c r f u m n",
         "\\hy-7{1}{e} \\hy-8{2}{b} \\hy-7{3}{i} \\hy-7{4}{s} \\hy-14{5}{t} c r f u m n"},
        // Inside a group a declaration takes the rest of the group.
        {"{\\bfseries b} {\\itshape i} {\\ttfamily t} {\\scshape c} {\\sffamily f} {\\slshape s} "
         "{\\rmfamily r} {\\upshape u} {\\mdseries m} {\\normalfont n}",
         "{\\b b} {\\i i} {\\f3 t} {\\scaps c} f {\\i s} r u m n",
         "<B>b</B> <I>i</I> <TT>t</TT> c f <I>s</I> r u m n",
         "\\hy-8{1}{b} \\hy-7{2}{i} \\hy-14{3}{t} c f \\hy-7{4}{s} r u m n"},
        {"{\\footnotesize f} {\\scriptsize s}", "{\\fs16\nf}\n {\\fs12\ns}\n", "f s",
         "\\hy-12{1}{f} \\hy-12{2}{s}"},
        {"$\\mathrm{r} \\mathbf{b} \\mathit{i} \\mathtt{t} \\mathsf{f} \\mathcal{c} \\ensuremath{e}$",
         "r {\\b b} {\\i i} {\\f3 t} f c e", "r <B>b</B> <I>i</I> <TT>t</TT> f c e",
         "r \\hy-8{1}{b} \\hy-7{2}{i} \\hy-14{3}{t} f c e"},
        // Colours are dropped, their text kept.
        {"\\textcolor{red}{hot} {\\color{blue} cold} \\colorbox{yellow}{box}"
         "\\definecolor{c}{rgb}{1,0,0}",
         "hot  cold box", "hot  cold box", "hot  cold box"},
    });
}

TEST(Latex2eMacros, PreambleAndLayoutCommandsLeaveNothing) {
    expectEntries({
        {"\\usepackage[utf8]{inputenc}\\usepackage{url}\\RequirePackage{x}", "", "", ""},
        {"a\\smallskip b\\medskip c\\bigskip d", "a b c d", "a b c d", "a b c d"},
        {"\\newtheorem{lem}{Lemma}\\protect\\relax\\hypersetup{x}\\pdfbookmark{a}{b}\\newblock x",
         " x", " x", " x"},
        {"\\makeatletter\\makeatother\\frontmatter\\mainmatter\\backmatter\\thispagestyle{empty}"
         "\\fontsize{12}{14}\\selectfont\\phantomsection\\graphicspath{{img/}}\\addbibresource{x.bib}"
         "\\printbibliography x",
         " x", " x", " x"},
        // Longer names that begin with a name of the file are entries of their own, or the
        // shorter name would take them, and as an argument that no brace opens, the rest
        // of the document.
        {"\\colorlet{a}{red}\\urlstyle{same}\\newtheoremstyle{a}{b}{c}{d}{e}{f}{g}{h}{i}"
         "\\theoremstyle{plain}x",
         "x", "x", "x"},
        // Only the command's name goes: a length written without braces is set as by its
        // own macro, and one in braces leaves the value as text, but no length swallows
        // the rest of the document.
        {"\\setlength{\\parskip}{0pt}\\setlength\\parindent{0pt}x", "0pt\\fi0\nx", "0ptx", "0ptx"},
        {"\\addtolength\\parindent{1pt}y", "\\fi20\ny", "y", "y"},
        // The reader takes definitions whole; a built-in meaning stays.
        {"\\renewcommand{\\rm}{x}\\renewcommand*{\\sf}{x}\\providecommand{\\bf}{y}\\providecommand*{\\it}{z}w",
         "w", "w", "w"},
    });
}

TEST(Latex2eMacros, BoxesLinksNotesAndSymbolsKeepTheirText) {
    expectEntries({
        {"\\hbox{h} \\makebox[2cm][l]{m} \\parbox[t]{3cm}{p} \\raisebox{1ex}{r}", "h m p r",
         "h m p r", "h m p r"},
        // Boxes keep their text; rules, struts and layout settings leave nothing.
        {"\\llap{l}\\rlap{r}\\fcolorbox{red}{blue}{c}\\text{t}\\rule[-1pt]{1pt}{2pt}\\strut\\displaystyle"
         "\\reversemarginpar\\setlist[itemize]{nosep}\\langle{}a\\rangle\\space{}b",
         "lrct<a> b", "lrct&lt;a&gt; b", "lrct<a> b"},
        // Text for one output form only is kept for every form; raw HTML is no text.
        {"\\begin{latexonly}printed\\end{latexonly} \\begin{htmlonly}online\\end{htmlonly} "
         "\\begin{rawhtml}<hr>\\end{rawhtml}x",
         "printed online x", "printed online x", "printed online x"},
        {"\\url{http://a.org/x} \\nolinkurl{b} \\href{http://a.org}{the site}",
         "{\\f3 http://a.org/x} {\\f3 b} the site ({\\f3 http://a.org})",
         "<TT>http://a.org/x</TT> <TT>b</TT> the site (<TT>http://a.org</TT>)",
         "\\hy-14{1}{http://a.org/x} \\hy-14{2}{b} the site (\\hy-14{3}{http://a.org})"},
        {"\\texorpdfstring{tex}{pdf} \\hyperref[s]{text} \\hyperlink{a}{link} \\hypertarget{a}{target}",
         "tex text link target", "tex text link target", "tex text link target"},
        {"x\\textsuperscript{2} H\\textsubscript{2}O \\MakeUppercase{up} \\MakeLowercase{LO} "
         "$\\mathbb{R}$ \\multirow{2}{*}{mr} \\BibTeX{} etc.\\@ and\\xspace",
         "x2 H2O up LO R mr BibTeX etc. and", "x2 H2O up LO R mr BibTeX etc. and",
         "x2 H2O up LO R mr BibTeX etc. and"},
        // Quotes come out as quotes written in the source do.
        {"\\enquote{q}", "\"q''", "\"q''", "``q''"},
        // Citations with a key not in the bibliography.
        {"\\citep[p.~3]{k} \\citet{k} \\parencite{k} \\textcite{k} \\autocite{k}",
         "?" "? ?" "? ?" "? ?" "? ?" "?", "?" "? ?" "? ?" "? ?" "? ?" "?", "?" "? ?" "? ?" "? ?" "? ?" "?"},
        {"\\citep*{k} \\citet*{k} \\citeauthor{k} \\citeyear{k} \\citealt{k} \\citealp{k}",
         "?" "? ?" "? ?" "? ?" "? ?" "? ?" "?", "?" "? ?" "? ?" "? ?" "? ?" "? ?" "?",
         "?" "? ?" "? ?" "? ?" "? ?" "? ?" "?"},
        {"\\section{S}\\label{s}\\autoref{s} \\nameref{s} \\eqref{s}",
         "\\par\n\\pard{\\b\\fs28 0.1. S}\n1 1 (1)", std::nullopt,
         "\\hy-8{1}{S}\n\n\n\\hy-10{2}{S}?" "? ?" "? (?" "?)"},
        // The mark goes, the text becomes the note.
        {"x\\footnotemark\\footnotetext{n}", "x (n)", "x (n)", "x (n)"},
        {"A \\and B", "A and B", "A and B", "A and B"},
        {"\\begin{tabular}{l}\\toprule a\\\\\\midrule b\\\\\\bottomrule\\end{tabular}",
         "\\brdrt\\brdrs\\tx6000 \\brdrt\\brdrs\n a\\par\\pard\n\\tx6000\n\\brdrt\\brdrs\n "
         "b\\par\\pard\n\\tx6000\n\\brdrt\\brdrs\n\\par\\pard\n",
         "\n<TABLE BORDER=1>\n<TR><TD> a</TD></TR>\n<TR><TD> b</TD></TR>\n<TR><TD></TD></TR>\n</TABLE>\n",
         "\\hy-14{1}{" + std::string(80, '-') + " a\n" + std::string(80, '-') + " b\n" +
             std::string(80, '-') + "}"},
        {"\\includegraphics[width=0.5\\linewidth]{pic.png}\\includegraphics[width=\\columnwidth]{b.png}",
         "(Insert image file pic.png)\n(Insert image file b.png)\n",
         "(Insert image file pic.png)\n(Insert image file b.png)\n",
         "pic.pngb.png"},
        // The starred floats are floats; the options in brackets are no text.
        {"\\begin{figure*}[t]wide\\caption{W}\\end{figure*}\\begin{table*}\\caption{T}\\end{table*}"
         "\\begin{equation*}x=y\\end{equation*}",
         "wide\\pard\\qc{\\b Figure 0.1: W}\\par\\pard\n\\pard\\qc{\\b Figure 0.2: T}\\par\\pard\nx=y",
         "wideWTx=y", "wideWTx=y"},
        {"\\begin{minipage}[t]{5cm}mini\\end{minipage} \\begin{displaymath}x=1\\end{displaymath} "
         "\\begin{framed}fr\\end{framed}",
         "mini x=1 fr", "mini x=1 fr", "mini x=1 fr"},
        // Program listings keep their lines; commands in them still work, as in alltt.
        {"\\begin{minted}{python}\nprint(1)\nx = 2 # two\n\\end{minted}",
         "\\pard{\\f3\\fs16 \\line\nprint(1)\\line\nx = 2 # two\\line\n}\\par\\pard\n",
         "<PRE>\n\nprint(1)\nx = 2 # two\n</PRE>\n", "\\hy-14{1}{\nprint(1)\nx = 2 # two\n}"},
        {"\\begin{alltt}at \\emph{e}\\end{alltt} \\begin{lstlisting}[language=C]int x;\\end{lstlisting} "
         "\\mintinline{python}{x = 1}",
         "\\pard{\\f3\\fs16 at {\\i e}}\\par\\pard\n \\pard{\\f3\\fs16 int x;}\\par\\pard\n {\\f3 x = 1}",
         "<PRE>\nat <I>e</I></PRE>\n <PRE>\nint x;</PRE>\n <TT>x = 1</TT>",
         "\\hy-14{1}{at \\hy-7{2}{e}} \\hy-14{3}{int x;} \\hy-14{4}{x = 1}"},
        // A listing keeps its commands and comments as text: none of them acts.
        {"\\begin{lcode}\n\\newpage\\bf x 50%\n\\end{lcode}z \\begin{lstlisting}\\verb|a|\\end{lstlisting}",
         "\\pard{\\f3\\fs16 \\line\n\\\\newpage\\\\bf x 50%\\line\n}\\par\\pard\nz \\pard{\\f3\\fs16 \\\\verb|a|}\\par\\pard\n",
         "<PRE>\n\n\\newpage\\bf x 50%\n</PRE>\nz <PRE>\n\\verb|a|</PRE>\n",
         "\\hy-14{1}{\n\\newpage\\bf x 50%\n}z \\hy-14{2}{\\verb|a|}"},
        // fancyvrb's environments are listings too, with or without options.
        {"\\begin{Verbatim}[frame=single]\n\\section{x} 50%\n\\end{Verbatim}z"
         "\\begin{BVerbatim}{b}\\end{BVerbatim}",
         "\\pard{\\f3\\fs16 \\line\n\\\\section\\{x\\} 50%\\line\n}\\par\\pard\nz"
         "\\pard{\\f3\\fs16 \\{b\\}}\\par\\pard\n",
         "<PRE>\n\n\\section{x} 50%\n</PRE>\nz<PRE>\n{b}</PRE>\n",
         "\\hy-14{1}{\n\\section{x} 50%\n}z\\hy-14{2}{{b}}"},
        {"\\LaTeXe, \\textbackslash, \\textbar, \\dots, "
         "a\\quad b\\qquad c\\enspace d",
         "LaTeX2e, \\\\, |, ..., a  b   c  d", "LaTeX2e, \\, |, ..., a  b   c  d",
         "LaTeX2e, \\, |, ..., a  b   c  d"},
        // The commands of package documentation.
        {"\\cs{foo} \\cmd{x} \\meta{m} \\marg{a} \\oarg{o} \\pkg{p} \\env{e}",
         "{\\f3 \\\\foo} {\\f3 x} <{\\i m}> \\{<{\\i a}>\\} [<{\\i o}>] p {\\f3 e}",
         "<TT>\\foo</TT> <TT>x</TT> &lt;<I>m</I>&gt; {&lt;<I>a</I>&gt;} [&lt;<I>o</I>&gt;] p <TT>e</TT>",
         "\\hy-14{1}{\\foo} \\hy-14{2}{x} <\\hy-7{3}{m}> {<\\hy-7{4}{a}>} [<\\hy-7{5}{o}>] p \\hy-14{6}{e}"},
        // A command named as the argument is written, not run: no heading, no title.
        {"\\cmd{\\section} \\DescribeMacro{\\title}\\DescribeMacro\\newpage \\DescribeEnv{center} \\cmd{\\verb*}",
         "{\\f3 \\\\section} {\\f3 \\\\title}{\\f3 \\\\newpage} {\\f3 center} {\\f3 \\\\verb*}",
         "<TT>\\section</TT> <TT>\\title</TT><TT>\\newpage</TT> <TT>center</TT> <TT>\\verb*</TT>",
         "\\hy-14{1}{\\section} \\hy-14{2}{\\title}\\hy-14{3}{\\newpage} \\hy-14{4}{center} \\hy-14{5}{\\verb*}"},
    });
}

TEST(Latex2eMacros, GreekLettersAndMathSymbolsAreWrittenAsText) {
    // The longest name wins: \alpha is no \alph counter whose argument takes the formula.
    expectEntries({
        // Thin, medium and thick spaces are spaces, a negative one nothing; unknown, their
        // comma, colon or semicolon came out as text: "10,km".
        {"10\\,km $a\\;b\\:c\\!d$", "10 km a b cd", "10 km a b cd", "10 km a b cd"},
        {"$\\alpha^{\\mbox{gros}}$ $\\Gamma\\omega \\varepsilon$ \\alphabet",
         "alpha^\\box\ngros\\par\\pard\n Gammaomega varepsilon alphabet",
         "alpha^gros Gammaomega varepsilon alphabet", "alpha^gros Gammaomega varepsilon alphabet"},
        {"$\\frac{a}{b} \\leq \\sqrt{2} \\neq x \\times y \\rightarrow \\infty$",
         "a/b <= sqrt(2) != x x y -> infinity", "a/b &lt;= sqrt(2) != x x y -&gt; infinity",
         "a/b <= sqrt(2) != x x y -> infinity"},
        // \partial is no \part heading, \emptyset no \em group.
        {"$\\partial \\emptyset$ end", "partial empty set end", "partial empty set end",
         "partial empty set end"},
    });
}

// Environments and commands of the packages most documents load: unknown, each was an
// error and its name ("beginmulticols2") text, and an environment with arguments before
// its body took the rest of the document.
TEST(Latex2eMacros, EnvironmentsAndCommandsOfCommonPackages) {
    expectEntries({
        {"\\begin{multicols}{2}Two columns\\end{multicols} \\begin{tcolorbox}[title=T]Boxed\\end{tcolorbox}",
         "Two columns Boxed", "Two columns Boxed", "Two columns Boxed"},
        {"\\[ \\sum_{i \\in S} \\sin \\left( x \\right) \\] \\begin{align*}a &= b\\end{align*}",
         " sum_i in S sin ( x )  a&= b", " sum_i in S sin ( x )  a= b", " sum_i in S sin ( x )  a= b"},
        {"\\begin{tabularx}{\\textwidth}{lX}A & B\\end{tabularx}after",
         "\\brdrt\\brdrs\\tx6000 \\tx12000 A\\tab\nB\\par\\pard\nafter",
         "\n<TABLE BORDER=1>\n<TR><TD>A</TD><TD>B</TD></TR>\n</TABLE>\nafter",
         "\\hy-14{1}{A                                     B}after"},
        // The file that LaTeX writes from filecontents is mostly read back into the
        // document: its text is kept where it stands.
        {"\\begin{filecontents}{part.tex}Part\\end{filecontents}\\lstset{basicstyle=\\ttfamily}"
         "\\crefname{figure}{fig.}{figs.}\\cref{x}",
         "Part??", "Part??", "Part??"},
        // A glossary entry is written by its label, which is mostly its name.
        {"\\gls{entry}, \\Glspl{term} and \\glslink{x}{text}\\glsadd{y}\\printglossaries",
         "entry, terms and text", "entry, terms and text", "entry, terms and text"},
        {"a\\textendash b\\textemdash c\\textasciitilde d\\textless e\\textgreater f\\texttrademark",
         "a-- b--- c~ d< e> f(TM)", "a-- b--- c~ d&lt; e&gt; f(TM)", "a-- b--- c~ d< e> f(TM)"},
    });
}

// A page shows the picture file that a browser can show, named as LaTeX's graphics find
// it: a link to a missing file, or to PostScript, was a broken image.
TEST(Latex2eMacros, PicturesLinkTheFileThatABrowserShows) {
    resetForTest();
    ScratchDir dir;
    dir.write("doc.tex", "\\documentclass{article}\n\\begin{document}\n"
                         "\\includegraphics{shot}\\includegraphics[width=2cm]{fig.eps}\\includegraphics{gone}\n"
                         "\\end{document}\n");
    dir.write("shot.png", "P");
    dir.write("fig.eps", "%!");
    dir.write("fig.svg", "<svg/>");
    std::filesystem::create_directory(dir.file("pages"));
    options.conversionMode = ConversionMode::Html;
    options.inputFileName = dir.file("doc.tex");
    options.outputFileName = dir.file("pages/doc.html");
    options.macroFileName = shippedFile;
    ASSERT_TRUE(runConversion());
    EXPECT_EQ(dir.read("pages/doc_contents.html"),
              "\n\n<IMG SRC=\"../shot.png\" ALT=\"Picture\"><P>\n<IMG SRC=\"../fig.svg\" ALT=\"Picture\"><P>\n"
              "(Insert image file gone)\n\n\n<TITLE>doc</TITLE>\n\n");
}

TEST(Latex2eMacros, NamesThatBeginWithAHeadingNameMakeNoHeading) {
    expectEntries({
        {"\\chapterstyle{demo}\\chaptermark{m}\\sectionmark{s}\\chapterprecis{p}"
         "\\chaptername\\partopsep x \\chapternumberlinebox{1}{n}\\paragraphfootstyle{P}y",
         " x y", " x y", " x y"},
    });
}

TEST(Latex2eMacros, TitleKeepsItsThanksAndAuthors) {
    const std::string rtf = converted("\\documentclass{article}\n\\title{Title\\thanks{Thanked}}\n"
                                      "\\author{A \\and B}\n\\begin{document}\n\\maketitle\nBody.\n"
                                      "\\end{document}\n",
                                      ConversionMode::Rtf);
    EXPECT_NE(rtf.find("\\qc{\\fs36\\b Title (Thanked)}\\par\\par\\par\\pard\n\\qc{\\fs32 A and B}"),
              std::string::npos)
        << rtf;
    EXPECT_EQ(capturedErrors, std::vector<std::string>{});
}

// titlesec's and llncs's commands begin with "\title" and "\author": read as those, they put
// their arguments into the title, or drop the rest of the paragraph with it.
TEST(Latex2eMacros, NamesThatBeginWithTitleOrAuthorLeaveTheTitleAlone) {
    expectEntries({
        {"\\titleformat{\\section}[block]{\\bfseries\\Large}{S}{1em}{}"
         "\\titleformat*{\\subsection}{\\itshape}\\titlespacing*{\\section}{0pt}{1ex}{2ex}"
         "\\titlespacing{\\paragraph}{0pt}{1ex}{2ex}\\titlelabel{L.}x",
         "x", "x", "x"},
    });
    const std::string rtf = converted("\\documentclass{llncs}\n\\title{Real}\n\\titlerunning{Short}\n"
                                      "\\author{A}\n\\authorrunning{B}\n\\begin{document}\n\\maketitle\n"
                                      "Body.\n\\end{document}\n",
                                      ConversionMode::Rtf);
    EXPECT_NE(rtf.find("\\qc{\\fs36\\b Real}\\par\\par\\par\\pard\n\\qc{\\fs32 A}"), std::string::npos) << rtf;
    EXPECT_EQ(rtf.find("Short"), std::string::npos) << rtf;
    EXPECT_EQ(capturedErrors, std::vector<std::string>{});
}

TEST(Latex2eMacros, DocumentClassSetsTheStyleWhateverItsOptions) {
    const std::string article = converted("\\documentclass[11pt,a4paper]{article}\n"
                                          "\\begin{document}\n\\section{S}\n\\end{document}\n",
                                          ConversionMode::Rtf);
    EXPECT_NE(article.find("{\\b\\fs28 1. S}"), std::string::npos) << article;
    EXPECT_EQ(capturedErrors, std::vector<std::string>{});
}

TEST(Latex2eMacros, ParametersCountTheMandatoryArguments) {
    ScratchDir dir;
    dir.write("two.ini", "\\two [2] {#2-#1}\n");
    ASSERT_TRUE(readInitFile(dir.file("two.ini")));
    const DocChunk* root = parseSource("\\two[o]{a}[p]{b}\n");
    EXPECT_EQ(dumpChunk(*root), "\\toplevel{{\"b\"}\"-\"{\"a\"}\"\n\"}");
}

TEST(Latex2eMacros, GroupKeepsWhatFollowsABracedArgument) {
    const DocChunk* root = parseSource("a {\\bf{x} y} b {\\item[l] z} c\n");
    EXPECT_EQ(dumpChunk(*root),
              "\\toplevel{\"a \"\\bf{\"x\"}\\solo block{\" y\"}\" b \"\\item[\"l\"]"
              "\\solo block{\" z\"}\" c\n\"}");
    EXPECT_EQ(capturedErrors, std::vector<std::string>{});
}

TEST(Latex2eMacros, UnknownUsepackageHintsAtTheFileOncePerRun) {
    ScratchDir dir;
    dir.write("doc.tex", "\\usepackage{a}\n\\usepackage{b}\nText.\n");
    options.inputFileName = dir.file("doc.tex");
    options.outputFileName = dir.file("doc.rtf");
    const std::vector<std::string> oneRun = {
        "Could not find macro: \\usepackage{a}",
        "For LaTeX2e documents, convert with -macros latex2e.ini.",
        "Could not find macro: \\usepackage{b}",
    };
    ASSERT_TRUE(runConversion());
    ASSERT_TRUE(runConversion());
    std::vector<std::string> twoRuns = oneRun;
    twoRuns.insert(twoRuns.end(), oneRun.begin(), oneRun.end());
    EXPECT_EQ(capturedErrors, twoRuns);
}

TEST(Latex2eMacros, ProgramFindsTheFileFromAnyFolderAfterTheUsersOwn) {
    ScratchDir dir;
    dir.write("doc.tex", emphDocument);
    ProgramRun shipped = runProgram(QUILLON_BINARY, dir);
    EXPECT_EQ(shipped.outcome.status, 0);
    EXPECT_EQ(shipped.outcome.output, "");
    EXPECT_NE(shipped.rtf.find("Say {\\i this}."), std::string::npos) << shipped.rtf;

    dir.write("latex2e.ini", "\\emph [1] {{\\bf #1}}\n\\documentclass [1] {}\n\\usepackage [1] {}\n");
    ProgramRun own = runProgram(QUILLON_BINARY, dir);
    EXPECT_EQ(own.outcome.output, "");
    EXPECT_NE(own.rtf.find("Say {\\b this}."), std::string::npos) << own.rtf;
}

TEST(Latex2eMacros, InstalledProgramFindsTheFileInItsDataFolder) {
    ScratchDir dir;
    const fs::path prefix = dir.file("prefix");
    CommandOutcome install =
        runCommand(shellQuoted(QUILLON_CMAKE_COMMAND) + " --install " + shellQuoted(QUILLON_BUILD_DIR) +
                   " --prefix " + shellQuoted(prefix.string()) + " 2>&1");
    ASSERT_EQ(install.status, 0) << install.output;
    EXPECT_EQ(readFile((prefix / "share/quillon/latex2e.ini").string()), readFile(shippedFile));

    dir.write("doc.tex", emphDocument);
    ProgramRun installed = runProgram((prefix / "bin/quillon").string(), dir);
    EXPECT_EQ(installed.outcome.status, 0);
    EXPECT_EQ(installed.outcome.output, "");
    EXPECT_NE(installed.rtf.find("Say {\\i this}."), std::string::npos) << installed.rtf;
}
