# vellisk_library(NAME DIRS... LIBS ... PRIVATE_LIBS ...): a static library of every .cpp in DIRS
# (main.cpp excepted). LIBS are passed on to its users, PRIVATE_LIBS (Qt) are not: a user of the
# library cannot compile against them.
# Includes name their folder from the source root, the one include folder a library exports. Its own
# sources are built with VELLISK_BUILDING_<NAME> (vellisk_framework_core: VELLISK_BUILDING_FRAMEWORK_CORE),
# which its private headers require, so another library that includes one fails to compile.
# A folder that holds no source yet gives an interface library, so the tree configures while it grows.
function(vellisk_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS;PRIVATE_LIBS" ${ARGN})
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    string(REGEX REPLACE "^vellisk_" "" building ${name})
    string(TOUPPER ${building} building)
    target_compile_definitions(${name} PRIVATE VELLISK_BUILDING_${building})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()
