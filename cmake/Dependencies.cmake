# Every dependency is a Debian package installed by scripts/setup.
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(tomlplusplus CONFIG REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(SQLite3 REQUIRED)
find_library(KEYUTILS_LIBRARY keyutils REQUIRED)
# Display widths of characters, kept current with Unicode by its maintainers.
find_library(UTF8PROC_LIBRARY utf8proc REQUIRED)
find_path(UTF8PROC_INCLUDE_DIR utf8proc.h REQUIRED)
find_package(date CONFIG REQUIRED)
if(PELBROOK_TESTS)
  find_package(GTest REQUIRED)
endif()
if(PELBROOK_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Boost.Asio and Beast compiled once (cmake/boost_net.cpp) for every target that uses them.
add_library(pelbrook_boost_net STATIC ${CMAKE_CURRENT_LIST_DIR}/boost_net.cpp)
target_compile_definitions(pelbrook_boost_net PUBLIC BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)
target_link_libraries(pelbrook_boost_net PUBLIC Boost::headers OpenSSL::SSL OpenSSL::Crypto Threads::Threads)

include(${CMAKE_CURRENT_LIST_DIR}/Precompiled.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/IncludeRoots.cmake)
