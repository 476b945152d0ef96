/*
 * Defines the shared options and run state, and forms working file paths, under "." when no work
 * directory is set.
 */
#include "services/conversion_run.h"

#include "services/output_set.h"

AppOptions options;
RunState run;

std::string workingFilePath(std::string_view name) {
    std::string path = run.workDirectory.empty() ? std::string(".") : run.workDirectory;
    path += '/';
    path += name;
    if (!run.workDirectory.empty()) removeOnSignal(path, false);
    return path;
}
