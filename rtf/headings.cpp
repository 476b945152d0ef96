/*
 * Writes the headings, the references heading, figure captions and contents entries of the RTF
 * output, in linear form or as WinHelp topics. A heading is a pair of calls: the start points the
 * output at the place where the title is first wanted, the walk then writes the title there, and
 * the end closes that entry and writes the title again from headingTitleChunk as the visible
 * heading. The end must get the same level and numbering as the start, because it closes the
 * braces that the start left open. Both sides share the counters, the open groups, headingDepth
 * and headingWritten in rtfState.
 */
#include <string>
#include <vector>

#include "reader/messages.h"
#include "reader/traversal.h"
#include "rtf/rtf_internal.h"
#include "services/conversion_run.h"
#include "services/references.h"
#include "services/settings.h"
#include "services/text_file.h"

namespace {


// In points; callers double the result because \fs counts half-points, so 12 becomes \fs24. Levels
// 3 and 4 share the subsection size.
std::int16_t headingSize(int level) {
    switch (level) {
    case 1: return settings.chapterFontSize;
    case 2: return settings.sectionFontSize;
    default: return settings.subsectionFontSize;
    }
}

// Runs before the new heading counts itself, so its own counter is left alone: after 2.3.4, a new
// section clears the subsections and then becomes 2.4.
void resetCountersBelow(int level) {
    auto& c = rtfState.counters;
    switch (level) {
    case 1:
        // Figures restart with each chapter, since outside articles a caption's number is chapter
        // and figure; the lower levels leave figureNo running.
        c.sectionNo = c.subsectionNo = c.subsubsectionNo = c.figureNo = 0;
        break;
    case 2:
        c.subsectionNo = c.subsubsectionNo = 0;
        break;
    case 3:
        c.subsubsectionNo = 0;
        break;
    default:
        break;
    }
    settings.currentLabel.reset();
}

// The file that takes the topic of a WinHelp heading.
std::FILE* topicFile(int level) {
    const RtfFiles& f = rtfState.files;
    switch (level) {
    case 1: return f.chaptersFile;
    case 2: return f.sectionsFile;
    case 3: return f.subsectionsFile;
    default: return f.subsubsectionsFile;
    }
}

// The file that takes the jump to a WinHelp heading: the page one level up.
std::FILE* jumpListFile(int level) {
    const RtfFiles& f = rtfState.files;
    switch (level) {
    case 1: return run.contentsListFile;
    case 2: return rtfArticleStyle() ? run.contentsListFile : f.chaptersFile;
    case 3: return f.sectionsFile;
    default: return f.subsectionsFile;
    }
}

// Callers check headingWritten first, which keeps this title to one per run and ahead of the first
// entry.
void writeContentsHeading(std::int16_t size) {
    rtfWriteTo(run.contentsListFile,
               rtfFormat("{\n\\par\n\\pard\\b\\fs%d Contents}\\par\\par\\pard\n\n", size * 2));
}

bool isReport() { return settings.documentStyle == DocumentStyle::Report; }

void startWinHelpHeading(int level, std::string_view name) {
    std::FILE* p = jumpListFile(level);
    std::FILE* t = topicFile(level);
    RtfRunState& r = rtfState.run;
    setOutputFiles(p, t);
    if (level == 1) {
        rtfWriteTo(t, "\\page\n");
    } else {
        if (level == 2 && rtfArticleStyle() && (name == "section" || name == "section*"))
            rtfWriteTo(t, "\\page\n");
        if (r.headingWritten) rtfWriteTo(t, "\\page\n");
    }
    // Tests headingWritten before it is set below; with the order reversed the contents title
    // would never appear.
    if (level <= 2 && !r.headingWritten) writeContentsHeading(headingSize(level));
    rtfWriteTo(p, "\n{\\uldb ");
    r.headingWritten = true;
    rtfWriteTo(t, "\n${\\footnote ");
}

void endWinHelpHeading(int level) {
    // Made once and used for both the jump's hidden target and the topic's # footnote; the two
    // must be the same string or the jump finds no topic.
    std::string topic = makeTopicName(followingChunks());
    std::FILE* p = jumpListFile(level);
    std::FILE* t = topicFile(level);
    // Ends the hot spot; WinHelp reads the jump's target from the hidden text right behind it.
    rtfWriteTo(p, rtfFormat("}{\\v %s}\\par\\pard\n", topic.c_str()));
    // From here on only the topic file is wanted. rtfWriteChunk and rtfOut write to the current
    // output, so without this the title would be repeated in the jump list too.
    setOutputFile(t);
    rtfWriteTo(t, rtfFormat("}\n#{\\footnote %s}\n", topic.c_str()));
    // The + footnote puts the topic into a browse sequence: chapters and sections share one, the
    // deeper levels another.
    rtfWriteTo(t, level <= 2 ? "+{\\footnote b}\n" : "+{\\footnote c}\n");
    if (level <= 2) {
        // The K footnote lists the title as a search keyword, for chapters and sections only.
        rtfWriteTo(t, "K{\\footnote ");
        rtfWriteChunk(rtfState.run.headingTitleChunk);
        rtfWriteTo(t, "}\n");
        // In WinHelp \keepn places the title in the region that does not scroll.
        rtfWriteTo(t, rtfFormat("\\pard{%s\\b\\fs%d ", "\\keepn", headingSize(level) * 2));
    } else {
        rtfWriteTo(t, rtfFormat("\\pard{\\b\\fs%d ", headingSize(level) * 2));
    }
    rtfWriteChunk(rtfState.run.headingTitleChunk);
    rtfOut("}\n");
}

// Opens the contents line and leaves the output there, so that the walked title completes it.
// Numbers are counted here and only read in endLinearHeading.
void startLinearHeading(int level, bool numbered) {
    auto& c = rtfState.counters;
    RtfRunState& r = rtfState.run;
    std::FILE* contents = run.contentsListFile;
    std::FILE* chapters = rtfState.files.chaptersFile;
    if (level < 4 || (numbered && rtfArticleStyle())) setOutputFile(contents);
    if (level == 1) rtfWriteTo(chapters, "\\page\n");
    if (level <= 2 && !r.headingWritten) writeContentsHeading(headingSize(level));
    if (numbered) {
        switch (level) {
        case 1:
            ++c.chapterNo;
            // The brace opened here, and in the section case, is closed by endLinearHeading;
            // levels 3 and 4 open none, so their ends write none.
            rtfWriteTo(contents, rtfFormat("\\par\n\\pard{\\b %d\\tab ", c.chapterNo));
            break;
        case 2:
            ++c.sectionNo;
            // With chapter 2 and section 3, a report shows 2.3 and other styles just 3.
            if (isReport())
                rtfWriteTo(contents,
                           rtfFormat("\n\\pard{\\tab %d.%d\\tab ", c.chapterNo, c.sectionNo));
            else
                rtfWriteTo(contents, rtfFormat("\\par\n\\pard{\\b %d\\tab ", c.sectionNo));
            break;
        case 3:
            ++c.subsectionNo;
            if (isReport())
                rtfWriteTo(contents, rtfFormat("\n\\pard\\tab\\tab %d.%d.%d\\tab ", c.chapterNo,
                                               c.sectionNo, c.subsectionNo));
            else
                rtfWriteTo(contents,
                           rtfFormat("\n\\pard\\tab %d.%d\\tab ", c.sectionNo, c.subsectionNo));
            break;
        default:
            ++c.subsubsectionNo;
            // Only an article lists this level. Elsewhere the title is discarded during the walk,
            // though the counter has still moved.
            if (rtfArticleStyle())
                rtfWriteTo(contents, rtfFormat("\n\\tab\\tab %d.%d.%d\\tab ", c.sectionNo,
                                               c.subsectionNo, c.subsubsectionNo));
            else
                setOutputFile(nullptr);
            break;
        }
    } else {
        // The title of an unnumbered heading has no contents line to go into.
        setOutputFile(nullptr);
    }
    // Ends the body paragraph before a subsection or deeper heading. Chapters start with \page
    // instead, and for sections prepareRtfText has already added the \par to the text before them.
    if (level >= 3 && r.headingWritten) rtfWriteTo(chapters, "\\par\n");
    r.headingWritten = true;
}

void endLinearHeading(int level, bool numbered) {
    const auto& c = rtfState.counters;
    std::FILE* contents = run.contentsListFile;
    std::FILE* chapters = rtfState.files.chaptersFile;
    std::string topic = makeTopicName(followingChunks());
    switch (level) {
    // Levels below the heading's own are passed as 0. An unnumbered heading was not counted by the
    // start, so it is registered under the numbers reached so far.
    case 1: addReference(topic, std::nullopt, "chapter", c.chapterNo, 0, 0, 0); break;
    case 2: addReference(topic, std::nullopt, "section", c.chapterNo, c.sectionNo, 0, 0); break;
    case 3:
        addReference(topic, std::nullopt, "section", c.chapterNo, c.sectionNo, c.subsectionNo, 0);
        break;
    default:
        addReference(topic, std::nullopt, "section", c.chapterNo, c.sectionNo, c.subsectionNo,
                     c.subsubsectionNo);
        break;
    }
    if (numbered) {
        switch (level) {
        case 1: rtfWriteTo(contents, "}\\par\\par\\pard\n"); break;
        case 2: rtfWriteTo(contents, isReport() ? "}\\par\\pard\n" : "}\\par\\par\\pard\n"); break;
        case 3: rtfWriteTo(contents, "\\par\\pard\n"); break;
        default:
            // Outside articles the start opened no contents line for this level, so there is
            // nothing to end.
            if (rtfArticleStyle()) rtfWriteTo(contents, "\\par\\pard\n");
            break;
        }
    }
    // The walked title went to the contents list or nowhere; the output must return to the body
    // before the title is written a second time below.
    setOutputFile(chapters);
    if (level <= 2)
        rtfWriteTo(chapters, rtfFormat("\\pard{%s\\b\\fs%d ", "", headingSize(level) * 2));
    else
        rtfWriteTo(chapters, rtfFormat("\\pard{\\b\\fs%d ", headingSize(level) * 2));
    if (numbered) {
        switch (level) {
        case 1: rtfWriteTo(chapters, rtfFormat("Chapter %d\\par\\par\n", c.chapterNo)); break;
        case 2:
            rtfWriteTo(chapters, isReport() ? rtfFormat("%d.%d. ", c.chapterNo, c.sectionNo)
                                            : rtfFormat("%d. ", c.sectionNo));
            break;
        case 3:
            rtfWriteTo(chapters, isReport() ? rtfFormat("%d.%d.%d. ", c.chapterNo, c.sectionNo,
                                                        c.subsectionNo)
                                            : rtfFormat("%d.%d. ", c.sectionNo, c.subsectionNo));
            break;
        default:
            if (rtfArticleStyle())
                rtfWriteTo(chapters, rtfFormat("%d.%d.%d. ", c.sectionNo, c.subsectionNo,
                                               c.subsubsectionNo));
            break;
        }
    }
    rtfWriteChunk(rtfState.run.headingTitleChunk);
    rtfOut("}\n");
}

} // namespace

