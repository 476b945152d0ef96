#include "reader/messages.h"

#include <iostream>
#include <string>

namespace {

MessageSink sink = batchMessageSink();

} // namespace

MessageSink batchMessageSink() {
    return {[](std::string_view message) {
                std::string line = "Error: ";
                line += message;
                if (line.back() != '\n') line += '\n';
                std::cerr << line << std::flush;
            },
            [](std::string_view) {}};
}

void setMessageSink(MessageSink newSink) { sink = std::move(newSink); }

void reportError(std::string_view message) {
    if (sink.error) sink.error(message);
}

void reportInfo(std::string_view message) {
    if (sink.info) sink.info(message);
}
