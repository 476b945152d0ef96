#include "services/open_groups.h"

#include <cstdint>
#include <utility>

#include "reader/traversal.h"

namespace {

void writeTo(std::FILE* file, const std::string& text) {
    if (file && !text.empty()) std::fwrite(text.data(), 1, text.size(), file);
}

} // namespace

void OpenGroups::open(std::string_view opener, std::string_view closer, int kind) {
    outputText(opener, false);
    auto [first, second] = currentOutputFiles();
    stack.push_back(OpenGroup{std::string(opener), std::string(closer), kind, {first, second}, 0});
}

void OpenGroups::close(std::string_view closer) {
    if (stack.empty()) {
        outputText(closer, false);
        return;
    }
    OpenGroup group = std::move(stack.back());
    stack.pop_back();
    if (group.suspendedBy != 0) return;
    // A group closes in the output it was opened in, even when the output was moved
    // without a heading (a handler that sent text elsewhere and did not come back).
    const auto here = currentOutputFiles();
    const bool moved = here != std::pair<std::FILE*, std::FILE*>(group.files[0], group.files[1]);
    if (moved) setOutputFiles(group.files[0], group.files[1]);
    outputText(closer, false);
    if (moved) setOutputFiles(here.first, here.second);
}

void OpenGroups::suspend() {
    ++suspensions;
    for (auto group = stack.rbegin(); group != stack.rend(); ++group) {
        if (group->suspendedBy != 0) continue;
        // Counted against the walk's output like any other text; written even past the
        // limit, so that what was written stays balanced.
        (void)chargeWalkOutput(static_cast<std::int64_t>(group->closer.size()) * 2);
        writeTo(group->files[0], group->closer);
        if (group->files[1] != group->files[0]) writeTo(group->files[1], group->closer);
        group->suspendedBy = suspensions;
    }
}

void OpenGroups::moveOutput(std::FILE* file, std::string (*freshOpener)(int kind)) {
    if (currentOutputFiles() == std::pair<std::FILE*, std::FILE*>(file, nullptr)) return;
    suspend();
    setOutputFile(file);
    resume(freshOpener);
}

void OpenGroups::resume(std::string (*freshOpener)(int kind)) {
    if (suspensions == 0) return;
    for (OpenGroup& group : stack) {
        if (group.suspendedBy != suspensions) continue;
        if (group.kind >= 0 && freshOpener) group.opener = freshOpener(group.kind);
        outputText(group.opener, false);
        auto [first, second] = currentOutputFiles();
        group.files[0] = first;
        group.files[1] = second;
        group.suspendedBy = 0;
    }
    --suspensions;
}
