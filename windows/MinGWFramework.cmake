# What the MinGW build needs beyond the toolchain file: the build machine's
# header-only libraries, zlib for Windows, and a PNG codec, since Debian's
# framework package carries no zlib, libpng or libjpeg sources.

# Boost.Math, Armadillo and stb are header-only for what we use; they come from the
# build machine through a folder of their own, never through /usr/include as a whole.
set (QUELVORA_HOST_HEADERS "${CMAKE_BINARY_DIR}/host-headers")
file (MAKE_DIRECTORY "${QUELVORA_HOST_HEADERS}")

foreach (name boost armadillo armadillo_bits stb)
    if (NOT EXISTS "/usr/include/${name}")
        message (FATAL_ERROR "/usr/include/${name} is missing: run the README's install command")
    endif ()

    file (CREATE_LINK "/usr/include/${name}" "${QUELVORA_HOST_HEADERS}/${name}" SYMBOLIC)
endforeach ()

add_library (quelvora_host_headers INTERFACE)
target_include_directories (quelvora_host_headers SYSTEM INTERFACE "${QUELVORA_HOST_HEADERS}")
# Armadillo without its run-time library, BLAS or LAPACK.
target_compile_definitions (quelvora_host_headers INTERFACE
    ARMA_DONT_USE_WRAPPER ARMA_DONT_USE_LAPACK ARMA_DONT_USE_BLAS ARMA_DONT_USE_ARPACK ARMA_DONT_USE_NEWARP
    ARMA_DONT_USE_SUPERLU ARMA_DONT_USE_HDF5)
add_library (Boost::headers ALIAS quelvora_host_headers)
set (ARMADILLO_INCLUDE_DIRS "")
set (ARMADILLO_LIBRARIES quelvora_host_headers)

# The static library, so that the module needs no zlib DLL.
find_library (ZLIB_LIBRARY NAMES libz.a)
find_package (ZLIB REQUIRED)

list (APPEND QUELVORA_JUCE_DEFINITIONS
      JUCE_USE_FLAC=0
      JUCE_USE_OGGVORBIS=0
      JUCE_INCLUDE_ZLIB_CODE=0
      "JUCE_ZLIB_INCLUDE_PATH=\"zlib.h\"")

# juce_graphics compiled from a copy of the module in the build tree, with our own
# PNG and JPEG formats in place of the framework's loaders.
set (quelvora_graphics_copy "${CMAKE_BINARY_DIR}/framework-mingw/juce_graphics")
file (COPY "${JUCE_MODULES_DIR}/juce_graphics" DESTINATION "${CMAKE_BINARY_DIR}/framework-mingw")
configure_file ("${CMAKE_CURRENT_LIST_DIR}/StbPNGImageFormat.cpp"
                "${quelvora_graphics_copy}/image_formats/juce_PNGLoader.cpp" COPYONLY)
configure_file ("${CMAKE_CURRENT_LIST_DIR}/NoJPEGImageFormat.cpp"
                "${quelvora_graphics_copy}/image_formats/juce_JPEGLoader.cpp" COPYONLY)

get_target_property (quelvora_graphics_sources juce_graphics INTERFACE_SOURCES)
string (REPLACE "${JUCE_MODULES_DIR}/juce_graphics/" "${quelvora_graphics_copy}/"
        quelvora_graphics_sources "${quelvora_graphics_sources}")
set_target_properties (juce_graphics PROPERTIES INTERFACE_SOURCES "${quelvora_graphics_sources}")
target_link_libraries (juce_graphics INTERFACE quelvora_host_headers)
target_link_libraries (juce_core INTERFACE ZLIB::ZLIB)

# quelvora_add_version_resource (<target> <version> <company> <product> <DLL|APP>):
# gives a Windows binary a version resource with these values.
function (quelvora_add_version_resource target version company product kind)
    string (REPLACE "." ";" numbers "${version}")
    list (LENGTH numbers count)

    while (count LESS 4)
        list (APPEND numbers 0)
        math (EXPR count "${count} + 1")
    endwhile ()

    list (JOIN numbers "," QUELVORA_RC_VERSION_NUMBERS)
    set (QUELVORA_RC_VERSION "${version}")
    set (QUELVORA_RC_COMPANY "${company}")
    set (QUELVORA_RC_PRODUCT "${product}")
    set (QUELVORA_RC_DESCRIPTION "${product}")
    set (QUELVORA_RC_FILE_TYPE "VFT_${kind}")

    set (rc_file "${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc")
    configure_file ("${PROJECT_SOURCE_DIR}/windows/VersionInfo.rc.in" "${rc_file}" @ONLY)
    target_sources (${target} PRIVATE "${rc_file}")
endfunction ()
