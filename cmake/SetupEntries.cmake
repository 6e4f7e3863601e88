# Writes the setup program's list of the deployable folder's top-level entries (files and folders)
# as the NSIS macro RYX_PAYLOAD_ENTRIES (packaging/windows/setup.nsi), which inserts the macro it
# is given once per entry. Run at build time, after the folder is laid out:
#   cmake -DFOLDER=<folder> -DOUT=<file.nsh> -P SetupEntries.cmake
file(GLOB entries RELATIVE ${FOLDER} LIST_DIRECTORIES true ${FOLDER}/*)
list(SORT entries)
if(NOT entries)
  message(FATAL_ERROR "the folder ${FOLDER} is empty")
endif()
set(text "; Generated from ${FOLDER}.\n!macro RYX_PAYLOAD_ENTRIES DO\n")
foreach(entry IN LISTS entries)
  # An NSIS string cannot hold a double quote, and a switch of an entry named like the setup's own
  # folders would clash with them.
  if(entry MATCHES "[\"$]" OR entry MATCHES "^~setup-")
    message(FATAL_ERROR "the folder entry '${entry}' cannot be installed")
  endif()
  string(APPEND text "  !insertmacro \${DO} \"${entry}\"\n")
endforeach()
string(APPEND text "!macroend\n")
file(WRITE ${OUT}.tmp "${text}")
file(RENAME ${OUT}.tmp ${OUT})
