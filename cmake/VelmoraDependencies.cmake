# Third-party libraries, all from the system (Debian packages, or a prefix named by the user).
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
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
    find_package(JNI REQUIRED)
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
