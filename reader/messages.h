// Where the program's errors and informational lines go. Every part of the program
// reports through these; batch mode, the main window and tests each install their own.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

struct MessageSink {
    std::function<void(std::string_view)> error;
    std::function<void(std::string_view)> info;
};
void setMessageSink(MessageSink sink);
// Standard error without a display: "Error: " and the message; informational lines
// are not shown.
MessageSink batchMessageSink();

// A message about a file ends with the file's name in parentheses; text handed in
// without a name (an empty one) adds nothing.
std::string namingFile(std::string message, std::string_view file);

void reportError(std::string_view message);
// Reports the parts as one message, joined in a buffer kept from message to message: a
// document may cause such a message on every line.
void reportErrorJoined(std::initializer_list<std::string_view> parts);
void reportInfo(std::string_view message);
// A run shows at most a thousand errors and a thousand other messages; at its end one
// line says how many more there were.
void beginRunMessages();
void endRunMessages();
// An error that fails the run is shown however many came before it.
void reportRunFailure(std::string_view message);
