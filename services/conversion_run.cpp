#include "services/conversion_run.h"

AppOptions options;
RunState run;

std::string workingFilePath(std::string_view name) {
    std::string path = run.workDirectory.empty() ? std::string(".") : run.workDirectory;
    path += '/';
    path += name;
    return path;
}
