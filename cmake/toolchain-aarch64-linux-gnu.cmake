# Cross build for 64-bit Arm Linux with Debian's cross compiler and multiarch packages
# (scripts/setup-deps.sh --arm64); tests run under qemu-user.
#
#   scripts/setup-arm64-jre.sh build-aarch64
#   scripts/setup-arm64-isal.sh build-aarch64
#   cmake -S . -B build-aarch64 -G Ninja \
#       -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The arm64 packages live in the host's own tree (/usr/lib/aarch64-linux-gnu, /usr/include),
# so "/" is a root; the cross compiler's own directory holds its C library stubs.
set(CMAKE_FIND_ROOT_PATH / /usr/aarch64-linux-gnu)

# velmora_unpacked(VARIABLE DEFAULT DESCRIPTION): where a setup script unpacked arm64 packages
# into the build directory; VARIABLE given to CMake or in the environment takes precedence.
function(velmora_unpacked variable default description)
    if(DEFINED ${variable})
        set(value "${${variable}}")
    elseif(DEFINED ENV{${variable}})
        set(value "$ENV{${variable}}")
    else()
        set(value "${default}")
    endif()
    set(${variable} "${value}" CACHE PATH "${description}")
endfunction()

# Debian's ISA-L packages are not multi-arch, so the arm64 one cannot be installed beside the
# native one: scripts/setup-arm64-isal.sh unpacks it into the build directory, a root searched
# first. The library lies outside the directories qemu's loader searches, so the programs and
# the add-in reach it through the run path CMake writes into the build tree's binaries.
velmora_unpacked(VELMORA_ARM64_ISAL "${CMAKE_BINARY_DIR}/arm64-isal/root"
    "Root of the unpacked arm64 ISA-L")
list(PREPEND CMAKE_FIND_ROOT_PATH "${VELMORA_ARM64_ISAL}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Debian ships no aarch64 pkg-config wrapper: point the host's at the arm64 .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

# With libc6:arm64 installed qemu finds the arm64 loader and libraries in the multiarch
# directories by itself. Adding -L /usr/aarch64-linux-gnu would mix the cross compiler's C library
# with the multiarch one, and the Java VM then spins forever.
find_program(VELMORA_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORA_QEMU_AARCH64})

# The arm64 Java runtime that scripts/setup-arm64-jre.sh unpacks into the build directory.
# jni.h and jni_md.h are the same on every 64-bit Linux, so the host JDK's headers serve; the VM
# library must be the arm64 one. FindJNI's cache variables are set here rather than JAVA_HOME:
# with JAVA_HOME at the arm64 runtime, FindJava would pick its java, which the host cannot run.
velmora_unpacked(VELMORA_ARM64_JRE "${CMAKE_BINARY_DIR}/arm64-jre/java-home"
    "Java home of the unpacked arm64 runtime")
# Set even when missing: FindJNI's own search would settle on the host's amd64 libjvm. A build
# with the JNI tests stops at configure time when it is missing (velmora_require_jvm).
set(JAVA_JVM_LIBRARY "${VELMORA_ARM64_JRE}/lib/server/libjvm.so" CACHE FILEPATH
    "Java Virtual Machine library")
if(NOT DEFINED JAVA_INCLUDE_PATH)
    # Debian's default-java is the host's JDK.
    foreach(jdk /usr/lib/jvm/default-java /usr/lib/jvm/java-17-openjdk-amd64)
        if(EXISTS "${jdk}/include/jni.h" AND EXISTS "${jdk}/include/linux/jni_md.h")
            set(JAVA_INCLUDE_PATH "${jdk}/include" CACHE PATH "JNI include directory")
            set(JAVA_INCLUDE_PATH2 "${jdk}/include/linux" CACHE PATH "jni_md.h directory")
            set(JAVA_AWT_INCLUDE_PATH "${jdk}/include" CACHE PATH "jawt.h directory")
            break()
        endif()
    endforeach()
endif()