// A heading moves the output: to its topic in a help file, to the contents list and back
// in linear RTF. The groups open at a heading close where they were opened and open again
// after the heading, so that no group reaches from one file or topic into another, and
// the heading itself is never inside one.
// A heading inside a heading's title (a title that runs on, a misread macro) is written as
// its title's text: a topic cannot begin inside the heading of another.
void rtfStartHeading(int level, bool numbered, std::string_view name) {
    // The outermost heading finds 0 and leaves 1; one inside its title finds 1, leaves 2 and
    // writes nothing. rtfEndHeading undoes these steps in reverse.
    if (rtfState.run.headingDepth++ > 0) return;
    resetCountersBelow(level);
    // Must come before the output moves, so that the closing braces land in the file where the
    // groups were opened.
    rtfState.run.groups.suspend();
    if (rtfWinHelp())
        startWinHelpHeading(level, name);
    else
        startLinearHeading(level, numbered);
}

// The depth stays at 1 while the title is written again, and drops only at the end. A heading
// macro inside that title is therefore still taken as nested, instead of starting a heading of its
// own.
void rtfEndHeading(int level, bool numbered) {
    int& depth = rtfState.run.headingDepth;
    if (depth > 1) {
        --depth;
        return;
    }
    if (rtfWinHelp())
        endWinHelpHeading(level);
    else
        endLinearHeading(level, numbered);
    rtfState.run.groups.resume();
    // An end without a start leaves the depth at 0 rather than making it negative, which would
    // upset the nesting test for later headings.
    if (depth > 0) --depth;
}

