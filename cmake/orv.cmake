# Build helpers shared by every deliverable and test folder.
include_guard(GLOBAL)

# Whether a component's folders take part in this configure. Developers working on one part can configure a tree
# with -DORV_COMPONENTS="platform;kesta" and stay clear of half-written neighbours.
function(orv_component_enabled component out)
    if("all" IN_LIST ORV_COMPONENTS OR "${component}" IN_LIST ORV_COMPONENTS)
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# orv_add_library(<name> SOURCES ... INCLUDE <dir> EXPORTS <patterns> LINK <libs>
#                 [CXX_EXPORTS <demangled patterns>] [SHARED_LINK <libs>])
# Builds <name>_obj, an object library that unit tests link to reach internals, and the shared library lib<name>.so
# whose version script exports only the flat interface. Template instantiations and inline functions stay local.
# CXX_EXPORTS adds an extern "C++" block of demangled glob patterns (a class library's own names); mangled patterns
# (vtables, typeinfo) go in EXPORTS. SHARED_LINK goes to the
# shared library alone, so unit tests can link the object library with a stand-in for those libraries.
function(orv_add_library name)
    cmake_parse_arguments(A "" "" "SOURCES;INCLUDE;EXPORTS;LINK;PRIVATE_INCLUDE;CXX_EXPORTS;SHARED_LINK" ${ARGN})
    string(TOUPPER "${name}" upper)

    add_library(${name}_obj OBJECT ${A_SOURCES})
    set_target_properties(${name}_obj PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_compile_definitions(${name}_obj PRIVATE ${upper}_BUILDING)
    target_include_directories(${name}_obj PUBLIC ${A_INCLUDE} PRIVATE ${A_PRIVATE_INCLUDE})
    target_link_libraries(${name}_obj PUBLIC ${A_LINK})

    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}.map")
    set(globals "")
    foreach(pattern IN LISTS A_EXPORTS)
        string(APPEND globals "        ${pattern};\n")
    endforeach()
    if(A_CXX_EXPORTS)
        string(APPEND globals "        extern \"C++\" {\n")
        foreach(pattern IN LISTS A_CXX_EXPORTS)
            string(APPEND globals "            ${pattern};\n")
        endforeach()
        string(APPEND globals "        };\n")
    endif()
    file(WRITE "${script}.in" "{\n    global:\n${globals}    local:\n        *;\n};\n")
    configure_file("${script}.in" "${script}" COPYONLY)

    add_library(${name} SHARED $<TARGET_OBJECTS:${name}_obj>)
    target_include_directories(${name} PUBLIC ${A_INCLUDE})
    target_link_libraries(${name} PRIVATE ${A_LINK} ${A_SHARED_LINK})
    target_link_options(${name} PRIVATE "LINKER:--version-script=${script}")
    if(NOT ORV_ASAN AND NOT ORV_TSAN AND NOT ORV_FUZZ)
        target_link_options(${name} PRIVATE "LINKER:--no-undefined")
    endif()
    set_target_properties(${name} PROPERTIES LINK_DEPENDS "${script}")
endfunction()

# Records a test's target under each of its labels, so a sanitizer tree builds only what it runs.
function(_orv_register_label_targets labels)
    foreach(label IN LISTS labels)
        if(NOT label IN_LIST ORV_TEST_LABELS)
            message(FATAL_ERROR "unknown test label '${label}' (known: ${ORV_TEST_LABELS})")
        endif()
        set_property(GLOBAL APPEND PROPERTY ORV_LABEL_TARGETS_${label} ${ARGN})
    endforeach()
endfunction()

# Tests that start an SDK bind its fixed LAN ports. Where this machine can make network namespaces, every test runs
# in one of its own (tests/support/private-netns.sh) and such tests run side by side; elsewhere they take turns
# through the lock ORV_LAN_LOCK names (set it on those tests as RESOURCE_LOCK "${ORV_LAN_LOCK}").
if(NOT DEFINED ORV_TEST_PRIVATE_NETNS)
    execute_process(COMMAND unshare -n sh -c "ip link set lo up" RESULT_VARIABLE netns_rc OUTPUT_QUIET ERROR_QUIET)
    if(netns_rc EQUAL 0)
        set(netns_ok ON)
    else()
        set(netns_ok OFF)
    endif()
    set(ORV_TEST_PRIVATE_NETNS ${netns_ok} CACHE BOOL "Run each test in a network namespace of its own")
endif()
if(ORV_TEST_PRIVATE_NETNS)
    set(ORV_TEST_LAUNCHER ${CMAKE_SOURCE_DIR}/tests/support/private-netns.sh)
    set(ORV_LAN_LOCK "")
