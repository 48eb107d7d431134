#include "IniFile.h"

#include "SafeOpen.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tq6 {

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

// A line of the file without its line break (and without a byte-order mark on the first).
QByteArray content(QByteArray line, bool first) {
    if (line.endsWith('\r'))
        line.chop(1);
    if (first && line.startsWith(kBom))
        line.remove(0, kBom.size());
    return line.trimmed();
}

bool sameName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Name of a section header line, or nothing.
std::optional<QByteArray> sectionName(const QByteArray& trimmed) {
    if (!trimmed.startsWith('['))
        return std::nullopt;
    const qsizetype close = trimmed.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return trimmed.mid(1, close - 1).trimmed();
}

bool isComment(const QByteArray& trimmed) {
    return trimmed.startsWith(';') || trimmed.startsWith('#');
}

} // namespace

QByteArray IniWithValue(const QByteArray& text, const QString& section, const QString& key,
                        const QString& value) {
    const QByteArray eol = text.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    QList<QByteArray> lines = text.split('\n');
    const bool endedWithBreak = text.isEmpty() || text.endsWith('\n');
    // Lines keep the CR of CRLF files; the lines we add or replace get one too.
    const QByteArray lineEnd = eol == "\r\n" ? QByteArray("\r") : QByteArray();
    if (endedWithBreak)
        lines.removeLast(); // the empty piece after the last break
    else
        lines.last() += lineEnd; // the last line gets the break it lacked

    QString flat = value;
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray sectionUtf8 = section.toUtf8();
    const QByteArray keyUtf8 = key.toUtf8();
    const QByteArray entry = keyUtf8 + '=' + flat.toUtf8() + lineEnd;

    qsizetype firstSectionEnd = -1; // index after the last entry of the first matching section
    qsizetype keyLine = -1;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray t = content(lines[i], i == 0);
        if (const auto name = sectionName(t)) {
            if (inSection && firstSectionEnd < 0)
                firstSectionEnd = i;
            inSection = sameName(*name, sectionUtf8);
            if (inSection && firstSectionEnd < 0)
                firstSectionEnd = -2; // found, end not known yet
            continue;
        }
        if (!inSection || t.isEmpty() || isComment(t))
            continue;
        const qsizetype eq = t.indexOf('=');
        if (eq > 0 && sameName(t.left(eq).trimmed(), keyUtf8)) {
            keyLine = i;
            break;
        }
    }
    if (inSection && firstSectionEnd == -2)
        firstSectionEnd = lines.size();

    if (keyLine >= 0) {
        lines[keyLine] = entry;
    } else if (firstSectionEnd >= 0) {
        // After the section's last non-blank line, so a blank line before the next header stays.
        qsizetype at = firstSectionEnd;
        while (at > 0 && content(lines[at - 1], at - 1 == 0).isEmpty())
            --at;
        lines.insert(at, entry);
    } else {
        if (!lines.isEmpty() && !content(lines.last(), lines.size() == 1).isEmpty())
            lines.append(lineEnd);
        lines.append('[' + sectionUtf8 + ']' + lineEnd);
        lines.append(entry);
    }

    return lines.join('\n') + '\n';
}

