# Third-party libraries, all from the system (Debian packages, or a prefix named by the user).
if(ANDROID)
    # The NDK has zlib, liblog and jni.h; minizip's headers, libdeflate, ISA-L, Mbed TLS, Boost's
    # headers and nlohmann/json come from a prefix built for the same ABI. The NDK's toolchain searches
    # only below its find roots, so that prefix (and any CMAKE_PREFIX_PATH entry) becomes one.
    set(VELMORA_ANDROID_PREFIX "" CACHE PATH
        "Prefix holding minizip's headers, libdeflate, ISA-L, Mbed TLS, Boost headers and nlohmann/json for the Android ABI")
    foreach(prefix IN LISTS VELMORA_ANDROID_PREFIX CMAKE_PREFIX_PATH)
        list(APPEND CMAKE_FIND_ROOT_PATH "${prefix}")
    endforeach()
endif()
find_package(ZLIB REQUIRED)
# minizip's headers, for unzipFile to know the reader a caller opened with minizip; the add-in
# links no minizip (NativeAPI/archive/minizip/CallerReader.h). The tests link the library, to
# open readers and to write reference archives.
find_path(VELMORA_MINIZIP_INCLUDE_DIR unzip.h PATH_SUFFIXES minizip REQUIRED)
add_library(velmora_minizip_headers INTERFACE)
target_include_directories(velmora_minizip_headers SYSTEM INTERFACE
    "${VELMORA_MINIZIP_INCLUDE_DIR}/.." ${ZLIB_INCLUDE_DIRS})
if(NOT ANDROID)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
endif()

# The names find_library tries for the library `name`: its static archive first when
# `prefer_static` is on, else only the shared library.
function(velmora_library_names out name prefer_static)
    if(prefer_static)
        set(${out} lib${name}.a ${name} PARENT_SCOPE)
    else()
        set(${out} ${name} PARENT_SCOPE)
    endif()
endfunction()

