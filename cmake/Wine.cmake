# On Linux the 64-bit build runs its programs under Wine, in a prefix of the build tree's own,
# through CMake's cross-compiling emulator. The 32-bit build has no emulator: only 64-bit Wine
# runs on these machines, so its programs are built and inspected, never run.
if(CMAKE_HOST_UNIX AND CMAKE_SIZEOF_VOID_P EQUAL 8 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    # /usr/bin/wine picks the 32-bit loader whenever wine32 is installed, even where it cannot
    # run, so the 64-bit loader is called directly.
    find_program(WINE_LOADER NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CACHE)
    find_program(WINESERVER NAMES wineserver PATHS /usr/lib/wine /usr/lib64/wine NO_CACHE)
    set(TAVRIMO_WINEARCH win64)
    # Wine's own fonts (package fonts-wine), which the prefixes get a copy of.
    set(WINE_FONTS_DIR /usr/share/wine/fonts)
    if(WINE_LOADER AND WINESERVER)
        set(TAVRIMO_WINEDIR ${CMAKE_BINARY_DIR}/wine)
        configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                        WORLD_READ WORLD_EXECUTE)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
    else()
        message(WARNING "wine64 not found: the tests are built but cannot run")
    endif()
endif()