namespace {

QString errorText(int error) {
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

// Whether the link at `path`, whose own entry is `link`, may be followed. In a folder that
// everyone may write to and that is sticky (/tmp), only links of this user or of the folder's
// owner are: anyone could have placed one there, pointing at a file this user may write and its
// planter may not. The kernel applies the same rule (protected_symlinks) to links it follows,
// but this program follows them itself, to replace the target rather than the link.
std::optional<QString> linkRefusal(const QByteArray& path, const struct stat& link) {
    const QByteArray folderPath = folderOf(path);
    struct stat folder {};
    if (stat(folderPath.constData(), &folder) != 0)
        return errorText(errno);
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    if (!shared || link.st_uid == geteuid() || link.st_uid == folder.st_uid)
        return std::nullopt;
    return QStringLiteral("\"%1\" is a link that another user placed in the shared folder %2; "
                          "it is not followed")
        .arg(QFile::decodeName(path), QFile::decodeName(folderPath));
}

// Where a file really lives: links are followed, so a link stays a link and its target is what
// gets replaced. The target need not exist yet. Sets errno when it fails; `refused` gets the
// reason when a link must not be followed.
std::optional<QByteArray> followLinks(QByteArray path, std::optional<QString>& refused) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.constData(), &st) != 0)
            return errno == ENOENT ? std::optional(path) : std::nullopt;
        if (!S_ISLNK(st.st_mode))
            return path;
        if ((refused = linkRefusal(path, st)))
            return std::nullopt;
        char target[PATH_MAX];
        const ssize_t n = readlink(path.constData(), target, sizeof target);
        if (n < 0)
            return std::nullopt;
        if (size_t(n) == sizeof target) {
            errno = ENAMETOOLONG;
            return std::nullopt;
        }
        const QByteArray next(target, n);
        path = next.startsWith('/') ? next : folderOf(path) + '/' + next;
    }
    errno = ELOOP;
    return std::nullopt;
}

// What kind of thing other than a regular file `mode` describes, for a message.
QString kindOf(mode_t mode) {
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

// Why the existing entry `st` at `shown` must not be replaced, if it must not. Only a regular
// file is ours to replace; anything else (a device, a FIFO, ...) would be destroyed by the
// rename. Root could replace another user's file, but the new one would then be root's.
std::optional<QString> refusal(const struct stat& st, const QString& shown) {
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder of that name is in the way");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("\"%1\" is not a regular file").arg(shown);
    if (geteuid() == 0 && st.st_uid != 0)
        return QStringLiteral("\"%1\" belongs to another user").arg(shown);
    return std::nullopt;
}

// The whole file, or the reason it cannot be had. `st` gets what the open file really is,
// which is checked again: the path might have been swapped since it was looked at.
std::optional<QString> readRegularFile(const QByteArray& path, const QString& shown,
                                       QByteArray& text, struct stat& st) {
    // The links were followed already, under the rule; one that appeared since is not.
    const OpenedFile file = OpenToRead(path.constData(), false);
    std::optional<QString> reason;
    const auto tooLarge = [&] {
        return QStringLiteral("\"%1\" is too large: more than the %2 a settings file may hold")
            .arg(shown, SizeText(kMaxIniFileSize));
    };
    switch (file.refusal()) {
    case OpenRefusal::None:
        st = file.status();
        if (!(reason = refusal(st, shown)) && file.size() > kMaxIniFileSize)
            reason = tooLarge();
        break;
    case OpenRefusal::Missing:
    case OpenRefusal::Failed:
        return errorText(file.error());
    case OpenRefusal::Folder:
    case OpenRefusal::NotRegular:
        st = file.status();
        return refusal(st, shown);
    }
    char buffer[65536];
    while (!reason) {
        const ssize_t n = read(file.fd(), buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, n);
            if (text.size() > kMaxIniFileSize) // it grew while being read
                reason = tooLarge();
        } else if (n == 0)
            break;
        else if (errno != EINTR)
            reason = errorText(errno);
    }
    return reason;
}

// Writes all of `data`, however many calls it takes. Sets errno when it fails.
bool writeAll(int fd, const QByteArray& data) {
    const char* next = data.constData();
    size_t left = size_t(data.size());
    while (left > 0) {
        const ssize_t n = write(fd, next, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC; // a file that takes no more bytes has no room for them
            return false;
        }
        next += n;
        left -= size_t(n);
    }
    return true;
}

