#pragma once

// An upload through the real main window to a serial device, shared by the benchmarks.

#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>

class QTemporaryDir;

namespace tq6::bench {

// A HEX file of `size` bytes of firmware-looking data in `dir`; empty on failure.
QString WriteHex(const QTemporaryDir& dir, std::size_t size);

// Bytes the protocol moves both ways for `extent` bytes of image, in lockstep.
qint64 WireBytes(std::uint32_t extent);

// Commands of an upload, each written and answered in turn; the last, E, has no answer.
qint64 CommandCount(std::uint32_t extent);

struct WindowUpload {
    bool complete = false;
    QString outcome;            // the Firmware page's last message
    double seconds = 0;         // from the first command ("Writing data") to the end
    double dialogueSeconds = 0; // from the first command to the last read-back answer
    double dialogueCpu = 0;     // CPU seconds this process used meanwhile
    qint64 leftUnread = 0;      // bytes still waiting at the end (should be none)
    bool opened = false;        // the device could be opened
};

// Opens `device` in a new main window, waits for the link (up to 10 s) and uploads the file.
WindowUpload UploadThroughWindow(const QString& hexPath, const QString& device);

} // namespace tq6::bench
