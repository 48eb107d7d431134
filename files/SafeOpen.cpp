/*
 * OpenedFile owns a descriptor and closes it when destroyed or when another one is moved into it.
 * OpenToRead fills that descriptor together with a refusal reason, an errno value and the file's
 * status. It looks at the path before opening it, opens without blocking, then checks the opened
 * descriptor's kind again.
 */
#include "SafeOpen.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tq6 {

OpenedFile::~OpenedFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

// The source is left at -1, so only one object ever closes the descriptor.
OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), refusal_(other.refusal_), error_(other.error_),
      status_(other.status_) {}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before the other one's is taken, so it does not
        // leak.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        refusal_ = other.refusal_;
        error_ = other.error_;
        status_ = other.status_;
    }
    return *this;
}

OpenedFile OpenToRead(const char* path, bool followLink) {
    OpenedFile out;
    // Every refusal returns with no descriptor, so ok() is false exactly when refusal() is not
    // None.
    const auto fail = [&](OpenRefusal why, int error) {
        out.refusal_ = why;
        out.error_ = error;
        if (out.fd_ >= 0)
            ::close(out.fd_);
        out.fd_ = -1;
        return std::move(out);
    };
    // Only a regular file is read; anything else is named by its kind.
    struct stat& st = out.status_;
    const auto wrongKind = [&] {
        if (S_ISDIR(st.st_mode))
            out.refusal_ = OpenRefusal::Folder;
        else if (!S_ISREG(st.st_mode))
            out.refusal_ = OpenRefusal::NotRegular;
        return out.refusal_ != OpenRefusal::None;
    };
    // With followLink false, lstat reports a link as a link, so wrongKind refuses it as NotRegular
    // before any open.
    if ((followLink ? ::stat(path, &st) : ::lstat(path, &st)) != 0)
        return fail(errno == ENOENT ? OpenRefusal::Missing : OpenRefusal::Failed, errno);
    if (wrongKind())
        return fail(out.refusal_, 0);
    // O_NONBLOCK lets a FIFO that replaced the file open without waiting for a writer; the fstat
    // check below then refuses it.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    out.fd_ = ::open(path, flags);
    if (out.fd_ < 0)
        return fail(OpenRefusal::Failed, errno);
    // Status now describes the opened file, so size() and mode() match what will be read.
    if (::fstat(out.fd_, &st) != 0)
        return fail(OpenRefusal::Failed, errno);
    if (wrongKind())
        return fail(out.refusal_, 0);
    return out;
}

} // namespace tq6