else()
    set(ORV_TEST_LAUNCHER "")
    set(ORV_LAN_LOCK orv_lan_fixed_ports)
endif()

function(_orv_set_test_properties name labels timeout env)
    if(NOT labels)
        message(FATAL_ERROR "test ${name} has no label")
    endif()
    if(NOT timeout)
        set(timeout 120)
    endif()
    set_tests_properties(${name} PROPERTIES
        LABELS "${labels}"
        TIMEOUT ${timeout}
        SKIP_RETURN_CODE 77
        ENVIRONMENT "ORV_SOURCE_DIR=${CMAKE_SOURCE_DIR};ORV_BUILD_DIR=${CMAKE_BINARY_DIR};QUIL_TEST_LOOPBACK_ONLY=1;${env}")
    if("gl" IN_LIST labels AND "e2e" IN_LIST labels)
        # The windowed runs over the real stack render in software and stream from several fake devices each: two
        # at once on a small machine miss their waits, so they take turns.
        set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK orv_gl_e2e)
    endif()
endfunction()

# orv_add_gtest(<name> SOURCES ... LINK ... LABELS ... [TIMEOUT s] [ENV VAR=value ...] [ARGS ...])
function(orv_add_gtest name)
    cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LINK;LABELS;ENV;ARGS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LINK} GTest::gmock GTest::gtest_main Threads::Threads)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    add_test(NAME ${name} COMMAND ${ORV_TEST_LAUNCHER} $<TARGET_FILE:${name}> ${A_ARGS}
             WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
    _orv_set_test_properties(${name} "${A_LABELS}" "${A_TIMEOUT}" "${A_ENV}")
    _orv_register_label_targets("${A_LABELS}" ${name})
endfunction()

# orv_add_cmd_test(<name> COMMAND ... LABELS ... [DEPENDS targets] [TIMEOUT s] [ENV ...])
function(orv_add_cmd_test name)
    cmake_parse_arguments(A "" "TIMEOUT" "COMMAND;LABELS;DEPENDS;ENV" ${ARGN})
    # add_test maps a target named first to its file only when nothing comes before it, so behind the launcher
    # the mapping is done here.
    list(GET A_COMMAND 0 first)
    if(ORV_TEST_LAUNCHER AND TARGET ${first})
        list(REMOVE_AT A_COMMAND 0)
        list(PREPEND A_COMMAND $<TARGET_FILE:${first}>)
    endif()
    add_test(NAME ${name} COMMAND ${ORV_TEST_LAUNCHER} ${A_COMMAND} WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
    _orv_set_test_properties(${name} "${A_LABELS}" "${A_TIMEOUT}" "${A_ENV}")
    if(A_DEPENDS)
        _orv_register_label_targets("${A_LABELS}" ${A_DEPENDS})
    endif()
endfunction()

# One target per label: tests-unit, tests-tsan, ...; built by the sanitizer passes in place of "all".
function(orv_finalize_label_targets)
    foreach(label IN LISTS ORV_TEST_LABELS)
        get_property(targets GLOBAL PROPERTY ORV_LABEL_TARGETS_${label})
        add_custom_target(tests-${label})
        if(targets)
            list(REMOVE_DUPLICATES targets)
            add_dependencies(tests-${label} ${targets})
        endif()
    endforeach()
endfunction()

# orv_add_fuzz(<name> SOURCES ... LINK ... [MAX_LEN bytes] [FLAGS libFuzzer flags...])
# A libFuzzer target (only in the fuzzing tree, -DORV_FUZZ=ON): build-fuzz/fuzz/<name>, seeded from
# tests/fuzz/corpus/<name>/. Each target is listed in build-fuzz/fuzz/targets.txt ("name max_len [flags...]"), which
# scripts/test.sh and scripts/fuzz.sh run; "ninja fuzz" builds them all. FLAGS go to every run of the target.
function(orv_add_fuzz name)
    cmake_parse_arguments(A "" "MAX_LEN" "SOURCES;LINK;FLAGS" ${ARGN})
    if(NOT ORV_FUZZ)
        return()
    endif()
    if(NOT A_MAX_LEN)
        set(A_MAX_LEN 4096)
    endif()
    add_executable(fuzz_${name} ${A_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${A_LINK})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${name} PROPERTIES OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY
                                                  "${CMAKE_BINARY_DIR}/fuzz")
    if(NOT TARGET fuzz)
        add_custom_target(fuzz)
    endif()
    add_dependencies(fuzz fuzz_${name})
    list(JOIN A_FLAGS " " flags)
    file(APPEND "${CMAKE_BINARY_DIR}/fuzz/targets.txt" "${name} ${A_MAX_LEN} ${flags}\n")
endfunction()
