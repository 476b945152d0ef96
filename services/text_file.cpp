#include "services/text_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "reader/messages.h"
#include "reader/source.h"

namespace {

// Buffers of streams opened by openWrittenFile; a closed stream's buffer waits for the
// next file. They live as long as the process, as many as files were open at once.
constexpr std::size_t writeBufferBytes = std::size_t{1} << 20;

struct WriteBuffers {
    std::vector<std::unique_ptr<char[]>> spare;
    std::vector<std::pair<std::FILE*, std::unique_ptr<char[]>>> inUse;
};

WriteBuffers& writeBuffers() {
    static auto* buffers = new WriteBuffers;
    return *buffers;
}

void releaseWriteBuffer(std::FILE* closed) {
    WriteBuffers& buffers = writeBuffers();
    for (auto entry = buffers.inUse.begin(); entry != buffers.inUse.end(); ++entry) {
        if (entry->first != closed) continue;
        buffers.spare.push_back(std::move(entry->second));
        buffers.inUse.erase(entry);
        return;
    }
}

std::FILE* giveWriteBuffer(std::FILE* file) {
    if (!file) return nullptr;
    WriteBuffers& buffers = writeBuffers();
    std::unique_ptr<char[]> buffer;
    if (buffers.spare.empty()) {
        buffer = std::make_unique_for_overwrite<char[]>(writeBufferBytes);
    } else {
        buffer = std::move(buffers.spare.back());
        buffers.spare.pop_back();
    }
    if (std::setvbuf(file, buffer.get(), _IOFBF, writeBufferBytes) == 0)
        buffers.inUse.emplace_back(file, std::move(buffer));
    else
        buffers.spare.push_back(std::move(buffer));
    return file;
}

} // namespace

std::FILE* openWrittenFile(const std::string& path) {
    return giveWriteBuffer(std::fopen(path.c_str(), "wb"));
}

std::FILE* openWorkingFile(const std::string& path) {
    return giveWriteBuffer(std::fopen(path.c_str(), "w+b"));
}

std::FILE* openWrittenDescriptor(int fd) {
    std::FILE* file = fdopen(fd, "wb");
    if (!file) ::close(fd);
    return giveWriteBuffer(file);
}

bool closeWrittenFile(std::FILE*& file, const std::string& path) {
    if (!file) return true;
    bool ok = !std::ferror(file);
    if (std::fclose(file) != 0) ok = false;
    releaseWriteBuffer(file);
    file = nullptr;
    if (!ok) reportError("Cannot write file " + path + ".");
    return ok;
}

bool flushWrittenFile(std::FILE*& file, const std::string& path) {
    if (!file || (std::fflush(file) == 0 && !std::ferror(file))) return true;
    std::fclose(file);
    releaseWriteBuffer(file);
    file = nullptr;
    reportError("Cannot write file " + path + ".");
    return false;
}

namespace {

constexpr std::size_t kernelCopyChunk = std::size_t{1} << 30;

// Lets the kernel append the file behind in to out, so the bytes do not pass through
// this process; true when it copied all of them. Where it cannot (another kind of
// file, an old kernel), it stops, and both offsets tell how far it got.
bool kernelCopy(std::FILE* in, std::FILE* out) {
    if (std::fflush(out) != 0) return false;
    for (;;) {
        const ssize_t copied =
            ::copy_file_range(fileno(in), nullptr, fileno(out), nullptr, kernelCopyChunk, 0);
        if (copied < 0) return false;
        if (copied == 0) break;
    }
    // The stream's idea of its position is behind the file's; it is written at the end.
    return std::fseek(out, 0, SEEK_END) == 0;
}

} // namespace

FileCopy appendFileTo(std::FILE* out, const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return FileCopy::Missing;
    // A contents file may be a link to a device or a pipe, which may never end: such a
    // source is read as an input is, up to the input limit.
    struct stat info {};
    const bool regular = ::fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode);
    if (regular && out && kernelCopy(in, out)) {
        std::fclose(in);
        return FileCopy::Copied;
    }
    // By hand, from wherever the kernel stopped.
    char block[1 << 16];
    bool written = true;
    bool tooLarge = false;
    std::uint64_t taken = 0;
    std::size_t n;
    while (written && !tooLarge && (n = std::fread(block, 1, sizeof block, in)) > 0) {
        taken += n;
        tooLarge = !regular && taken > reader.inputByteLimit;
        if (!tooLarge) written = !out || std::fwrite(block, 1, n, out) == n;
    }
    bool read = !std::ferror(in);
    std::fclose(in);
    if (tooLarge) refuseLargeInput(path);
    if (!read || tooLarge) return FileCopy::ReadFailed;
    return written ? FileCopy::Copied : FileCopy::WriteFailed;
}

FileCopy appendWorkingFile(int out, std::FILE* working) {
    const int in = fileno(working);
    off_t offset = 0;
    for (;;) {
        const ssize_t copied = ::copy_file_range(in, &offset, out, nullptr, kernelCopyChunk, 0);
        if (copied == 0) return FileCopy::Copied;
        if (copied < 0) break;
    }
    // By hand, from wherever the kernel stopped.
    char block[1 << 16];
    for (;;) {
        const ssize_t n = ::pread(in, block, sizeof block, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FileCopy::ReadFailed;
        if (n == 0) return FileCopy::Copied;
        offset += n;
        for (ssize_t done = 0; done < n;) {
            const ssize_t written = ::write(out, block + done, static_cast<std::size_t>(n - done));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return FileCopy::WriteFailed;
            done += written;
        }
    }
}

std::filesystem::path executableDirectory() {
    // A running program's file stays where it was started from; it is asked once.
    static const std::filesystem::path directory = [] {
        std::error_code ec;
        auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::filesystem::path(".") : self.parent_path();
    }();
    return directory;
}