# libdeflate, the packer's compressor, is linked into the add-in statically where its archive
# exists (Debian's is built position-independent), so the add-in needs no libdeflate at run
# time; the version script keeps its symbols local. velmora_libdeflate is what targets link.
option(VELMORA_LIBDEFLATE_STATIC "Link libdeflate's static archive when there is one" ON)
add_library(velmora_libdeflate INTERFACE)
if(ANDROID)
    find_path(VELMORA_LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
    velmora_library_names(velmora_libdeflate_names deflate ${VELMORA_LIBDEFLATE_STATIC})
    find_library(VELMORA_LIBDEFLATE_LIBRARY NAMES ${velmora_libdeflate_names} REQUIRED)
    target_include_directories(velmora_libdeflate SYSTEM INTERFACE
        ${VELMORA_LIBDEFLATE_INCLUDE_DIR})
    target_link_libraries(velmora_libdeflate INTERFACE ${VELMORA_LIBDEFLATE_LIBRARY})
else()
    pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
    pkg_get_variable(VELMORA_LIBDEFLATE_LIBDIR libdeflate libdir)
    if(VELMORA_LIBDEFLATE_STATIC)
        find_library(VELMORA_LIBDEFLATE_ARCHIVE NAMES libdeflate.a
            HINTS ${VELMORA_LIBDEFLATE_LIBDIR} ${LIBDEFLATE_LIBRARY_DIRS})
    endif()
    if(VELMORA_LIBDEFLATE_STATIC AND VELMORA_LIBDEFLATE_ARCHIVE)
        target_include_directories(velmora_libdeflate SYSTEM INTERFACE
            ${LIBDEFLATE_INCLUDE_DIRS})
        target_link_libraries(velmora_libdeflate INTERFACE ${VELMORA_LIBDEFLATE_ARCHIVE})
    else()
        target_link_libraries(velmora_libdeflate INTERFACE PkgConfig::LIBDEFLATE)
    endif()
endif()

# ISA-L's igzip, the unpacker's inflater for entries that stream, found the same way everywhere:
# its static archive where the prefix has one (an Android prefix; linked in, its symbols kept
# local by the version script like libdeflate's), else the shared library, which Debian alone
# ships (the add-in then needs libisal.so.2 at run time). The aarch64 cross build finds the arm64
# copy that scripts/setup-arm64-isal.sh unpacks (see the toolchain file). velmora_isal is what
# targets link.
option(VELMORA_ISAL_STATIC "Link ISA-L's static archive when there is one" ON)
find_path(VELMORA_ISAL_INCLUDE_DIR isa-l/igzip_lib.h REQUIRED)
velmora_library_names(velmora_isal_names isal ${VELMORA_ISAL_STATIC})
find_library(VELMORA_ISAL_LIBRARY NAMES ${velmora_isal_names})
if(NOT VELMORA_ISAL_LIBRARY)
    if(CMAKE_CROSSCOMPILING AND NOT ANDROID)
        set(velmora_isal_hint "run scripts/setup-arm64-isal.sh ${CMAKE_BINARY_DIR} first")
    elseif(ANDROID)
        set(velmora_isal_hint "build it into VELMORA_ANDROID_PREFIX (docs/building.md, Android)")
    else()
        set(velmora_isal_hint "install libisal-dev (scripts/setup-deps.sh)")
    endif()
    message(FATAL_ERROR "No ISA-L library (libisal) found: ${velmora_isal_hint}")
endif()
add_library(velmora_isal INTERFACE)
target_include_directories(velmora_isal SYSTEM INTERFACE ${VELMORA_ISAL_INCLUDE_DIR})
target_link_libraries(velmora_isal INTERFACE ${VELMORA_ISAL_LIBRARY})

# Mbed TLS's crypto library, for the AES, SHA-1, HMAC and PBKDF2 under WinZip's AES entries
# (NativeAPI/archive/crypto/): its static archive, linked into the add-in with its symbols kept
# local by the version script, so the add-in needs nothing of it at run time. Only libmbedcrypto:
# nothing of the TLS or X.509 libraries is used. Debian's 2.28 on Linux and in the aarch64 cross
# build (libmbedtls-dev:arm64 is multi-arch, installed beside the native one); on Android a 3.6
# built into the prefix (docs/building.md, Android). Debian's archive is compiled as for an
# executable (-fPIE): a shared object takes it only while its symbols bind locally, which the
# add-in's version script (local: *) makes them do. velmora_mbedcrypto is what the crypto unit links,
# privately.
option(VELMORA_MBEDCRYPTO_STATIC "Link Mbed TLS's static libmbedcrypto when there is one" ON)
find_path(VELMORA_MBEDTLS_INCLUDE_DIR mbedtls/version.h)
velmora_library_names(velmora_mbedcrypto_names mbedcrypto ${VELMORA_MBEDCRYPTO_STATIC})
find_library(VELMORA_MBEDCRYPTO_LIBRARY NAMES ${velmora_mbedcrypto_names})
if(NOT VELMORA_MBEDTLS_INCLUDE_DIR OR NOT VELMORA_MBEDCRYPTO_LIBRARY)
    if(ANDROID)
        set(velmora_mbedtls_hint "build Mbed TLS 3.6 into VELMORA_ANDROID_PREFIX (docs/building.md, Android)")
    elseif(CMAKE_CROSSCOMPILING)
        set(velmora_mbedtls_hint "install libmbedtls-dev:arm64 (scripts/setup-deps.sh --arm64)")
    else()
        set(velmora_mbedtls_hint "install libmbedtls-dev (scripts/setup-deps.sh)")
    endif()
    message(FATAL_ERROR "No Mbed TLS (mbedtls/version.h and libmbedcrypto) found: "
        "${velmora_mbedtls_hint}")
endif()
add_library(velmora_mbedcrypto INTERFACE)
target_include_directories(velmora_mbedcrypto SYSTEM INTERFACE ${VELMORA_MBEDTLS_INCLUDE_DIR})
target_link_libraries(velmora_mbedcrypto INTERFACE ${VELMORA_MBEDCRYPTO_LIBRARY})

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
