# Compiler settings shared by every Kiln target.
find_program(KILN_CCACHE ccache)
if(KILN_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KILN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KILN_CCACHE})
endif()

function(kiln_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

if(KILN_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
elseif(KILN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  # ThreadSanitizer cannot model standalone fences; code relying on one would
  # pass its runs unchecked.
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-Werror=tsan KILN_HAS_WTSAN)
  if(KILN_HAS_WTSAN)
    add_compile_options(-Werror=tsan)
  endif()
  add_link_options(-fsanitize=thread)
elseif(KILN_SANITIZE STREQUAL "fuzzer")
  # clang only: everything is instrumented for libFuzzer; fuzz targets link the driver.
  # Any report is fatal, so a fuzz.* run fails on undefined behaviour.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all
                      -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/cmake/ubsan-ignorelist.txt)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT KILN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KILN_SANITIZE must be '', 'address', 'thread' or 'fuzzer'")
endif()
