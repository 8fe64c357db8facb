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
        # Each function and object in a section of its own, so that the linker can drop
        # whatever nothing calls.
        -ffunction-sections -fdata-sections)
    # The exe must not need any MinGW DLL: -static also takes in libwinpthread, which
    # -static-libgcc -static-libstdc++ alone leave as an import.
    add_link_options(-static -Wl,--gc-sections
        # No build time in the PE header (nor, with it, in the checksum): the same sources give
        # the same bytes.
        -Wl,--no-insert-timestamp)
endif()
