# Declares each test once, for its two readers: CTest, which runs it here under Wine (or in the
# test machine), and the test kit (tests/kit), whose runner runs the same programs with the same
# arguments, environment and time limits on Windows itself. What only the test bed here has (a
# Wine prefix of a test's own, paths on Linux, Wine's debug channels) is declared with keywords,
# never left for a reader to infer:
#
#   tavrimo_prefix(NAME [REGISTRY file...] [LOCALE locale] [UI_LOCALE locale] [WINDOWS version])
#       a Wine prefix of the test bed's, made with those registry files, in that locale (and the
#       user's language of UI_LOCALE where given) and as that Windows (winecfg's name for it;
#       Windows 10 where none is given)
#   tavrimo_test_bed(VARIABLE=value...)
#       what the test bed gives the tests that ask for it, on Linux: written, one a line, into
#       test-bed.env in the build tree, which the kit's check under Wine passes to the runner
#   tavrimo_tests(TARGET [NAME name] [TEST_PREFIX prefix] TIMEOUT seconds [HEAP_CHECKING]
#                 [TEST_BED] [PREFIX name] [ARGUMENTS argument...] [ENVIRONMENT var=value...]
#                 [RESOURCE_LOCK lock...])
#       without NAME, every GoogleTest case of the program is a test of its own, found by
#       listing them before the tests run (TEST_PREFIX before each name); with NAME, one test
#       runs the whole program, given the ARGUMENTS. TIMEOUT is in seconds on a machine of this
#       one's speed. HEAP_CHECKING runs the program under Wine's heap checking, and fails it on
#       any report. PREFIX runs it in that prefix of its own, which the kit's runner skips: on
#       Windows its twin runs in the machine's own setting. ENVIRONMENT goes to both readers.
#       RESOURCE_LOCK names what tests share within one Windows. Under Wine each prefix is one,
#       with its own registry, Wine server, desktop and display: there CTest takes the locks per
#       prefix, and the tests of two prefixes run side by side.
#
# The kit's list of tests is the global property TAVRIMO_KIT_TESTS; tests/kit writes it into the
# kit's tests.txt.
include(GoogleTest)

# Wine's heap checking, as HEAP_CHECKING runs a test under it, and the reports a test then fails
# on (TestBed.AHeapCheckedTestRunsUnderHeapChecking shows a corruption caught with them).
set(TAVRIMO_HEAP_CHECKING "-all,err+heap,warn+heap")
set(TAVRIMO_HEAP_REPORT "(err|warn):heap")

# How long a program may take to list its GoogleTest cases, in seconds: a new Wine prefix is made
# on first use, which takes longer than CTest's default 5 s.
set(TAVRIMO_LISTING_TIMEOUT 180)

# Every time limit, in seconds, has room for a slow machine; a slower one (an emulated one)
# multiplies them all.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(TAVRIMO_TIME_SCALE 1 CACHE STRING "Factor for every test's time limit")
else()
    # The 32-bit tests run in an emulated machine, where the slowest takes about 30 s. The limits
    # stay well below the machine's own 30 minutes, so that a test that hangs is named as such.
    set(TAVRIMO_TIME_SCALE 4 CACHE STRING "Factor for every test's time limit")
endif()

