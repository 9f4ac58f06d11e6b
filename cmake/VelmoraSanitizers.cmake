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

# ThreadSanitizer, for the calls that start workers: a build of its own, as it cannot be
# combined with AddressSanitizer. Only our code is instrumented; libdeflate, igzip and zlib see
# each buffer from one thread at a time, which the locks around the hand-overs order.
if(VELMORA_TSAN)
    if(VELMORA_SANITIZE)
        message(FATAL_ERROR "VELMORA_TSAN and VELMORA_SANITIZE exclude each other")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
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

# How tests run under the sanitizers; ctest sets these for every test of a sanitizer build.
# handle_segv stays on so that a fault of ours is reported even where a Java VM has put its own
# handler in front (the VM passes on the signals it does not own). LeakSanitizer ignores only
# blocks allocated inside the Java runtime's libraries (tests/reliability/lsan.supp).
set(VELMORA_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=handle_segv=1:allow_user_segv_handler=1:detect_leaks=1:detect_stack_use_after_return=0"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/reliability/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
# For a test that starts a Java VM: the VM's libraries have no frame pointers, so allocations
# are unwound the slow way; and only the three innermost frames of an allocation are kept, so
# that the suppression matches a block the VM allocated itself, not one of ours that the VM
# happens to sit below on the stack.
set(VELMORA_JVM_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=handle_segv=1:allow_user_segv_handler=1:detect_leaks=1:detect_stack_use_after_return=0:fast_unwind_on_malloc=0:malloc_context_size=3"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/reliability/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
if(NOT VELMORA_SANITIZE)
    set(VELMORA_SANITIZER_ENVIRONMENT "")
    set(VELMORA_JVM_SANITIZER_ENVIRONMENT "")
endif()
if(VELMORA_TSAN)
    set(VELMORA_SANITIZER_ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
endif()