// Does the work of a start and an end in one call, as the title is fixed text and needs no walk.
// It changes no counter and leaves headingDepth alone.
void rtfReferencesHeading() {
    const bool winHelp = rtfWinHelp();
    std::FILE* contents = run.contentsListFile;
    // An article's help topics begin at section level, so its references join the sections file.
    std::FILE* y = winHelp && rtfArticleStyle() ? rtfState.files.sectionsFile
                                                : rtfState.files.chaptersFile;
    RtfRunState& r = rtfState.run;
    r.groups.suspend();
    if (winHelp)
        setOutputFiles(contents, y);
    else
        setOutputFile(contents);
    if (!r.headingWritten) writeContentsHeading(settings.sectionFontSize);
    rtfWriteTo(contents, winHelp ? "\n{\\uldb References}"
                                 : "\n\\par\\pard{\\b References}\\par\\par\\pard");
    if (winHelp && r.headingWritten) rtfWriteTo(y, "\\page\n");
    r.headingWritten = true;
    if (winHelp) rtfWriteTo(y, "\n${\\footnote References}");
    const char* topic = "references";
    if (winHelp)
        rtfWriteTo(contents, rtfFormat("{\\v %s}\\par\\pard\n", topic));
    else
        addReference(topic, std::nullopt, "chapter", rtfState.counters.chapterNo, 0, 0, 0);
    // The closing rtfOut and writeFormats use the current output, which until now included the
    // contents list.
    setOutputFile(y);
    if (winHelp) {
        rtfWriteTo(y, rtfFormat("\n#{\\footnote %s}\n", topic));
        rtfWriteTo(y, "+{\\footnote b}\n");
        rtfWriteTo(y, "K{\\footnote references}\n");
    }
    rtfWriteTo(y, rtfFormat("\\pard{%s\\b\\fs%d References}", winHelp ? "\\keepn" : "",
                            settings.sectionFontSize * 2));
    rtfOut("\\par\\pard\\par\\par");
    // \pard has just dropped the paragraph settings; this writes the innermost kept format and the
    // first-line indent again, for example \fi300 for a parIndent of 15.
    writeFormats();
    r.groups.resume();
}

