// Groups, tags and blocks that a writer has opened and not yet closed. A heading that
// moves the output to another topic, page or block closes them there (suspend) and opens
// them again where the text goes on (resume), so that every topic, page and block is
// balanced on its own while the text keeps its formatting.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct OpenGroup {
    std::string opener;
    std::string closer;
    // A block that must get a fresh opener each time it is opened (a numbered block);
    // -1 when the opener is written as it is.
    int kind = -1;
    // Where it was last opened; its closer goes there when a heading suspends it.
    std::FILE* files[2] = {nullptr, nullptr};
    // The suspension that closed it (1 for the outermost), or 0 while it is open.
    int suspendedBy = 0;
};

struct OpenGroups {
    std::vector<OpenGroup> stack;
    // Suspensions not yet resumed. They nest: the output moved inside a heading's title
    // opens again only what that move closed, and the heading's end the rest.
    int suspensions = 0;

    // Writes the opener to the current output and records the group.
    void open(std::string_view opener, std::string_view closer, int kind = -1);
    // Ends the innermost group: writes closer where the group was opened, unless a heading
    // already closed the group and it was not opened again. Without an open group the
    // closer is written as it is, so an unbalanced end event behaves as it always did.
    void close(std::string_view closer);
    // Writes the closers of the groups still open, innermost first, into the files that
    // each one was opened in.
    void suspend();
    // Opens the groups that the last suspend closed again, outermost first, in the current
    // output. A group with a kind takes its opener from freshOpener.
    void resume(std::string (*freshOpener)(int kind) = nullptr);
    // Makes file the only output; when that moves the output, the open groups close where
    // they are and open again in file.
    void moveOutput(std::FILE* file, std::string (*freshOpener)(int kind) = nullptr);
};
