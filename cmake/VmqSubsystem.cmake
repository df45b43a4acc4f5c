# vmq_publish_folder(<target> <scope> <folder>)
# Makes <folder> (relative to the source root) includable as "<folder>/..." for <target> and,
# with PUBLIC or INTERFACE, for what links it, and nothing else of the tree: each target gets
# an include root of its own in the build tree that holds one link to that folder. So a
# library sees its own folder and the layers it links, and an include that runs upward fails.
function(vmq_publish_folder target scope folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  # A link of an earlier configuration at a folder above this one goes first (removed itself,
  # never followed), or the new link would land inside the source tree.
  set(above ${root})
  string(REPLACE "/" ";" parts ${folder})
  foreach(part ${parts})
    set(above ${above}/${part})
    if(IS_SYMLINK ${above} AND NOT above STREQUAL "${root}/${folder}")
      file(REMOVE ${above})
    endif()
  endforeach()
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()

# vmq_publish_files(<target> <scope> <folder> <header> ...)
# For a folder split into several libraries: makes only the named headers (absolute paths inside
# <folder>) includable as "<folder>/..." for <target> and what links it, so that one half cannot
# include a header of the other half unless it links that half.
function(vmq_publish_files target scope folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  # A link to the whole folder, or links of an earlier configuration, go first; a link is
  # removed itself, never followed.
  if(IS_SYMLINK ${root}/${folder})
    file(REMOVE ${root}/${folder})
  elseif(EXISTS ${root}/${folder})
    file(REMOVE_RECURSE ${root}/${folder})
  endif()
  foreach(header ${ARGN})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/${folder} ${header})
    get_filename_component(parent ${root}/${folder}/${relative} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${header} ${root}/${folder}/${relative} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# vmq_subsystem_library(<target> [DEPS ...] [EXCLUDE regex ...] [EXCLUDE_FILES file ...] [ONLY file ...])
# One static library per subsystem folder, made of every source in the folder (subfolders
# included), or of the ONLY files named; EXCLUDE_FILES leaves named files out. A folder that
# has no sources yet gives an interface library with the same links. The folder is
# published to the library and what links it, never the whole tree (vmq_publish_folder); a
# folder split by ONLY or EXCLUDE_FILES publishes only the library's own headers
# (vmq_publish_files).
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
  set(headers ${sources})
  list(FILTER headers INCLUDE REGEX "\\.h$")
  if(has_code)
    add_library(${target} STATIC ${sources})
    if(S_ONLY OR S_EXCLUDE_FILES)
      vmq_publish_files(${target} PUBLIC ${folder} ${headers})
    else()
      vmq_publish_folder(${target} PUBLIC ${folder})
    endif()
    target_link_libraries(${target} PUBLIC ${S_DEPS})
  else()
    add_library(${target} INTERFACE)
    vmq_publish_folder(${target} INTERFACE ${folder})
    target_link_libraries(${target} INTERFACE ${S_DEPS})
  endif()
endfunction()
