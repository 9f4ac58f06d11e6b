# Third-party libraries, all from the system (Debian packages, or a prefix named by the user).
if(ANDROID)
    # The NDK has zlib, liblog and jni.h; minizip, Boost's headers and nlohmann/json come from a
    # prefix built for the same ABI. The NDK's toolchain searches only below its find roots, so
    # that prefix (and any CMAKE_PREFIX_PATH entry) becomes one.
    set(VELMORA_ANDROID_PREFIX "" CACHE PATH
        "Prefix holding minizip, Boost headers and nlohmann/json for the Android ABI")
    foreach(prefix IN LISTS VELMORA_ANDROID_PREFIX CMAKE_PREFIX_PATH)
        list(APPEND CMAKE_FIND_ROOT_PATH "${prefix}")
    endforeach()
endif()
find_package(ZLIB REQUIRED)
if(ANDROID)
    # No pkg-config there: the same imported target, found by hand.
    find_path(VELMORA_MINIZIP_INCLUDE_DIR zip.h PATH_SUFFIXES minizip REQUIRED)
    find_library(VELMORA_MINIZIP_LIBRARY minizip REQUIRED)
    add_library(PkgConfig::MINIZIP UNKNOWN IMPORTED)
    set_target_properties(PkgConfig::MINIZIP PROPERTIES
        IMPORTED_LOCATION "${VELMORA_MINIZIP_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${VELMORA_MINIZIP_INCLUDE_DIR}"
        INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
endif()
find_package(Boost 1.74 REQUIRED)
find_package(nlohmann_json 3.9 REQUIRED)
find_package(Threads REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# JNI headers for the bridge. The add-in never links libjvm: the Java runtime loads it.
if(ANDROID)
    find_library(VELMORA_LIBLOG log REQUIRED)
    add_library(velmora_liblog INTERFACE)
    target_link_libraries(velmora_liblog INTERFACE ${VELMORA_LIBLOG})
    add_library(velmora_jni_headers INTERFACE) # the NDK's sysroot has jni.h
else()
    # Only the headers and the VM library (which the JNI tests start): the AWT library is not in
    # a headless runtime, such as the unpacked arm64 one of the cross build.
    find_package(JNI REQUIRED COMPONENTS JVM)
    # Debian's port of the Android log library.
    find_path(VELMORA_LIBLOG_INCLUDE android/log.h PATHS /usr/include/android REQUIRED
        NO_DEFAULT_PATH)
    find_library(VELMORA_LIBLOG NAMES log REQUIRED NO_DEFAULT_PATH
        PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android)
    add_library(velmora_liblog INTERFACE)
    target_include_directories(velmora_liblog SYSTEM INTERFACE ${VELMORA_LIBLOG_INCLUDE})
    target_link_libraries(velmora_liblog INTERFACE ${VELMORA_LIBLOG})
    add_library(velmora_jni_headers INTERFACE)
    target_include_directories(velmora_jni_headers SYSTEM INTERFACE ${JNI_INCLUDE_DIRS})
endif()
