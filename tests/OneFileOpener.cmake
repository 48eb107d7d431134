cmake_minimum_required(VERSION 3.25)
# The tool opens the files it reads and writes (settings, network ports, backups, logs, HEX
# files) only through its one safe opener (files/SafeOpen, and the writers in
# station/IniFile): a plain open of a path waits for ever on a FIFO put in a file's place. This
# check fails when a plain way in appears in the tool's own folders, as one did where two
# changes met. Ports are opened by the link, the simulator's files by the simulator; neither is
# checked here.
#   cmake -DSOURCE_DIR=<tree> -P OneFileOpener.cmake
include(${CMAKE_CURRENT_LIST_DIR}/ForbiddenText.cmake)
forbid_text(
    DIRS app cli dialogs firmware pages station
    ALLOWED files/SafeOpen.cpp station/IniFile.cpp
    PATTERNS
        "\\.open\\([ \n]*QIODevice"    # QFile file(path); file.open(QIODevice::ReadOnly)
        "QFile::open\\("
        "QSaveFile"
        "std::[io]?fstream"
        "[^a-zA-Z_]fopen\\("
        "[^A-Za-z0-9_>]::open\\("       # POSIX open(), not a class's open()
        "[=(,!] *open\\("              # fd = open(path, ...) without the scope
    MESSAGE "files opened past the safe opener (use ReadWholeFile, ReplaceFileContents, \
WriteIniValue, OpenFileToAppend or OpenToRead)")
