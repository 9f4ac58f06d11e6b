# AddressSanitizer and UndefinedBehaviorSanitizer for the whole build; any error aborts.
if(VELMORA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        # One shared runtime for every program and for the add-in: the library is linked with
        # --no-undefined, and a Java VM that loads it gets the runtime with LD_PRELOAD. The
        # runtime's folder goes into the run path so that tests start without LD_LIBRARY_PATH.
        add_link_options(-shared-libsan)
        execute_process(
            COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so
            OUTPUT_VARIABLE VELMORA_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
        get_filename_component(VELMORA_ASAN_RUNTIME_DIR "${VELMORA_ASAN_RUNTIME}" DIRECTORY)
        set(VELMORA_ASAN_RUNTIME "${VELMORA_ASAN_RUNTIME}" CACHE INTERNAL "")
        add_link_options("LINKER:-rpath,${VELMORA_ASAN_RUNTIME_DIR}")
    endif()
endif()

# Coverage feedback for libFuzzer in every target (the add-in included, which the fuzz targets
# reach through the host simulator); the fuzz targets themselves link the engine.
option(VELMORA_LIBFUZZER "Build the fuzz targets with libFuzzer (clang only)" OFF)
if(VELMORA_LIBFUZZER)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VELMORA_LIBFUZZER needs clang")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
