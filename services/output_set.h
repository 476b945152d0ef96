// The files of one conversion run. Each is written under a temporary name in its target's
// own folder and renamed onto the target only when the whole run has succeeded, so that a
// folder holds either the previous conversion or the new one, each whole, never a mix.
#pragma once

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

struct StagedFile {
    std::string target;
    std::string temporary;
    std::size_t folder; // in the set's open folders
};

class OutputSet {
public:
    // Creates a new empty file beside target under a name that no other file has, made
    // with O_CREAT|O_EXCL so that nothing, not even a symbolic link planted there, is
    // followed; -1 when it cannot be created. The previous contents of target are read
    // from target itself until the commit. Staging a target again in the same run drops
    // the earlier file: the last one wins.
    int stageDescriptor(const std::string& target);
    // The same as a stream with a large buffer; close it with closeStaged.
    std::FILE* stage(const std::string& target);

    // A run that failed rolls back at its commit.
    void fail() { failed_ = true; }
    bool failed() const { return failed_; }

    // Renames every staged file onto its target; no signal can interrupt the renames
    // part-way. False, with every file still staged removed, when the run failed or a
    // target cannot be replaced.
    bool commit();
    // Removes every staged file and leaves every target as it was.
    void rollback();

    const std::vector<StagedFile>& files() const { return files_; }
    // For each of files(), whether something (a file, a link, a folder) has the target's
    // name now. The commit that follows takes the same answer unless a file was staged
    // in between.
    const std::vector<bool>& existingTargets();

    OutputSet() = default;
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;
    ~OutputSet();

private:
    // A target's folder, opened once: files are made and renamed by name in it, and it
    // stays the same folder even if its path comes to name another.
    struct Folder {
        std::string path;
        int descriptor;
    };
    std::size_t folderOf(const std::string& target);
    void clear();

    std::vector<StagedFile> files_;
    std::unordered_map<std::string, std::size_t> byTarget_;
    std::vector<Folder> folders_;
    std::unordered_map<std::string, std::size_t> byFolder_;
    std::vector<bool> existing_;
    bool existingKnown_ = false;
    bool failed_ = false;
};

// The run's set: the writers, the references and the bibliography stage into it, and the
// run commits or rolls it back.
extern OutputSet runOutputs;

// Closes a staged stream, checking that all its bytes reached the file; when they did
// not, reports "Cannot write file TARGET." and fails the run.
bool closeStaged(std::FILE*& file, const std::string& target);

// Files and folders outside the set that a signal must remove too: the run's private
// folder and the working files in it. Removal goes newest first, so a folder registered
// before its files is removed after them; a path registered again is listed once.
void removeOnSignal(const std::string& path, bool isFolder);
void forgetRemovalsOnSignal();

// On SIGINT, SIGTERM and SIGHUP removes every staged file and every registered working
// file and folder, then ends the program by the same signal. A signal the program was
// started with ignored stays ignored. Installing twice changes nothing.
void installSignalCleanup();
