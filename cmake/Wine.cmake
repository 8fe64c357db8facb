# On Linux the test programs run under Wine, in prefixes of the build tree's own, through CMake's
# cross-compiling emulator, build/<preset>/wine-run. The 64-bit build runs them here, under
# Debian's 64-bit Wine. The 32-bit build runs them in the test machine (scripts/vm), a virtual
# machine with Debian's 32-bit Wine, since these machines cannot run 32-bit Linux programs:
# its wine-run names the machine's paths, and its prefixes are made into the machine's disk.
if(CMAKE_HOST_UNIX AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        # /usr/bin/wine picks the 32-bit loader whenever wine32 is installed, even where it
        # cannot run, so the 64-bit loader is called directly.
        find_program(WINE_LOADER NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CACHE)
        find_program(WINESERVER NAMES wineserver PATHS /usr/lib/wine /usr/lib64/wine NO_CACHE)
        set(TAVRIMO_WINEARCH win64)
        set(TAVRIMO_WINEDIR ${CMAKE_BINARY_DIR}/wine)
    else()
        # Off, a tree has only the checks of the files as built, which need no Windows; on, its
        # tests are the test machine's, and CTest runs them only there (scripts/vm/run.sh).
        option(TAVRIMO_TESTS_IN_VM "Register the tests that run in the 32-bit test machine" OFF)
        if(TAVRIMO_TESTS_IN_VM)
            set(WINE_LOADER /usr/lib/wine/wine)
            set(WINESERVER /usr/lib/wine/wineserver)
            set(TAVRIMO_WINEARCH win32)
            set(TAVRIMO_WINEDIR /var/lib/tavrimo/wine)
        endif()
    endif()
    # Wine's own fonts (package fonts-wine), which the prefixes get a copy of.
    set(WINE_FONTS_DIR /usr/share/wine/fonts)
    if(WINE_LOADER AND WINESERVER)
        configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                        WORLD_READ WORLD_EXECUTE)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
    elseif(CMAKE_SIZEOF_VOID_P EQUAL 8)
        message(WARNING "wine64 not found: the tests are built but cannot run")
    endif()
endif()
