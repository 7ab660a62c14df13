# moc without the compiler's own include folders.
#
# AUTOMOC gives moc every include folder of a target, the compiler's built-in
# ones (the C++ standard library, /usr/include) among them, and moc's
# preprocessor then reads the whole standard library and every system header
# behind each of our QObject headers: 0.5 s a header, 130 s of CPU for the
# tree. None of those files holds anything moc acts on (no QObject, no
# Q_DECLARE_* of a type we use), so moc runs through a small wrapper that
# drops exactly the compiler's built-in folders and keeps the target's own,
# Qt's and the libraries' explicit ones. On this tree its output is the same
# byte for byte, and moc takes 52 s instead of 130. An include moc cannot find
# is skipped, as moc always does; KIVORA_MOC_SYSTEM_HEADERS=ON goes back to
# the full list.
option(KIVORA_MOC_SYSTEM_HEADERS "Let moc read the compiler's own include folders too" OFF)

function(kivora_moc_without_system_headers)
  if(KIVORA_MOC_SYSTEM_HEADERS)
    return()
  endif()
  get_target_property(moc Qt6::moc LOCATION)
  if(NOT moc)
    return()
  endif()
  set(patterns "")
  foreach(dir ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
    # Quoted, a shell case pattern matches the argument as it stands.
    list(APPEND patterns "\"-I${dir}\"")
  endforeach()
  if(NOT patterns)
    return()
  endif()
  list(JOIN patterns "|" KIVORA_MOC_DROPPED)
  set(KIVORA_MOC_EXECUTABLE "${moc}")
  set(wrapper "${CMAKE_BINARY_DIR}/kivora-moc")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/kivora-moc.in" "${wrapper}"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
    @ONLY)
  # Every target of the tree that runs AUTOMOC.
  set(dirs "${CMAKE_SOURCE_DIR}")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(automoc ${target} AUTOMOC)
      if(automoc)
        set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE "${wrapper}")
      endif()
    endforeach()
  endwhile()
endfunction()
