# Release builds (the tested tree and the packaged one are the same) take the
# distribution's compiler and linker flags from dpkg-buildflags, all hardening
# on: stack protector, fortify, format checks, read-only relocations and
# immediate binding. Sanitizer and fuzzing trees keep their own flags.
#
# Paths in the objects (debug information, __FILE__) name the source and build
# trees by fixed names, so that a build in another folder gives the same
# programs, build ids included.
set(ORVANE_RELEASE_TYPES Release RelWithDebInfo MinSizeRel)
if(ORVANE_SANITIZE STREQUAL "" AND NOT ORVANE_FUZZ AND CMAKE_BUILD_TYPE IN_LIST ORVANE_RELEASE_TYPES)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS CFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      # Its own prefix map names the folder it ran in; the maps below replace it.
      string(REGEX REPLACE "-ffile-prefix-map=[^ ]*" "" _flags "${_flags}")
      separate_arguments(ORVANE_DISTRO_${kind} UNIX_COMMAND "${_flags}")
    endforeach()
    add_compile_options(${ORVANE_DISTRO_CPPFLAGS}
      "$<$<COMPILE_LANGUAGE:CXX>:${ORVANE_DISTRO_CXXFLAGS}>"
      "$<$<COMPILE_LANGUAGE:C>:${ORVANE_DISTRO_CFLAGS}>")
    add_link_options(${ORVANE_DISTRO_LDFLAGS})
  else()
    message(WARNING "dpkg-buildflags not found (dpkg-dev): built without the distribution's flags")
  endif()
endif()
# The last map that matches wins: the build tree, often inside the source tree, last.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
