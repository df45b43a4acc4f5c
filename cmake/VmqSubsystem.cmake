# vmq_publish_folder(<target> <scope> <folder>)
# Makes <folder> (relative to the source root) includable as "<folder>/..." for <target> and,
# with PUBLIC or INTERFACE, for what links it, and nothing else of the tree: each target gets
# an include root of its own in the build tree that holds one link to that folder. So a
# library sees its own folder and the layers it links, and an include that runs upward fails.
function(vmq_publish_folder target scope folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()

# vmq_subsystem_library(<target> [DEPS ...])
# One static library per subsystem folder, made of every source in the folder (subfolders
# included). A folder that has no sources yet gives an interface library with the same links.
function(vmq_subsystem_library target)
  cmake_parse_arguments(S "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(ex ${S_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  set(has_code FALSE)
  foreach(s ${sources})
    if(s MATCHES "\\.(cpp|c)$")
      set(has_code TRUE)
    endif()
  endforeach()
  if(has_code)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${S_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${S_DEPS})
  endif()
endfunction()
