# Settings every target of the project shares: wide-character Win32, warnings, static runtime.
add_library(tavrimo_options INTERFACE)
target_compile_definitions(tavrimo_options INTERFACE
    UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
    _WIN32_WINNT=0x0601 WINVER=0x0601 # Windows 7
)
if(MSVC)
    target_compile_options(tavrimo_options INTERFACE /W4 /utf-8)
    set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
else()
    target_compile_options(tavrimo_options INTERFACE -Wall -Wextra -Wpedantic
        # Source paths in the code (__FILE__, in the tests' messages) relative to the checkout:
        # the same sources give the same bytes wherever they are.
        -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
        # Each function and object in a section of its own, so that the linker can drop
        # whatever nothing calls.
        -ffunction-sections -fdata-sections
        # A canary before the return address of every function with an array or an address
        # taken, checked on return (the runtime part, libssp, is linked in statically).
        -fstack-protector-strong)
    # The C library's string and memory functions check the sizes the compiler knows.
    target_compile_definitions(tavrimo_options INTERFACE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    # The exe must not need any MinGW DLL: -static also takes in libwinpthread, which
    # -static-libgcc -static-libstdc++ alone leave as an import.
    add_link_options(-static -Wl,--gc-sections -fstack-protector-strong
        # No build time in the PE header (nor, with it, in the checksum): the same sources give
        # the same bytes.
        -Wl,--no-insert-timestamp
        # What Windows and its binary scanners look for: a relocatable image for ASLR, data that
        # cannot run (DEP), and no private Windows folder on a Remote Desktop server.
        -Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware)
    # A map of every program the linker makes, in maps/: where each function went and whose code
    # it is, which the file check and the zips' third-party notices read.
    set(TAVRIMO_MAP_DIR ${CMAKE_BINARY_DIR}/maps)
    file(MAKE_DIRECTORY ${TAVRIMO_MAP_DIR})
    add_link_options("LINKER:-Map=${TAVRIMO_MAP_DIR}/$<TARGET_PROPERTY:NAME>.map")
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        # ASLR over the whole 64-bit address space.
        add_link_options(-Wl,--high-entropy-va)
    else()
        # No SEH handler lives in the program: C++ errors unwind through DWARF tables, and
        # nothing registers a frame handler. The mark makes Windows refuse any other.
        add_link_options(-Wl,--no-seh)
    endif()
endif()
