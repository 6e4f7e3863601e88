# The DLLs a program linked against the mingw Qt (scripts/qt-mingw) needs beside it to start under
# Wine or on Windows: Qt's own, the compiler runtime Qt's DLLs were linked against, and the platform
# plugins (Qt looks for platforms/ beside the program).
set(RYX_QT_MINGW_DLLS ${RYX_QT_MINGW_PREFIX}/bin/Qt6Core.dll ${RYX_QT_MINGW_PREFIX}/bin/Qt6Gui.dll
                      ${RYX_QT_MINGW_PREFIX}/bin/Qt6Widgets.dll)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll OUTPUT_VARIABLE ryx_libstdcxx
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll OUTPUT_VARIABLE ryx_libgcc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
find_file(RYX_WINPTHREAD_DLL libwinpthread-1.dll PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH REQUIRED)
set(RYX_MINGW_RUNTIME_DLLS ${ryx_libstdcxx} ${ryx_libgcc} ${RYX_WINPTHREAD_DLL})
foreach(dll IN LISTS RYX_MINGW_RUNTIME_DLLS)
  if(NOT EXISTS ${dll})
    message(FATAL_ERROR "the mingw runtime DLL ${dll} is missing")
  endif()
endforeach()
set(RYX_QT_MINGW_PLATFORM_PLUGINS ${RYX_QT_MINGW_PREFIX}/plugins/platforms/qwindows.dll
                                  ${RYX_QT_MINGW_PREFIX}/plugins/platforms/qoffscreen.dll)

set(RYX_QT_MINGW_IMAGE_PLUGINS ${RYX_QT_MINGW_PREFIX}/plugins/imageformats/qwebp.dll
                               ${RYX_QT_MINGW_PREFIX}/plugins/imageformats/qjpeg.dll
                               ${RYX_QT_MINGW_PREFIX}/plugins/imageformats/qgif.dll
                               ${RYX_QT_MINGW_PREFIX}/plugins/imageformats/qico.dll)

# Copies them, and the image plugins, beside `target` after each build.
function(ryx_copy_qt_runtime target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/platforms
            $<TARGET_FILE_DIR:${target}>/imageformats
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${RYX_QT_MINGW_DLLS} ${RYX_MINGW_RUNTIME_DLLS}
            $<TARGET_FILE_DIR:${target}>
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${RYX_QT_MINGW_PLATFORM_PLUGINS}
            $<TARGET_FILE_DIR:${target}>/platforms
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${RYX_QT_MINGW_IMAGE_PLUGINS}
            $<TARGET_FILE_DIR:${target}>/imageformats
    VERBATIM)
endfunction()
