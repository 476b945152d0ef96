/*
 * Checks the reference table from registration to the saved file and back: how a section text is
 * built from a prefix and four levels, how registering a label again replaces its entry, how topic
 * names are picked, and what saving and loading do to unusual fields. Where order matters, the
 * live entries are flattened to one string by dumpTable, so a misplaced entry fails like a wrong
 * one. The tests expect to begin with an empty table, topic numbers at zero and no captured
 * messages. A saved file appears only after runOutputs.commit(), so save, commit and load have to
 * come in that order.
 */
#include <gtest/gtest.h>

#include "services/output_set.h"
#include "services/references.h"
#include "support/harness.h"

namespace {

// The live entries in table order as "label file section|".
std::string dumpTable() {
    std::string out;
    for (const auto& e : references.referenceTable) {
        // Replacing an entry can leave an empty slot in the table, which must not be dereferenced.
        if (!e) continue;
        out += e->label + " " + e->fileName.value_or("<none>") + " " + e->sectionText + "|";
    }
    return out;
}

// Builds \label{name} directly from chunks, so topic names can be tested without a parse.
std::unique_ptr<DocChunk> labelChunk(const std::string& name) {
    std::vector<ArgContent> args(1);
    args[0].content.push_back(textChunk(name));
    return macroChunk("label", std::move(args));
}

} // namespace

TEST(References, SectionTextFromPrefixAndLevels) {
    struct Case {
        std::optional<std::string> prefix;
        std::int16_t l1, l2, l3, l4;
        const char* text;
    };
    const Case cases[] = {
        {"chapter", 3, 0, 0, 0, "chapter 3"},
        {"section", 3, 2, 0, 0, "section 3.2"},
        {"section", 0, 2, 1, 4, "section 2.1.4"},
        {"section", 3, 2, 1, 4, "section 3.2.1.4"},
        {"figure", 0, 0, 0, 0, "figure "},
        {std::nullopt, 0, 0, 0, 0, "??"},
        {std::nullopt, 0, 0, 5, 0, ".5"},
        {std::nullopt, -1, 7, 0, 0, "-1.7"},
    };
    // All cases share one label, so each pass also depends on the new entry replacing the one
    // before it.
    for (const auto& c : cases) {
        addReference("key", std::nullopt, c.prefix, c.l1, c.l2, c.l3, c.l4);
        EXPECT_EQ(lookupReference("key")->sectionText, c.text);
    }
    std::string longPrefix(300, 'p');
    addReference("long", std::nullopt, longPrefix, 1, 0, 0, 0);
    EXPECT_EQ(lookupReference("long")->sectionText, longPrefix + " 1") << "kept whole";
}

// The second "a" drops the first and goes to the end, so a, b, a leaves b, a.
TEST(References, ReRegisteringReplacesAndMovesToEnd) {
    addReference("a", std::nullopt, "section", 1, 0, 0, 0);
    addReference("b", std::string("p2.html"), "section", 2, 0, 0, 0);
    addReference("a", std::string("p3.html"), "chapter", 4, 0, 0, 0);
    EXPECT_EQ(dumpTable(), "b p2.html section 2|a p3.html chapter 4|");
    EXPECT_EQ(lookupReference("c"), nullptr);
    // Arguments taken from the entry being replaced stay valid.
    RefEntry* b = lookupReference("b");
    addReference(b->label, b->fileName, std::nullopt, 9, 0, 0, 0);
    // Without a prefix the number has no blank before it: level 9 gives just "9".
    EXPECT_EQ(dumpTable(), "a p3.html chapter 4|b p2.html 9|");
}

// 9001 registrations of 3000 labels leave 3000 live entries, so most slots are freed along the
// way.
TEST(References, ManyReRegistrationsKeepOrderAndLookups) {
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 3000; ++i)
            addReference("l" + std::to_string(i), std::nullopt, "r" + std::to_string(round),
                         static_cast<std::int16_t>(i + 1), 0, 0, 0);
    addReference("l5", std::nullopt, "last", 1, 0, 0, 0);
    // Label l7 was last registered in round 2 with level 7 + 1.
    EXPECT_EQ(lookupReference("l7")->sectionText, "r2 8");
    EXPECT_EQ(lookupReference("l5")->sectionText, "last 1");
    // The limit is 7024 slots; keeping a slot for each of the 9001 registrations would exceed it.
    EXPECT_LE(references.referenceTable.size(), 2 * 3000u + 1024u) << "removed slots are reclaimed";
    std::string table = dumpTable();
    EXPECT_EQ(table.substr(0, 22), "l0 <none> r2 1|l1 <non");
    // l5 has moved from sixth place to the end, while l0 still leads the table.
    EXPECT_EQ(table.substr(table.size() - 17), "l5 <none> last 1|");
}

