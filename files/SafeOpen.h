#pragma once

#include <sys/stat.h>

namespace tq6 {

// Why OpenToRead gave no descriptor.
enum class OpenRefusal {
    None,
    Missing,    // nothing at that path
    Folder,     // a folder is there
    NotRegular, // a FIFO, a device or a socket: opening or reading it could wait for ever
    Failed,     // the system refused (permissions, I/O); `error` says why
};

// A file opened for reading, or why it was not. Owns its descriptor.
class OpenedFile {
public:
    OpenedFile() = default;
    ~OpenedFile();
    OpenedFile(OpenedFile&& other) noexcept;
    OpenedFile& operator=(OpenedFile&& other) noexcept;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    OpenRefusal refusal() const { return refusal_; }
    // errno of the call that failed (Missing, Failed).
    int error() const { return error_; }
    // What is there (for Folder and NotRegular, its kind), or what was opened.
    const struct stat& status() const { return status_; }
    mode_t mode() const { return status_.st_mode; }
    off_t size() const { return status_.st_size; }

private:
    friend OpenedFile OpenToRead(const char* path, bool followLink);
    int fd_ = -1;
    OpenRefusal refusal_ = OpenRefusal::None;
    int error_ = 0;
    struct stat status_ {};
};

// Opens the regular file at `path` for reading, never waiting: it is looked at before it is
// opened (opening a FIFO waits for a writer, opening a serial port may already change its
// lines), opened without blocking, and what was opened is checked again, since something else
// may have taken its place in between. With `followLink` false a link at `path` is refused, for
// callers that followed the links themselves under their own rule.
OpenedFile OpenToRead(const char* path, bool followLink = true);

} // namespace tq6
