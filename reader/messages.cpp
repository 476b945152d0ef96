/*
 * Errors and informational lines pass through one replaceable sink, with a separate count for each
 * kind. reportError and reportInfo count first and then forward, while reportRunFailure goes
 * straight to the sink and leaves the counts alone. beginRunMessages zeroes the counts, and
 * endRunMessages turns what exceeded the limit into closing lines. A sink with an empty handler
 * drops that kind of message, though it is still counted.
 */
#include "reader/messages.h"

#include <cstring>
#include <iostream>
#include <string>

namespace {

MessageSink sink = batchMessageSink();

// A document that repeats one fault throughout would bury everything else in messages;
// past this many in one run they are only counted.
constexpr std::size_t maxMessagesPerRun = 1000;

struct RunMessageCount {
    std::size_t errors = 0;
    std::size_t infos = 0;
};
RunMessageCount shown;

std::string notShown(std::size_t count, std::string_view kind) {
    return std::to_string(count) + " more " + std::string(kind) + " of this run were not shown.";
}

} // namespace

std::string namingFile(std::string message, std::string_view file) {
    if (!file.empty()) {
        message += " (";
        message += file;
        message += ')';
    }
    return message;
}

MessageSink batchMessageSink() {
    return {[](std::string_view message) {
                std::string line = "Error: ";
                line += message;
                // The prefix keeps line from being empty, so back() is valid even for an empty
                // message.
                if (line.back() != '\n') line += '\n';
                std::cerr << line << std::flush;
            },
            [](std::string_view) {}};
}

void setMessageSink(MessageSink newSink) { sink = std::move(newSink); }

void reportError(std::string_view message) {
    // Counting goes on past the limit, as endRunMessages needs the total: message 1000 is shown,
    // 1001 is not.
    if (++shown.errors > maxMessagesPerRun) return;
    if (sink.error) sink.error(message);
}

void reportErrorJoined(std::initializer_list<std::string_view> parts) {
    static std::string kept;
    static bool keptInUse = false;
    // A sink that reports in turn gets a buffer of its own.
    const bool nested = keptInUse;
    std::string own;
    std::string& message = nested ? own : kept;
    std::size_t size = 0;
    for (std::string_view part : parts) size += part.size();
    message.resize(size);
    char* at = message.data();
    for (std::string_view part : parts) {
        // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
        if (!part.empty()) std::memcpy(at, part.data(), part.size());
        at += part.size();
    }
    keptInUse = true;
    reportError(message);
    // A nested call leaves the mark set, since the outer message is still being read from kept.
    keptInUse = nested;
}

void reportInfo(std::string_view message) {
    if (++shown.infos > maxMessagesPerRun) return;
    if (sink.info) sink.info(message);
}

void reportRunFailure(std::string_view message) {
    if (sink.error) sink.error(message);
}

void beginRunMessages() { shown = RunMessageCount{}; }

void endRunMessages() {
    RunMessageCount count = shown;
    // Reset before the sink is called, so anything it reports in turn counts afresh. With 1003
    // errors, the line below says 3 more.
    shown = RunMessageCount{};
    if (count.errors > maxMessagesPerRun && sink.error)
        sink.error(notShown(count.errors - maxMessagesPerRun, "errors"));
    if (count.infos > maxMessagesPerRun && sink.info)
        sink.info(notShown(count.infos - maxMessagesPerRun, "messages"));
}