// The fallback number advances only when it is used: "intro" takes none, so the next name is
// topic0.
TEST(References, TopicNames) {
    auto label = labelChunk("intro");
    EXPECT_EQ(makeTopicName(label.get()), "intro");
    EXPECT_EQ(makeTopicName(nullptr), "topic0");
    // A text reading "label" is no label macro, so the chunk's kind has to be checked as well.
    DocChunk text(ChunkKind::Text);
    text.setValue("label");
    EXPECT_EQ(makeTopicName(&text), "topic1");
    auto empty = macroChunk("label", std::vector<ArgContent>(1));
    EXPECT_EQ(makeTopicName(empty.get()), "topic2");
    auto ref = labelChunk("y");
    // This renames the macro but not its argument chunk, which is still called "label"; the
    // macro's own name decides.
    ref->setName("ref");
    EXPECT_EQ(makeTopicName(ref.get()), "topic3");
    resetReferences();
    EXPECT_EQ(makeTopicName(nullptr), "topic0");
}

// What follows a heading: a label after blanks and line ends is still the heading's; a
// label that an earlier heading of the run took names no second one.
TEST(References, TopicNameFromTheChunksAfterAHeading) {
    // Passing nullptr as label gives a list of texts only. The label chunk is copied into the list
    // before its temporary owner is destroyed at the end of the statement.
    auto chunks = [](std::initializer_list<const char*> texts, const char* label) {
        std::vector<DocChunk> list;
        for (const char* text : texts) {
            list.emplace_back(ChunkKind::Text);
            list.back().setValue(text);
        }
        if (label) list.push_back(*labelChunk(label));
        return list;
    };
    // The range is built from the list's pointer and size. Callers pass a temporary list, which
    // lives until the whole expression ends and so outlasts the call.
    auto topic = [](const std::vector<DocChunk>& list) {
        return makeTopicName(ChunkRange<const DocChunk>(list.data(), list.size()));
    };
    EXPECT_EQ(topic(chunks({}, "a")), "a");
    EXPECT_EQ(topic(chunks({"\n", "  \t\n\n  "}, "b")), "b");
    EXPECT_EQ(topic(chunks({"\n", " text "}, "c")), "topic0") << "text between";
    EXPECT_EQ(topic(chunks({"\n"}, nullptr)), "topic1");
    EXPECT_EQ(topic(chunks({}, nullptr)), "topic2");
    // The name was taken by the second check above, so these calls share state and their order
    // matters.
    EXPECT_EQ(topic(chunks({"\n"}, "b")), "topic3") << "b names the second heading already";
    // "c" is still free because the text before it kept the earlier check from taking it.
    EXPECT_EQ(topic(chunks({}, "c")), "c");
}

TEST(References, SaveAndLoadRoundTrip) {
    ScratchDir dir;
    addReference("intro", std::nullopt, "section", 1, 2, 0, 0);
    addReference("fig", std::string("doc3.html"), "figure", 3, 0, 0, 0);
    addReference("later", std::nullopt, std::nullopt, 0, 0, 0, 0);
    EXPECT_TRUE(saveReferences(dir.file("doc.ref")));
    // Reading a missing file gives an empty string, so this holds as long as the file is not
    // there.
    EXPECT_TRUE(dir.read("doc.ref").empty()) << "in place only when the run commits";
    EXPECT_TRUE(runOutputs.commit());
    EXPECT_EQ(dir.read("doc.ref"), "intro ?? section 1.2\nfig doc3.html figure 3\nlater ?? ??\n");
    EXPECT_EQ(capturedInfos, std::vector<std::string>{"Warning: reference later not resolved."});
    resetReferences();
    loadReferences(dir.file("doc.ref"));
    EXPECT_EQ(dumpTable(), "intro ?? section 1.2|fig doc3.html figure 3|later ?? ??|");
}

