#pragma once

namespace tq6 {

// What became of bytes handed to the serial port.
enum class SendResult {
    Written, // all bytes handed to the port
    NotOpen, // nothing written; the command is lost and its wait times out
    Error,   // the write failed (the port vanished, the driver refused)
};

} // namespace tq6
