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

# JNI headers for the bridge. The add-in never links libjvm: the Java runtime loads it.
if(ANDROID)
    find_library(VELMORA_LIBLOG log REQUIRED)
    add_library(velmora_liblog INTERFACE)
    target_link_libraries(velmora_liblog INTERFACE ${VELMORA_LIBLOG})
    add_library(velmora_jni_headers INTERFACE) # the NDK's sysroot has jni.h
else()
    # Only the headers: the add-in needs no VM library to build (the JNI tests ask for one, see
    # velmora_require_jvm), and the AWT library is not in a headless runtime.
    find_package(JNI REQUIRED OPTIONAL_COMPONENTS JVM)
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

# For the tests that start a Java VM: its library must be there when the build is configured,
# rather than missing when the tests link. The cross build's comes from setup-arm64-jre.sh.
macro(velmora_require_jvm)
    find_package(JNI REQUIRED COMPONENTS JVM)
    if(NOT EXISTS "${JAVA_JVM_LIBRARY}")
        if(CMAKE_CROSSCOMPILING)
            set(velmora_jvm_hint "run scripts/setup-arm64-jre.sh ${CMAKE_BINARY_DIR} first")
        else()
            set(velmora_jvm_hint "install a JDK (scripts/setup-deps.sh)")
        endif()
        message(FATAL_ERROR "No Java VM library at ${JAVA_JVM_LIBRARY} for the JNI tests: "
            "${velmora_jvm_hint}, or configure with -DVELMORA_BUILD_TESTS=OFF")
    endif()
endmacro()