// Blanks in a label or file name and line ends in a section text would read back as other
// entries, which each later run would save and load again.
TEST(References, FieldsWithBlanksAndLineEndsRoundTrip) {
    ScratchDir dir;
    addReference("sec: intro", std::string("My Manual1.html"), "section", 1, 0, 0, 0);
    addReference("50%\tdone", std::nullopt, std::nullopt, 0, 0, 0, 0);
    RefEntry* cite = appendReference("knuth", std::nullopt, "[Knuth\n1984, 100%]");
    ASSERT_NE(cite, nullptr);
    ASSERT_TRUE(saveReferences(dir.file("doc.ref")));
    ASSERT_TRUE(runOutputs.commit());
    // Blanks are coded in the first two fields, which end at a blank, but stay as they are in the
    // section text, which runs to the line end. "%" itself becomes %25 so that reading can undo
    // the codes.
    EXPECT_EQ(dir.read("doc.ref"), "sec:%20intro My%20Manual1.html section 1\n"
                                   "50%25%09done ?? ??\n"
                                   "knuth ?? [Knuth%0A1984, 100%25]\n");
    // The second pass loads what the first one saved, so a field that changed a little on each
    // trip would show.
    for (int run = 0; run < 2; ++run) {
        resetReferences();
        loadReferences(dir.file("doc.ref"));
        EXPECT_EQ(dumpTable(), "sec: intro My Manual1.html section 1|50%\tdone ?? ??|"
                               "knuth ?? [Knuth\n1984, 100%]|");
        ASSERT_TRUE(saveReferences(dir.file("doc.ref")));
        ASSERT_TRUE(runOutputs.commit());
    }
    EXPECT_EQ(lookupReference("sec: intro")->fileName, "My Manual1.html");

    // Only the codes that a field's writing makes are read back; any other "%" is text, as
    // it was in files written before them.
    dir.write("old.ref", "a%41 f%zz.html 5%20% [%2]\nb%20c ?? x%0ay\n");
    resetReferences();
    loadReferences(dir.file("old.ref"));
    // %20 is decoded in the label but stays in the section text, where writing never makes it; %0a
    // shows that lower-case digits are accepted.
    EXPECT_EQ(dumpTable(), "a%41 f%zz.html 5%20% [%2]|b c ?? x%0ay|");
}

TEST(References, LoadSkipsWhatItCannotRead) {
    ScratchDir dir;
    std::string longLabel(1000, 'L');
    std::string longText(5000, 's');
    dir.write("doc.ref", "a f.html section 1\r\n"
                         "\n"
                         "   lonely\n"
                         "two words\n"
                         "b ?? \n"
                         "\tc\t?? [4]  tail \n" +
                             longLabel + " ?? " + longText + "\n"
                         "a again duplicate\n"
                         "end");
    loadReferences(dir.file("doc.ref"));
    EXPECT_EQ(dumpTable(), "a f.html section 1|b ?? |c ?? [4]  tail |" + longLabel + " ?? " +
                               longText + "|a again duplicate|");
    EXPECT_EQ(lookupReference("a")->fileName, "f.html") << "the first entry under a label wins";
    // Re-registering replaces only the first entry, so the loaded duplicate comes next.
    addReference("a", std::nullopt, "chapter", 2, 0, 0, 0);
    EXPECT_EQ(lookupReference("a")->sectionText, "duplicate");
    // This replaces the loaded duplicate, now the first "a", so "chapter 2" becomes the first and
    // "chapter 3" follows it.
    addReference("a", std::nullopt, "chapter", 3, 0, 0, 0);
    EXPECT_EQ(lookupReference("a")->sectionText, "chapter 2");
    std::string table = dumpTable();
    EXPECT_EQ(table.substr(table.find("|a <none>")), "|a <none> chapter 2|a <none> chapter 3|");

    // A file that does not exist loads as no entries and without a message.
    resetReferences();
    loadReferences(dir.file("missing.ref"));
    EXPECT_TRUE(dumpTable().empty());
    EXPECT_TRUE(capturedInfos.empty());
    EXPECT_TRUE(capturedErrors.empty());
}

TEST(References, UnwritableFileFailsTheRun) {
    ScratchDir dir;
    addReference("x", std::nullopt, std::nullopt, 0, 0, 0, 0);
    EXPECT_FALSE(saveReferences(dir.file("no/such/dir/doc.ref")));
    // The entry is unresolved, yet no warning about it appears when the file cannot be opened.
    EXPECT_TRUE(capturedInfos.empty());
    EXPECT_EQ(capturedErrors, std::vector<std::string>{"Cannot write file " + dir.file("no/such/dir/doc.ref") + "."});
    // The failed save is remembered, so the commit of the whole run fails too.
    EXPECT_FALSE(runOutputs.commit());
}