// Puts `text` in place of the file at `path` (or creates it) so that the old contents stay
// whole until the new ones are on disk: a temporary file in the same folder is written,
// synced and checked at every step, and only then renamed over the old file. `old` is the
// file being replaced, if there is one.
std::optional<QString> replaceFile(const QByteArray& path, const QByteArray& text,
                                   const struct stat* old) {
    const QByteArray folder = folderOf(path);
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    // A new file gets 0666 less the umask, from open() itself, as any other new file would.
    const mode_t mode = old ? old->st_mode & 07777 : 0666;
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = folder + '/' + name + ".new-" +
                    QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd =
            open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && (errno != EEXIST || attempt == 100))
            return errorText(errno);
    }
    const auto fail = [&](int error) {
        if (fd >= 0)
            close(fd);
        unlink(temporary.constData());
        return errorText(error);
    };
    if (old) {
        // Keep the group, so those who shared the file still do; where it cannot be kept, the
        // group the file now has must not get the old group's rights.
        mode_t keep = mode;
        if (fchown(fd, uid_t(-1), old->st_gid) != 0)
            keep &= ~mode_t(S_IRWXG);
        // Exactly the old mode: open() took the umask off it.
        if (fchmod(fd, keep) != 0)
            return fail(errno);
    }
    if (!writeAll(fd, text))
        return fail(errno);
    while (fsync(fd) != 0) {
        if (errno != EINTR)
            return fail(errno);
    }
    const int closed = close(fd);
    fd = -1;
    // After EINTR the descriptor is gone all the same, and the data was synced before.
    if (closed != 0 && errno != EINTR)
        return fail(errno);
    if (rename(temporary.constData(), path.constData()) != 0)
        return fail(errno);
    // The new name is only safe once the folder is on disk too. Not every file system can sync
    // a folder; the file itself is complete either way.
    if (const int dir = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return std::nullopt;
}

} // namespace

