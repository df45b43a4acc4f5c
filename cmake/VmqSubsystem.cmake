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

# vmq_subsystem_library(<target> [DEPS ...] [EXCLUDE regex ...] [EXCLUDE_FILES file ...] [ONLY file ...])
# One static library per subsystem folder, made of every source in the folder (subfolders
# included), or of the ONLY files named; EXCLUDE_FILES leaves named files out. A folder that
# has no sources yet gives an interface library with the same links. The folder is
# published to the library and what links it, never the whole tree (vmq_publish_folder).
function(vmq_subsystem_library target)
  cmake_parse_arguments(S "" "" "DEPS;EXCLUDE;EXCLUDE_FILES;ONLY" ${ARGN})
  if(S_ONLY)
    list(TRANSFORM S_ONLY PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  foreach(ex ${S_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  list(TRANSFORM S_EXCLUDE_FILES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  if(S_EXCLUDE_FILES)
    list(REMOVE_ITEM sources ${S_EXCLUDE_FILES})
  endif()
  set(has_code FALSE)
  foreach(s ${sources})
    if(s MATCHES "\\.(cpp|c)$")
      set(has_code TRUE)
    endif()
  endforeach()
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(has_code)
    add_library(${target} STATIC ${sources})
    vmq_publish_folder(${target} PUBLIC ${folder})
    target_link_libraries(${target} PUBLIC ${S_DEPS})
  else()
    add_library(${target} INTERFACE)
    vmq_publish_folder(${target} INTERFACE ${folder})
    target_link_libraries(${target} INTERFACE ${S_DEPS})
  endif()
endfunction()
