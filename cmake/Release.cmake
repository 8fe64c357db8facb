# tavrimo_zip(TARGET ZIP <path> FOLDER <name> PROGRAMS <target>=<name in zip>...
#             CONTENTS <make_release.py arguments>... DEPENDS <files>...)
#
# A target, built with every build, that makes a zip of the project's (release/): one folder with
# the programs and the other contents, and with THIRD-PARTY-NOTICES.txt, the licences of whatever
# the programs' linker maps show them to carry of others' code (cmake/third_party.py). Beside the
# zip, <zip>.cdx.json is its CycloneDX bill of materials: every file with its SHA-256, and each
# component linked in, with its Debian package and version, licence and the files it is in. A
# program that carries code of an archive the table in third_party.py does not know stops the
# build, naming the archive.
#
# The notices and the bill of materials come from the Debian packages of the toolchain: where
# there is no dpkg-query (a build on Windows with MSYS2), no zip is made.
find_program(TAVRIMO_DPKG_QUERY dpkg-query)
function(tavrimo_zip target)
    cmake_parse_arguments(PARSE_ARGV 1 ZIP "" "ZIP;FOLDER" "PROGRAMS;CONTENTS;DEPENDS")
    if(NOT TAVRIMO_DPKG_QUERY)
        message(STATUS "No dpkg-query: ${ZIP_FOLDER}.zip, whose notices come from Debian's "
                       "packages, is not made")
        return()
    endif()
    # What the SBOM is made from stays beside the zip, for release.sh to make it again for a zip
    # whose program it signed.
    set(parts ${CMAKE_BINARY_DIR}/release/parts/${ZIP_FOLDER})
    set(maps)
    set(files)
    set(programs)
    foreach(pair IN LISTS ZIP_PROGRAMS)
        string(REGEX REPLACE "=.*" "" program "${pair}")
        string(REGEX REPLACE "^[^=]*=" "" name "${pair}")
        list(APPEND maps --map ${TAVRIMO_MAP_DIR}/${program}.map=${name})
        list(APPEND files --file $<TARGET_FILE:${program}>=${name})
        list(APPEND programs ${program})
    endforeach()
    add_custom_target(${target} ALL
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/release/parts
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/third_party.py scan
                --build-dir ${CMAKE_BINARY_DIR} ${maps}
                --tool ${CMAKE_CXX_COMPILER} --tool ${CMAKE_LINKER}
                --notices ${parts}.notices.txt --components ${parts}.components.json
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/make_release.py
                ${ZIP_ZIP} ${ZIP_FOLDER} ${CMAKE_SOURCE_DIR} ${files} ${ZIP_CONTENTS}
                --text ${parts}.notices.txt=THIRD-PARTY-NOTICES.txt
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/third_party.py sbom
                ${ZIP_ZIP} ${parts}.components.json ${CMAKE_SOURCE_DIR} ${ZIP_ZIP}.cdx.json
        DEPENDS ${programs} ${ZIP_DEPENDS} ${CMAKE_SOURCE_DIR}/cmake/third_party.py
                ${CMAKE_SOURCE_DIR}/cmake/make_release.py
        COMMENT "Making ${ZIP_FOLDER}.zip and its SBOM"
        VERBATIM)
endfunction()
