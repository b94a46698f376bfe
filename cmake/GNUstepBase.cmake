# Imports GNUstep base as the target GNUstep::Base, from gnustep-config (it
# has no pkg-config file and no CMake package).
find_program(GNUSTEP_CONFIG gnustep-config REQUIRED)
execute_process(COMMAND ${GNUSTEP_CONFIG} --objc-flags
                OUTPUT_VARIABLE _gnustep_objc_flags OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${GNUSTEP_CONFIG} --base-libs
                OUTPUT_VARIABLE _gnustep_base_libs OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(_gnustep_objc_flags UNIX_COMMAND "${_gnustep_objc_flags}")
separate_arguments(_gnustep_base_libs UNIX_COMMAND "${_gnustep_base_libs}")

set(_includes)
set(_definitions)
set(_options)
foreach(flag IN LISTS _gnustep_objc_flags)
  if(flag MATCHES "^-I(.+)$")
    # Include directories as system directories: their headers' warnings are not ours.
    if(IS_DIRECTORY "${CMAKE_MATCH_1}" AND NOT CMAKE_MATCH_1 STREQUAL ".")
      list(APPEND _includes "${CMAKE_MATCH_1}")
    endif()
  elseif(flag MATCHES "^-D(.+)$")
    list(APPEND _definitions "${CMAKE_MATCH_1}")
  elseif(flag MATCHES "^-(MMD|MP|g|O[0-9s]?|Wall|fPIC)$")
    # Build-type and warning choices are the project's own.
  else()
    list(APPEND _options "${flag}")
  endif()
endforeach()
list(REMOVE_DUPLICATES _definitions)

add_library(GNUstep::Base INTERFACE IMPORTED)
set_target_properties(GNUstep::Base PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${_includes}"
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_includes}"
  INTERFACE_COMPILE_DEFINITIONS "${_definitions}"
  INTERFACE_COMPILE_OPTIONS "$<$<COMPILE_LANGUAGE:OBJCXX>:${_options}>"
  INTERFACE_LINK_LIBRARIES "${_gnustep_base_libs}")

# For the second compiler's syntax check of the Objective-C++ sources.
set(GNUSTEP_BASE_INCLUDE_DIRS "${_includes}")
set(GNUSTEP_BASE_DEFINITIONS "${_definitions}")
