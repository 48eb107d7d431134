cmake_minimum_required(VERSION 3.25)
# The firmware update (firmware/) reports what happens, typed: message kinds, phases and their
# progress, whether a cancel is taken, how the upload ended. How that looks (colours, captions,
# controls and whether they show) belongs to the Firmware page, and the terminal prints it its
# own way; the words for network addresses belong to the link. This check fails when a look, a
# control or an address's syntax finds its way back into the firmware folder.
#   cmake -DSOURCE_DIR=<tree> -P FirmwareCoreShowsNothing.cmake
include(${CMAKE_CURRENT_LIST_DIR}/ForbiddenText.cmake)
forbid_text(
    DIRS firmware
    PATTERNS
        "tcp://"
        "rfc2217://"
        "[Cc]olou?r"
        "Rgb"
        "[Cc]aption"
        "Visible"
        "Q[A-Za-z]*Widget"
        "QColor"
        "QPalette"
        "QLabel"
        "QPushButton"
        "QGroupBox"
        "[^A-Za-z](lbl|gb|pb|btn)[A-Z][a-z]" # the page's controls: lblMessage, gbProgress, ...
    MESSAGE "the firmware update reports typed; looks go to pages/UploadLook, address words to link/")
