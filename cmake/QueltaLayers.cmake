# quelta_layer(<name> DIRS <folder>... [EXCEPT <folder>...] [USES <layer>...] [LINKS <lib>...])
# A static library of the sources under DIRS (folders of src/, with their subfolders) less those
# under EXCEPT. USES names the layers it builds on, LINKS other libraries.
function(quelta_layer name)
    cmake_parse_arguments(L "" "" "DIRS;EXCEPT;USES;LINKS" ${ARGN})
    set(_sources)
    foreach(_dir IN LISTS L_DIRS)
        file(GLOB_RECURSE _found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/*.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/*.h)
        list(APPEND _sources ${_found})
    endforeach()
    foreach(_except IN LISTS L_EXCEPT)
        list(FILTER _sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${_except}/")
    endforeach()
    add_library(${name} STATIC ${_sources})
    target_link_libraries(${name} PUBLIC ${L_USES} ${L_LINKS})
    set_property(GLOBAL APPEND PROPERTY QUELTA_LAYERS ${name})
    set_property(GLOBAL PROPERTY QUELTA_LAYER_USES_${name} ${L_USES})
    set_property(GLOBAL PROPERTY QUELTA_LAYER_SOURCES_${name} ${_sources})
endfunction()

# quelta_layer_sources(<name> FILES <file>... USES <layer>...)
# Sources built outside the libraries (a program's own), checked like a layer's: FILES may include
# only the layers USES names.
function(quelta_layer_sources name)
    cmake_parse_arguments(L "" "" "FILES;USES" ${ARGN})
    set_property(GLOBAL APPEND PROPERTY QUELTA_LAYERS ${name})
    set_property(GLOBAL PROPERTY QUELTA_LAYER_USES_${name} ${L_USES})
    set_property(GLOBAL PROPERTY QUELTA_LAYER_SOURCES_${name} ${L_FILES})
endfunction()

# The layers `name` builds on, itself and through those it uses.
function(_quelta_layer_reach name out)
    set(_reach ${name})
    get_property(_uses GLOBAL PROPERTY QUELTA_LAYER_USES_${name})
    foreach(_used IN LISTS _uses)
        _quelta_layer_reach(${_used} _below)
        list(APPEND _reach ${_below})
    endforeach()
    list(REMOVE_DUPLICATES _reach)
    set(${out} ${_reach} PARENT_SCOPE)
endfunction()

# Writes which layer owns each source and which layers each may include, and adds a build step
# that checks every source's includes against it whenever a source changes.
function(quelta_layer_check)
    get_property(_layers GLOBAL PROPERTY QUELTA_LAYERS)
    set(_manifest "")
    set(_all)
    foreach(_layer IN LISTS _layers)
        get_property(_sources GLOBAL PROPERTY QUELTA_LAYER_SOURCES_${_layer})
        _quelta_layer_reach(${_layer} _reach)
        string(APPEND _manifest "set(REACH_${_layer} \"${_reach}\")\n")
        foreach(_source IN LISTS _sources)
            string(MD5 _key ${_source})
            string(APPEND _manifest "set(OWNER_${_key} ${_layer})\n")
        endforeach()
        string(APPEND _manifest "list(APPEND SOURCES_${_layer} \"${_sources}\")\n")
        list(APPEND _all ${_sources})
    endforeach()
    string(APPEND _manifest "set(LAYERS \"${_layers}\")\n")
    set(_file ${CMAKE_CURRENT_BINARY_DIR}/layers/manifest.cmake)
    file(WRITE ${_file} "${_manifest}")
    set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/layers/checked)
    add_custom_command(OUTPUT ${_stamp}
        COMMAND ${CMAKE_COMMAND} -DMANIFEST=${_file} -DSOURCE_ROOT=${CMAKE_CURRENT_SOURCE_DIR}
            -DSTAMP=${_stamp} -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
        DEPENDS ${_all} ${_file} ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
        COMMENT "Checking that each layer includes only the layers it builds on" VERBATIM)
    add_custom_target(layer_check ALL DEPENDS ${_stamp})
endfunction()
