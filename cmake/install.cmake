# What `cmake --install` puts where, in the GNU layout: the two programs, their manual pages,
# the desktop entry, the icons (drawn by tools/make-icons and committed) and the type of
# saved views, and the Slurm batch script as an example. The Debian package and `make install`
# both come through here.
install(TARGETS quor quor-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/quor.1 ${PROJECT_SOURCE_DIR}/man/quor-render.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/quor.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/quor.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/desktop/icons/quor-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME quor.png)
endforeach()
# The Slurm batch script for a zoom movie's frames, as an example to copy (quor-render(1)).
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/slurm-frames.sh
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
