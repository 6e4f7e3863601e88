# The native Windows build's deploy folder and code signing (MSVC only; docs/windows-build.md).
#
# ryx_windows_deploy(<target>) defines, in the install component ryx_msvc:
# - the program, ui/ and icue/ at the top of the install prefix, then windeployqt over the installed
#   program: Qt's DLLs and plugins, the web engine's helper process and resources, and the compiler's
#   runtime;
# and the targets
# - ryx_msvc_folder: that installation into <build>/deploy/RyxHelper, the folder a user runs or an
#   installer packs (emptied first, so nothing of an older build stays);
# - ryx_msvc_sign: signs the folder's program with signtool (SHA-256, RFC 3161 timestamp, the
#   certificate named by its thumbprint in the certificate store) and verifies the signature as
#   Windows would. The update check accepts only files signed by the publisher named in
#   RYX_UPDATE_PUBLISHER_*: sign with that certificate.
set(RYX_SIGN_THUMBPRINT "" CACHE STRING
    "SHA-1 thumbprint of the code-signing certificate in the certificate store (signtool /sha1)")
set(RYX_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping server of the certificate's issuer (signtool /tr)")

function(ryx_windows_deploy target)
  find_program(RYX_WINDEPLOYQT windeployqt HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" "${Qt6_DIR}/../../../bin"
               REQUIRED)
  # signtool comes with the Windows SDK, in a folder per SDK version; the newest one wins.
  set(program_files_x86 "ProgramFiles(x86)")
  file(GLOB sdk_bins LIST_DIRECTORIES true "$ENV{${program_files_x86}}/Windows Kits/10/bin/10.*/x64")
  list(SORT sdk_bins COMPARE NATURAL ORDER DESCENDING)
  find_program(RYX_SIGNTOOL signtool HINTS "$ENV{WindowsSdkVerBinPath}/x64" ${sdk_bins})

  get_target_property(exe_name ${target} OUTPUT_NAME)
  if(NOT exe_name)
    set(exe_name ${target})
  endif()
  string(APPEND exe_name ${CMAKE_EXECUTABLE_SUFFIX})
  install(TARGETS ${target} RUNTIME DESTINATION . COMPONENT ryx_msvc)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/ui/ DESTINATION ui COMPONENT ryx_msvc)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/icue/ DESTINATION icue COMPONENT ryx_msvc)
  # Release Qt for RelWithDebInfo too: only Debug links Qt's debug DLLs. No translations: the program
  # shows none of Qt's own texts.
  install(CODE "
    set(qt_mode --release)
    if(\"\${CMAKE_INSTALL_CONFIG_NAME}\" STREQUAL \"Debug\")
      set(qt_mode --debug)
    endif()
    execute_process(COMMAND \"${RYX_WINDEPLOYQT}\" \${qt_mode} --no-translations --compiler-runtime
                            \"\${CMAKE_INSTALL_PREFIX}/${exe_name}\"
                    COMMAND_ERROR_IS_FATAL ANY)"
          COMPONENT ryx_msvc)

  set(folder ${CMAKE_BINARY_DIR}/deploy/RyxHelper)
  add_custom_target(ryx_msvc_folder
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${folder}
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --config $<CONFIG> --component ryx_msvc --prefix ${folder}
    COMMENT "The deploy folder ${folder}"
    VERBATIM)
  add_dependencies(ryx_msvc_folder ${target})

  if(RYX_SIGNTOOL AND RYX_SIGN_THUMBPRINT AND RYX_SIGN_TIMESTAMP_URL)
    add_custom_target(ryx_msvc_sign
      COMMAND ${RYX_SIGNTOOL} sign /fd SHA256 /sha1 ${RYX_SIGN_THUMBPRINT} /tr ${RYX_SIGN_TIMESTAMP_URL} /td SHA256
              ${folder}/${exe_name}
      COMMAND ${RYX_SIGNTOOL} verify /pa /v ${folder}/${exe_name}
      COMMENT "Signing ${folder}/${exe_name}"
      VERBATIM)
  else()
    # Defined all the same, so that a release run without a certificate fails instead of shipping
    # an unsigned program.
    add_custom_target(ryx_msvc_sign
      COMMAND ${CMAKE_COMMAND} -E echo
              "ryx_msvc_sign needs signtool (Windows SDK), RYX_SIGN_THUMBPRINT and RYX_SIGN_TIMESTAMP_URL"
      COMMAND ${CMAKE_COMMAND} -E false
      VERBATIM)
  endif()
  add_dependencies(ryx_msvc_sign ryx_msvc_folder)
endfunction()
