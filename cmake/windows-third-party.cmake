# Third-party libraries of the Windows build, compiled from the sources
# scripts/fetch-windows-sources.sh brings from Debian's source packages (with Debian's patches).
# Each becomes the imported target name the Linux build uses, so the rest of the build is shared.
set(WRENMOOR_WINDOWS_SOURCES ${CMAKE_SOURCE_DIR}/.windows-sources
    CACHE PATH "Folder filled by scripts/fetch-windows-sources.sh")
set(third_party ${WRENMOOR_WINDOWS_SOURCES})
if(NOT EXISTS ${third_party}/VERSIONS)
  message(FATAL_ERROR "${third_party} is missing or incomplete: run scripts/fetch-windows-sources.sh")
endif()
enable_language(C)

# SQLite with the options Debian builds its library with that matter here.
add_library(wrenmoor_sqlite3 STATIC ${third_party}/sqlite/sqlite3.c)
target_include_directories(wrenmoor_sqlite3 SYSTEM PUBLIC ${third_party}/sqlite)
target_compile_definitions(wrenmoor_sqlite3 PRIVATE
  SQLITE_THREADSAFE=1 SQLITE_ENABLE_FTS5 SQLITE_ENABLE_RTREE SQLITE_ENABLE_MATH_FUNCTIONS
  SQLITE_ENABLE_COLUMN_METADATA SQLITE_ENABLE_UNLOCK_NOTIFY SQLITE_ENABLE_DBSTAT_VTAB
  SQLITE_SECURE_DELETE SQLITE_MAX_VARIABLE_NUMBER=250000)
target_compile_options(wrenmoor_sqlite3 PRIVATE -w)
add_library(SQLite::SQLite3 ALIAS wrenmoor_sqlite3)

# Header-only libraries: only the copies under the sources folder, never the Linux system's headers.
add_library(wrenmoor_json INTERFACE)
target_include_directories(wrenmoor_json SYSTEM INTERFACE ${third_party}/include)
add_library(nlohmann_json::nlohmann_json ALIAS wrenmoor_json)

add_library(wrenmoor_fmt INTERFACE)
target_include_directories(wrenmoor_fmt SYSTEM INTERFACE ${third_party}/include)
target_compile_definitions(wrenmoor_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS wrenmoor_fmt)

add_library(wrenmoor_httplib INTERFACE)
target_include_directories(wrenmoor_httplib SYSTEM INTERFACE ${third_party}/httplib)
target_link_libraries(wrenmoor_httplib INTERFACE ws2_32)
add_library(PkgConfig::HTTPLIB ALIAS wrenmoor_httplib)
