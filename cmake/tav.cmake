# Helpers shared by all folders.
#
# tav_library(<name> DIRS <dir>... [EXCLUDE <regex>] LIBS <lib>...)
#   A static library made of every *.cpp in the listed folders (not recursive),
#   except files named main.cpp. New files are picked up on the next build.
function(tav_library name)
    cmake_parse_arguments(A "" "EXCLUDE" "DIRS;LIBS" ${ARGN})
    set(sources)
    foreach(dir ${A_DIRS})
        file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
        list(APPEND sources ${found})
    endforeach()
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    if(A_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${A_EXCLUDE}")
    endif()
    if(NOT sources)
        # A folder that holds no code yet still gives a library, so its users link.
        set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
        file(WRITE ${empty} "// no sources yet\n")
        set(sources ${empty})
    endif()
    add_library(${name} STATIC ${sources})
    # Eight sources compiled as one: the Qt headers are parsed and their inline code is
    # generated once per eight files, not once per file (a cold build of the libraries takes
    # about a third of the time). File-local names must therefore differ within a library.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_LIBS})
endfunction()

# tav_tests(LIBS <lib>... [LABEL <label>])
#   One Qt Test executable per tst_*.cpp in the current folder, registered with CTest. Each links
#   the test-support library tests/support (tav_testhelp).
function(tav_tests)
    cmake_parse_arguments(A "" "LABEL" "LIBS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    set(pchDonor)
    foreach(src ${tests})
        get_filename_component(tname ${src} NAME_WE)
        add_executable(${tname} ${src})
        target_link_libraries(${tname} PRIVATE tav_testhelp ${A_LIBS} Qt6::Test)
        # A test's own code is mostly parsing; at -O1 it compiles markedly faster than at -O2
        # and runs as fast (the libraries it tests keep the project's optimisation).
        target_compile_options(${tname} PRIVATE -O1)
        # Qt Test's header (with the widget and GUI parts it pulls in) is half of a test's
        # parsing: the folder's first test precompiles it alone and the others reuse it (27 tests
        # of a folder 92 s instead of 113 s on two cores; a header of all of Qt's widget and GUI
        # headers was slower than none, its loading costs more than the parsing it saves).
        # The moc file of a test (empty when the test includes its own .moc) does without.
        set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${tname}_autogen/mocs_compilation.cpp
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        if(pchDonor)
            target_precompile_headers(${tname} REUSE_FROM ${pchDonor})
        else()
            target_precompile_headers(${tname} PRIVATE <QTest>)
            set(pchDonor ${tname})
        endif()
        target_compile_definitions(${tname} PRIVATE
            TAV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TAV_BINARY_DIR="${PROJECT_BINARY_DIR}")
        add_test(NAME ${tname} COMMAND ${tname})
        set_tests_properties(${tname} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TAV_BIN=${PROJECT_BINARY_DIR}/bin"
            TIMEOUT 300)
        if(A_LABEL)
            set_tests_properties(${tname} PROPERTIES LABELS ${A_LABEL})
        endif()
        list(FIND TAV_LONG_TESTS ${tname} long)
        if(long GREATER -1)
            math(EXPR long "${long} + 1")
            list(GET TAV_LONG_TESTS ${long} seconds)
            set_tests_properties(${tname} PROPERTIES COST ${seconds})
        endif()
    endforeach()
endfunction()

# tav_targets_below(<out> <dir>)
#   Every target defined in the folder and its subfolders.
function(tav_targets_below out dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        tav_targets_below(below ${sub})
        list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# tav_demo_targets(EXCLUDE <folder>...)
#   The target demo_targets: every program, library and stand-in of the top-level folders except
#   the excluded ones (the tests and benchmarks). ./tav demo builds only this.
function(tav_demo_targets)
    cmake_parse_arguments(A "" "" "EXCLUDE" ${ARGN})
    set(excluded)
    foreach(dir ${A_EXCLUDE})
        list(APPEND excluded ${PROJECT_SOURCE_DIR}/${dir})
    endforeach()
    get_property(subdirs DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
    set(targets)
    foreach(sub ${subdirs})
        if(NOT sub IN_LIST excluded)
            tav_targets_below(below ${sub})
            list(APPEND targets ${below})
        endif()
    endforeach()
    add_custom_target(demo_targets)
    add_dependencies(demo_targets ${targets})
endfunction()

# tav_build_time_files(<tool> TARGET <target> LIBS <lib>... COMMENT <text>)
#   A tool built from main.cpp in the current folder that writes files into bin/ at build time
#   (a program's default pictures, sounds or logo, drawn by the program's own code). The tool
#   itself stays out of bin/; <target> is part of the default build.
function(tav_build_time_files tool)
    cmake_parse_arguments(A "" "TARGET;COMMENT" "LIBS" ${ARGN})
    add_executable(${tool} main.cpp)
    target_link_libraries(${tool} PRIVATE ${A_LIBS})
    set_target_properties(${tool} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${tool}.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${tool} ${CMAKE_BINARY_DIR}/bin
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${tool}
        COMMENT "${A_COMMENT}")
    add_custom_target(${A_TARGET} ALL DEPENDS ${stamp})
endfunction()