function(tavrimo_prefix name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LOCALE;UI_LOCALE;WINDOWS" "REGISTRY")
    string(REPLACE ";" ":" registry "${ARG_REGISTRY}")
    # wine-run's own defaults where none is given.
    set(locale C.UTF-8)
    if(ARG_LOCALE)
        set(locale ${ARG_LOCALE})
    endif()
    set(windows win10)
    if(ARG_WINDOWS)
        set(windows ${ARG_WINDOWS})
    endif()
    set(environment TAVRIMO_PREFIX=${name} TAVRIMO_LOCALE=${locale} TAVRIMO_WINDOWS=${windows})
    set(uiLocale -)
    if(ARG_UI_LOCALE)
        set(uiLocale ${ARG_UI_LOCALE})
        list(APPEND environment TAVRIMO_UI_LOCALE=${uiLocale})
    endif()
    if(registry)
        list(APPEND environment "TAVRIMO_PREFIX_REG=${registry}")
    endif()
    set_property(GLOBAL PROPERTY TAVRIMO_PREFIX_${name} "${environment}")
    # For the test machine, which makes every prefix into its disk: name, locale, the user's
    # language (- for the locale's), Windows and registry files, a tab between each.
    set_property(GLOBAL APPEND_STRING PROPERTY TAVRIMO_PREFIXES
                 "${name}\t${locale}\t${uiLocale}\t${windows}\t${registry}\n")
    get_property(prefixes GLOBAL PROPERTY TAVRIMO_PREFIXES)
    file(WRITE ${CMAKE_BINARY_DIR}/prefixes.txt "${prefixes}")
endfunction()

function(tavrimo_test_bed)
    set_property(GLOBAL PROPERTY TAVRIMO_TEST_BED_ENVIRONMENT "${ARGN}")
    string(REPLACE ";" "\n" lines "${ARGN}")
    file(WRITE ${CMAKE_BINARY_DIR}/test-bed.env "${lines}\n")
endfunction()

# In the emulated test machine a GoogleTest program runs once for all the cases of its suite, as
# a test of the test bed's own (Batch.<suite>, label batch), which each case's test then requires:
# starting a Wine program there takes seconds of the emulated processor, and each case's test
# shows its part of that run, or runs the case alone where the run has no pass or skip of it
# (cmake/wine-batch.in). Its locks are the cases', and its time limit theirs added up.
#
# The machine's CTest reads this build tree, but it is the machine's own CMake (Debian 13's), not
# this host's: the script that lists a program's cases, which CTest includes from this CMake's
# module folder, is copied into the build tree, and the machine's job puts it at that path where
# the machine has none (scripts/vm/run.sh).
if(TAVRIMO_TESTS_IN_VM)
    configure_file(${CMAKE_ROOT}/Modules/GoogleTestAddTests.cmake
                   ${CMAKE_BINARY_DIR}/GoogleTestAddTests.cmake COPYONLY)
    set(TAVRIMO_BATCH_EMULATOR ${CMAKE_BINARY_DIR}/wine-batch)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-batch.in ${TAVRIMO_BATCH_EMULATOR} @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
endif()

# Adds environment variables and locks to the tests that one gtest_discover_tests call found,
# given its TEST_LIST, and where they run in one batch, the batch they require and its time
# limit. Discovery passes on only single values: of a list it keeps the first element and loses
# the properties that follow. So these are added by a script that CTest reads after the
# discovered tests.
function(tavrimo_discovered_properties testList)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "BATCH;LIMIT" "ENVIRONMENT;RESOURCE_LOCK")
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${testList}_properties.cmake")
    set(batch "")
    if(ARG_BATCH)
        set(batch
            "  set_tests_properties(\${${testList}} PROPERTIES FIXTURES_REQUIRED [==[${ARG_BATCH}]==])\n"
            "  list(LENGTH ${testList} cases)\n"
            "  math(EXPR limit \"\${cases} * ${ARG_LIMIT}\")\n"
            "  set_tests_properties([==[${ARG_BATCH}]==] PROPERTIES TIMEOUT \${limit})\n")
    endif()
    file(WRITE "${script}"
        "if(${testList})\n"
        "  set_tests_properties(\${${testList}} PROPERTIES\n"
        "    ENVIRONMENT [==[${ARG_ENVIRONMENT}]==]\n"
        "    RESOURCE_LOCK [==[${ARG_RESOURCE_LOCK}]==])\n"
        ${batch}
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

set_property(GLOBAL PROPERTY TAVRIMO_KIT_TESTS "")
function(tavrimo_tests target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "HEAP_CHECKING;TEST_BED" "NAME;TEST_PREFIX;TIMEOUT;PREFIX"
                          "ARGUMENTS;ENVIRONMENT;RESOURCE_LOCK")
    if(ARG_ARGUMENTS AND NOT ARG_NAME)
        message(FATAL_ERROR "tavrimo_tests(${target}): ARGUMENTS go with NAME")
    endif()
    # What CTest runs the program with here: the declared environment and the test bed's.
    set(environment ${ARG_ENVIRONMENT} TAVRIMO_TIME_SCALE=${TAVRIMO_TIME_SCALE})
    if(ARG_TEST_BED)
        get_property(testBed GLOBAL PROPERTY TAVRIMO_TEST_BED_ENVIRONMENT)
        list(APPEND environment ${testBed})
    endif()
    set(locks ${ARG_RESOURCE_LOCK})
    if(ARG_PREFIX)
        get_property(prefix GLOBAL PROPERTY TAVRIMO_PREFIX_${ARG_PREFIX})
        if(NOT prefix)
            message(FATAL_ERROR "tavrimo_tests(${target}): no tavrimo_prefix(${ARG_PREFIX})")
        endif()
        list(APPEND environment ${prefix})
        # The test bed's link log is the prefix's own too.
        list(TRANSFORM environment REPLACE "^(TAVRIMO_LINK_LOG=.*)\\.log$" "\\1.${ARG_PREFIX}.log")
        list(TRANSFORM locks APPEND "@${ARG_PREFIX}")
    endif()
    set(failure)
    if(ARG_HEAP_CHECKING)
        list(APPEND environment "TAVRIMO_TEST_WINEDEBUG=${TAVRIMO_HEAP_CHECKING}")
        set(failure "${TAVRIMO_HEAP_REPORT}")
    endif()

    if(TAVRIMO_RUN_TESTS)
        math(EXPR limit "${ARG_TIMEOUT} * ${TAVRIMO_TIME_SCALE}")
        if(ARG_NAME)
            add_test(NAME ${ARG_NAME} COMMAND ${target} ${ARG_ARGUMENTS})
            set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${limit}
                ENVIRONMENT "${environment}" RESOURCE_LOCK "${locks}")
            if(failure)
                set_tests_properties(${ARG_NAME} PROPERTIES FAIL_REGULAR_EXPRESSION "${failure}")
            endif()
        else()
            string(MAKE_C_IDENTIFIER "${target}_${ARG_TEST_PREFIX}tests" list)
            set(properties TIMEOUT ${limit})
            if(failure)
                list(APPEND properties FAIL_REGULAR_EXPRESSION "${failure}")
            endif()
            math(EXPR listingLimit "${TAVRIMO_LISTING_TIMEOUT} * ${TAVRIMO_TIME_SCALE}")
            set(batch)
            if(TAVRIMO_BATCH_EMULATOR)
                set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
                                                       ${TAVRIMO_BATCH_EMULATOR})
                set(batch Batch.${ARG_TEST_PREFIX}${target})
                list(APPEND environment TAVRIMO_BATCH=${batch})
                add_test(NAME ${batch}
                         COMMAND ${TAVRIMO_BATCH_EMULATOR} --batch $<TARGET_FILE:${target}>)
                set_tests_properties(${batch} PROPERTIES
                    ENVIRONMENT "${environment};TAVRIMO_CASE_TIMEOUT=${limit}"
                    RESOURCE_LOCK "${locks}" FIXTURES_SETUP ${batch} LABELS batch)
            endif()
            # Named as GoogleTest names them, parameters by their index: the names the kit's
            # runner gives them too.
            set(testPrefix)
            if(ARG_TEST_PREFIX)
                set(testPrefix TEST_PREFIX ${ARG_TEST_PREFIX})
            endif()
            gtest_discover_tests(${target} ${testPrefix} TEST_LIST ${list}
                                 DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${listingLimit}
                                 NO_PRETTY_TYPES NO_PRETTY_VALUES PROPERTIES ${properties})
            tavrimo_discovered_properties(${list} BATCH "${batch}" LIMIT ${limit}
                ENVIRONMENT ${environment} RESOURCE_LOCK ${locks})
        endif()
    endif()

    # The kit's entry, field by field; the runner sets the time scale for the machine it is on.
    if(ARG_NAME)
        set(entry "test\t${ARG_NAME}\n")
    else()
        set(entry "suite\t${ARG_TEST_PREFIX}\nlisting\t${TAVRIMO_LISTING_TIMEOUT}\n")
    endif()
    string(APPEND entry "program\t$<TARGET_FILE_NAME:${target}>\ntimeout\t${ARG_TIMEOUT}\n")
    foreach(argument IN LISTS ARG_ARGUMENTS)
        string(APPEND entry "argument\t${argument}\n")
    endforeach()
    if(ARG_PREFIX)
        string(APPEND entry "prefix\t${ARG_PREFIX}\n")
    endif()
    foreach(variable IN LISTS ARG_ENVIRONMENT)
        string(APPEND entry "environment\t${variable}\n")
    endforeach()
    if(ARG_HEAP_CHECKING)
        # Wine's debug channels, for the kit's check under Wine; Windows ignores them.
        string(APPEND entry
               "environment\tWINEDEBUG=${TAVRIMO_HEAP_CHECKING}\nfailure\t${failure}\n")
    endif()
    foreach(lock IN LISTS ARG_RESOURCE_LOCK)
        string(APPEND entry "lock\t${lock}\n")
    endforeach()
    set_property(GLOBAL APPEND_STRING PROPERTY TAVRIMO_KIT_TESTS "${entry}end\n")
endfunction()
