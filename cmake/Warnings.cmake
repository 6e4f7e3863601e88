# Warnings for our own targets only; third-party code keeps its own flags.
add_library(ryx_warnings INTERFACE)
if(MSVC)
  # /permissive- and /utf-8 make MSVC read the sources as the other compilers do (standard
  # conformance, UTF-8 string literals); /external keeps the warnings of Qt's and the SDK's headers out.
  target_compile_options(ryx_warnings INTERFACE /W4 /permissive- /utf-8 /Zc:__cplusplus /external:anglebrackets
                                                /external:W0)
  if(RYX_WERROR)
    target_compile_options(ryx_warnings INTERFACE /WX)
  endif()
else()
  target_compile_options(ryx_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                                -Wold-style-cast -Wcast-align -Woverloaded-virtual
                                                -Wformat=2 -Wimplicit-fallthrough)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # gcc has no such check; clang keeps names like _FOO and a__b out of our code.
    target_compile_options(ryx_warnings INTERFACE -Wreserved-identifier)
  endif()
  if(RYX_WERROR)
    target_compile_options(ryx_warnings INTERFACE -Werror)
  endif()
endif()

if(RYX_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Tests whose setting the undefined-behaviour checker cannot survive (see their skip reasons).
  add_compile_definitions(RYX_SANITIZE_UNDEFINED=1)
elseif(RYX_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(RYX_SANITIZE STREQUAL "fuzzer")
  # A finding of the undefined-behaviour checker ends the run like a crash, so the seeded run fails on it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT RYX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "RYX_SANITIZE must be empty, address, thread or fuzzer")
endif()

if(WIN32)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
endif()
if(MINGW)
  # One self-contained .exe that imports only system DLLs (the MSVC build ships its runtime and Qt's
  # DLLs beside the program instead).
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()
