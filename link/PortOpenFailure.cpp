#include "PortOpenFailure.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tq6 {

namespace {

// The path as a shell reads it: quoted unless it holds only plain characters.
std::string ShellWord(const std::string& text) {
    bool plain = !text.empty();
    for (const char c : text)
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '_' || c == '-' ||
                          c == '+' || c == ',' || c == ':' || c == '@');
    if (plain)
        return text;
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The first lines of a lock file: a lock file is a few bytes.
std::vector<std::string> LockLines(const std::string& path) {
    std::vector<std::string> lines;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return lines;
    struct stat st {};
    char buffer[512];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    std::string line;
    for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += buffer[i];
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// Whether this user may delete `path` from `folder`: write and search rights on the folder,
// and in a sticky folder (/run/lock) only the file's or the folder's owner may.
bool MayRemove(const std::string& folder, const std::string& path) {
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return false;
    struct stat dir {
    }, file{};
    if (::stat(folder.c_str(), &dir) != 0 || ::lstat(path.c_str(), &file) != 0)
        return false;
    const uid_t me = ::geteuid();
    return !(dir.st_mode & S_ISVTX) || me == 0 || me == file.st_uid || me == dir.st_uid;
}

} // namespace

std::vector<std::string> SerialLockFolders() {
    // As the serial port library has them; its last, the user's temporary folder, is /tmp here.
    return {"/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
            "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};
}

std::optional<StaleLock> FindStaleLock(const std::string& device,
                                       const std::vector<std::string>& folders) {
    // The library names the lock after the port's path less "/dev/", slashes made "_".
    std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
    for (char& c : name)
        if (c == '/')
            c = '_';
    name = "LCK.." + name;
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + name;
        // The first folder it may read that holds the file or takes new ones is the one used.
        if (::access(folder.c_str(), R_OK) != 0)
            continue;
        const bool exists = ::access(path.c_str(), F_OK) == 0;
        if (!exists && ::access(folder.c_str(), W_OK) != 0)
            continue;
        if (!exists)
            return std::nullopt;
        const std::vector<std::string> lines = LockLines(path);
        if (lines.empty())
            return std::nullopt;
        // "1234" (the library's own), or "      1234" (the older UUCP form).
        char* end = nullptr;
        const long pid = std::strtol(lines[0].c_str(), &end, 10);
        if (pid <= 0 || end == lines[0].c_str())
            return std::nullopt;
        // The library's lock names its host third: a lock taken on another machine (a shared
        // folder) says nothing about processes here.
        char host[HOST_NAME_MAX + 1] = {};
        if (lines.size() >= 3 && !lines[2].empty() && ::gethostname(host, sizeof host - 1) == 0 &&
            lines[2] != host)
            return std::nullopt;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            return std::nullopt; // it runs: the port is in use
        if (MayRemove(folder, path))
            return std::nullopt; // the library removes such a lock itself
        char real[PATH_MAX];
        const std::string shown =
            ::realpath(folder.c_str(), real) ? std::string(real) + "/" + name : path;
        return StaleLock{shown, pid};
    }
    return std::nullopt;
}

std::string DescribePortOpenFailure(const std::string& device, PortOpenError kind,
                                    const std::string& systemReason, const std::string& deviceGroup,
                                    const StaleLock& lock) {
    std::string text = "Cannot open " + device;
    if (!systemReason.empty())
        text += ": " + systemReason;
    switch (kind) {
    case PortOpenError::NotFound:
        return text + ". Is the adapter plugged in?";
    case PortOpenError::AccessDenied: {
        // Serial adapters belong to a group whose members may use them (dialout on Debian);
        // root and tty own terminals nobody joins a group for, and nogroup stands for a group
        // this system cannot name (a device from another user namespace).
        const bool named = !deviceGroup.empty() && deviceGroup != "root" && deviceGroup != "tty" &&
                           deviceGroup != "nogroup";
        return text + ". Add your user to the " + (named ? deviceGroup : std::string("dialout")) +
               " group, then log in again.";
    }
    case PortOpenError::InUse:
        return text + ". Another program is using it; close that program first.";
    case PortOpenError::StaleLock:
        return text + ". No program is using it: its lock file " + lock.path +
               " was left by process " + std::to_string(lock.pid) +
               ", which no longer runs, and this user may not remove it. Remove it with: sudo rm " +
               ShellWord(lock.path);
    case PortOpenError::Other:
        break;
    }
    return text + ".";
}

} // namespace tq6
