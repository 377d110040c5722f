# Third-party libraries, all from Debian packages (tools/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(Freetype REQUIRED)
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
pkg_check_modules(GLES REQUIRED IMPORTED_TARGET egl glesv2)
# Whole-buffer deflate for package tables (libdeflate-dev).
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)

add_library(kiln_deps INTERFACE)
target_link_libraries(kiln_deps INTERFACE
  PkgConfig::LUAJIT PkgConfig::TINYXML2 PkgConfig::GLES PkgConfig::LIBDEFLATE
  ZLIB::ZLIB SQLite::SQLite3 CURL::libcurl OpenSSL::Crypto OpenSSL::SSL
  PNG::PNG JPEG::JPEG Freetype::Freetype Threads::Threads ${CMAKE_DL_LIBS})
# rapidjson and rapidxml are header-only.
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
find_path(RAPIDXML_INCLUDE_DIR rapidxml.hpp PATH_SUFFIXES rapidxml REQUIRED)
target_include_directories(kiln_deps INTERFACE ${RAPIDJSON_INCLUDE_DIR} ${RAPIDXML_INCLUDE_DIR})
# jxrlib and opencore-amr ship no pkg-config files.
find_path(JXR_INCLUDE_DIR JXRGlue.h PATH_SUFFIXES jxrlib)
find_library(JXR_GLUE_LIBRARY jxrglue)
find_library(JXR_LIBRARY jpegxr)
find_library(AMRNB_LIBRARY opencore-amrnb)
if(NOT JXR_INCLUDE_DIR OR NOT JXR_GLUE_LIBRARY OR NOT JXR_LIBRARY)
  message(FATAL_ERROR "jxrlib not found (libjxr-dev)")
endif()
target_link_libraries(kiln_deps INTERFACE ${JXR_GLUE_LIBRARY} ${JXR_LIBRARY})
if(NOT AMRNB_LIBRARY)
  message(FATAL_ERROR "opencore-amrnb not found (libopencore-amrnb-dev)")
endif()
target_link_libraries(kiln_deps INTERFACE ${AMRNB_LIBRARY})
# jni.h only: the library is loaded by a JVM and never links one.
find_package(JNI REQUIRED)
target_include_directories(kiln_deps INTERFACE ${JNI_INCLUDE_DIRS})