namespace {

// Where `path` leads, and whether what is there may be replaced: a regular file this user may
// write, or nothing yet. `st` is filled when something is there.
std::optional<QString> replaceable(const QString& path, QByteArray& target, struct stat& st,
                                   bool& exists) {
    std::optional<QString> refused;
    const auto resolved = followLinks(QFile::encodeName(path), refused);
    if (refused)
        return refused;
    if (!resolved)
        return errorText(errno);
    target = *resolved;
    exists = lstat(target.constData(), &st) == 0;
    if (!exists)
        return errno == ENOENT ? std::nullopt : std::optional<QString>(errorText(errno));
    // Before opening it: a device or a FIFO is not even to be opened.
    if (const auto reason = refusal(st, QFile::decodeName(target)))
        return reason;
    // A file we may not write stays as it is, although the folder would let us replace it.
    if (faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        return errorText(errno);
    return std::nullopt;
}

} // namespace

std::optional<QString> WriteIniValue(const QString& path, const QString& section,
                                     const QString& key, const QString& value) {
    QByteArray target;
    struct stat st {};
    bool exists = false;
    if (const auto reason = replaceable(path, target, st, exists))
        return reason;
    if (!exists)
        return replaceFile(target, IniWithValue({}, section, key, value), nullptr);
    // A file we cannot read must not be replaced: its other entries would be lost.
    QByteArray old;
    if (const auto reason = readRegularFile(target, QFile::decodeName(target), old, st))
        return reason;
    return replaceFile(target, IniWithValue(old, section, key, value), &st);
}

std::optional<QString> ReplaceFileContents(const QString& path, const QByteArray& data) {
    QByteArray target;
    struct stat st {};
    bool exists = false;
    if (const auto reason = replaceable(path, target, st, exists))
        return reason;
    return replaceFile(target, data, exists ? &st : nullptr);
}

QString SizeText(qint64 bytes) {
    constexpr qint64 kKiB = 1024;
    if (bytes >= kKiB * kKiB && bytes % (kKiB * kKiB) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (kKiB * kKiB));
    if (bytes >= kKiB && bytes % kKiB == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kKiB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

FileContents ReadWholeFile(const QString& path, qint64 limit) {
    FileContents out;
    const auto refuse = [&](FileProblem problem, const QString& reason) {
        out.problem = problem;
        out.reason = reason;
        out.data.clear();
        return out;
    };
    const auto tooLarge = [&](qint64 size) {
        return refuse(FileProblem::TooLarge,
                      QStringLiteral("\"%1\" is too large: %2, more than the %3 it may hold")
                          .arg(path, SizeText(size), SizeText(limit)));
    };
    // Opened without waiting, and only when it is a regular file.
    const OpenedFile file = OpenToRead(QFile::encodeName(path).constData());
    switch (file.refusal()) {
    case OpenRefusal::None:
        break;
    case OpenRefusal::Missing:
    case OpenRefusal::Failed:
        return refuse(file.refusal() == OpenRefusal::Missing ? FileProblem::Missing
                                                             : FileProblem::Failed,
                      QStringLiteral("cannot read \"%1\": %2").arg(path, errorText(file.error())));
    case OpenRefusal::Folder:
        return refuse(FileProblem::Folder, QStringLiteral("\"%1\" is a folder").arg(path));
    case OpenRefusal::NotRegular:
        return refuse(
            FileProblem::NotRegular,
            QStringLiteral("\"%1\" is %2, not a regular file").arg(path, kindOf(file.mode())));
    }
    if (file.size() > limit)
        return tooLarge(file.size());
    std::optional<FileContents> refused;
    // One byte past the limit tells a file that grew while it was read.
    char buffer[65536];
    while (!refused) {
        const ssize_t n = read(file.fd(), buffer, sizeof buffer);
        if (n > 0) {
            out.data.append(buffer, n);
            if (out.data.size() > limit)
                refused = tooLarge(out.data.size());
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            refused = refuse(FileProblem::Failed,
                             QStringLiteral("cannot read \"%1\": %2").arg(path, errorText(errno)));
        }
    }
    return refused ? *refused : out;
}

int OpenFileToAppend(const QString& path, QString* reason) {
    const auto fail = [&](const QString& why) {
        if (reason)
            *reason = why;
        return -1;
    };
    std::optional<QString> refused;
    const auto target = followLinks(QFile::encodeName(path), refused);
    if (refused)
        return fail(*refused);
    if (!target)
        return fail(errorText(errno));
    // Looked at before it is opened: opening a device may already change its lines.
    if (struct stat st{}; lstat(target->constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail(S_ISDIR(st.st_mode) ? QStringLiteral("\"%1\" is a folder").arg(path)
                                        : QStringLiteral("\"%1\" is %2, not a regular file")
                                              .arg(QFile::decodeName(*target), kindOf(st.st_mode)));
    // O_NOFOLLOW: the links were followed above, under the rule; one that appeared since is not.
    // O_NONBLOCK: a FIFO put in the file's place must not hold the program up.
    const int fd =
        open(target->constData(),
             O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errorText(errno));
    struct stat st {};
    std::optional<QString> why;
    if (fstat(fd, &st) != 0)
        why = errorText(errno);
    else if (!S_ISREG(st.st_mode))
        why = QStringLiteral("\"%1\" is %2, not a regular file")
                  .arg(QFile::decodeName(*target), kindOf(st.st_mode));
    else if (const int flags = fcntl(fd, F_GETFL);
             flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        why = errorText(errno);
    if (why) {
        close(fd);
        return fail(*why);
    }
    return fd;
}

std::map<QString, QString> IniEntries(const QByteArray& text, const QString& section) {
    std::map<QString, QString> entries;
    const QByteArray sectionUtf8 = section.toUtf8();
    bool inSection = false;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray t = content(lines[i], i == 0);
        if (const auto name = sectionName(t)) {
            inSection = sameName(*name, sectionUtf8);
            continue;
        }
        if (!inSection || t.isEmpty() || isComment(t))
            continue;
        const qsizetype eq = t.indexOf('=');
        if (eq <= 0)
            continue;
        // The first entry of a name counts, as for a writer that changes the first.
        entries.emplace(QString::fromUtf8(t.left(eq).trimmed()).toLower(),
                        QString::fromUtf8(t.mid(eq + 1).trimmed()));
    }
    return entries;
}

} // namespace tq6
