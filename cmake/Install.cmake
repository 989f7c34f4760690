# `cmake --install build --prefix P`: the program folder under P/lib/zem-video-converter/ (the
# programs beside the files they load at run time, as in build/bin/), the two commands linked into
# P/bin/, and the desktop entry, icon and AppStream metadata where desktops look for them. The
# resource files of the program folder are installed by res/.
set(ZEM_APP_ID example.zemvideoconverter.ZemVideoConverter)
set(ZEM_INSTALL_PROGRAM_DIR lib/zem-video-converter)

install(TARGETS zemvideoconverter acm zemconvert RUNTIME DESTINATION ${ZEM_INSTALL_PROGRAM_DIR})
install(FILES ${ZEM_BIN_DIR}/support.html DESTINATION ${ZEM_INSTALL_PROGRAM_DIR})

# The links, not copies: each program finds its folder through /proc/self/exe, which names the target.
foreach(program zemvideoconverter zemconvert)
    install(CODE "
        set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
        file(MAKE_DIRECTORY \"\${bin}\")
        file(REMOVE \"\${bin}/${program}\")
        file(CREATE_LINK ../${ZEM_INSTALL_PROGRAM_DIR}/${program} \"\${bin}/${program}\" SYMBOLIC)
        message(STATUS \"Installing: \${bin}/${program} -> ../${ZEM_INSTALL_PROGRAM_DIR}/${program}\")")
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/res/desktop/${ZEM_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/res/desktop/${ZEM_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/res/icons/app.svg DESTINATION share/icons/hicolor/scalable/apps
        RENAME ${ZEM_APP_ID}.svg)