void rtfStartCaption() {
    auto& c = rtfState.counters;
    ++c.figureNo;
    settings.currentLabel.reset();
    rtfPair(true, "\\pard\\qc{\\b ", "}");
    // The third figure of chapter 2 is "Figure 3" in an article and "Figure 2.3" otherwise.
    rtfOut(rtfArticleStyle() ? rtfFormat("Figure %d: ", c.figureNo)
                             : rtfFormat("Figure %d.%d: ", c.chapterNo, c.figureNo));
}

void rtfEndCaption() {
    const auto& c = rtfState.counters;
    // The "{" is not written: it only tells rtfPair that this end closes a group, so the one
    // opened by rtfStartCaption also leaves the list of open groups.
    rtfPair(false, "{", "}\\par\\pard\n");
    writeFormats();
    std::string topic = makeTopicName(followingChunks());
    if (rtfWinHelp()) return;
    // The first number slot holds the figure in an article but the chapter otherwise, matching the
    // printed caption.
    if (rtfArticleStyle())
        addReference(topic, std::nullopt, "figure", c.figureNo, 0, 0, 0);
    else
        addReference(topic, std::nullopt, "figure", c.chapterNo, c.figureNo, 0, 0);
}

// Copies in the contents list left by an earlier run, because this run's list is still being
// written and is put in place only after success. New or moved headings thus show up one run
// later.
void rtfTableOfContents() {
    if (!chargeCopiedFile(run.contentsFileName)) return;
    // A failed write shows in the chapters file's error flag when it is closed.
    switch (appendFileTo(rtfState.files.chaptersFile, run.contentsFileName)) {
    case FileCopy::Missing:
        rtfOut("{\\i RUN QUILLON AGAIN FOR CONTENTS PAGE}\\par\n");
        reportInfo("Run Quillon again to include contents page.");
        break;
    case FileCopy::ReadFailed:
        // What was read stays in the document; the rest is lost, so say so.
        reportError("Cannot read the contents file " + run.contentsFileName + ".");
        break;
    case FileCopy::Copied:
    case FileCopy::WriteFailed: break;
    }
}

void rtfAddContentsLine() {
    const RtfRunState& r = rtfState.run;
    if (!r.contentsLineType || !r.contentsLineChunk) return;
    const std::string& type = *r.contentsLineType;
    std::string_view head, tail;
    // In an article a section is the top level and gets the bold form that a chapter has
    // elsewhere. Types other than chapter and section add no line.
    if (type == "chapter" || (type == "section" && rtfArticleStyle())) {
        head = "\\par\n{\\b ";
        tail = "}\\par\n";
    } else if (type == "section") {
        head = "\n\\tab ";
        tail = "\\par\n";
    } else {
        return;
    }
    // The entry is written as the document's text is, with the events of its macros.
    OutputRedirect saved;
    // rtfWriteChunk follows the current output, so the contents list has to be current before the
    // entry's text is walked.
    setOutputFile(run.contentsListFile);
    rtfOut(head);
    rtfWriteChunk(r.contentsLineChunk);
    rtfOut(tail);
}
