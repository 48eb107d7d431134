# A section-1 manual page installed compressed, as Debian's policy and man-db expect. It is made
# with the program it documents, so that a build of that program alone can still be installed.
find_program(TQ6_GZIP gzip REQUIRED)

function(tq6_man_page program source)
    get_filename_component(name "${source}" NAME)
    set(plain "${CMAKE_CURRENT_BINARY_DIR}/${name}")
    add_custom_command(
        OUTPUT "${plain}.gz"
        # -n leaves out the name and time stamp: the same page gives the same bytes.
        COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${plain}"
        COMMAND ${TQ6_GZIP} -9nf "${plain}"
        DEPENDS "${source}"
        COMMENT "Compressing the manual page ${name}"
        VERBATIM)
    add_custom_target(${program}_man DEPENDS "${plain}.gz")
    add_dependencies(${program} ${program}_man)
    install(FILES "${plain}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
