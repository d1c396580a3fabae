# lf_subsystem(<target> DEPS <libs...> [TEST_DEPS <libs...>] [LABELS <labels...>])
#
# One static library from every .cpp under the current folder (tests/ and
# tools/ excluded, and main.cpp), and one GoogleTest executable from
# tests/*_test.cpp. Tests in tests/*_ipc_test.cpp touch machine-wide
# resources (System V semaphores, FIFOs under /tmp): they build into a second
# executable whose tests run one at a time. Tests in tests/*_gui_test.cpp open
# GTK windows: they build into <target>_gui_tests, labelled gui, and run (and
# are listed) under their own Xvfb; xvfb-run -a picks its display by lock
# files, so they run one at a time too. Leaks inside the system GUI libraries
# are suppressed for them (testing/lsan_gui.supp), and so is the one type
# check that those libraries, built without RTTI, trip (testing/ubsan_gui.supp).
function(lf_subsystem target)
  cmake_parse_arguments(A "" "" "DEPS;TEST_DEPS;LABELS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/(tests|tools)/|/main\\.cpp$")
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${A_DEPS} Threads::Threads)

  if(NOT LF_BUILD_TESTS)
    return()
  endif()
  file(GLOB_RECURSE all_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(ipc_tests ${all_tests})
  list(FILTER ipc_tests INCLUDE REGEX "_ipc_test\\.cpp$")
  set(gui_tests ${all_tests})
  list(FILTER gui_tests INCLUDE REGEX "_gui_test\\.cpp$")
  set(plain_tests ${all_tests})
  list(FILTER plain_tests EXCLUDE REGEX "_(ipc|gui)_test\\.cpp$")
  foreach(kind plain ipc gui)
    if(NOT ${kind}_tests)
      continue()
    endif()
    if(kind STREQUAL "plain")
      set(exe ${target}_tests)
    else()
      set(exe ${target}_${kind}_tests)
    endif()
    add_executable(${exe} ${${kind}_tests})
    target_link_libraries(${exe} PRIVATE ${target} lf_testsupport ${A_TEST_DEPS} GTest::gmock_main)
    target_compile_definitions(${exe} PRIVATE LF_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                              LF_BINARY_DIR="${PROJECT_BINARY_DIR}")
    if(kind STREQUAL "plain")
      gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS "${A_LABELS}"
                           ${LF_TSAN_TEST_PROPERTIES})
    elseif(kind STREQUAL "ipc")
      gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 RESOURCE_LOCK machine_ipc
                           LABELS "${A_LABELS}" ${LF_TSAN_TEST_PROPERTIES})
    else()
      set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR
        "${LF_XVFB_RUN};-a;-s;-screen 0 1280x1024x24 -nolisten tcp")
      gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 180 RESOURCE_LOCK xvfb
                           LABELS "gui;${A_LABELS}"
                           ENVIRONMENT
                             "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/testing/lsan_gui.supp:print_suppressions=0"
                             "UBSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/testing/ubsan_gui.supp:print_stacktrace=1:halt_on_error=1")
    endif()
  endforeach()
endfunction()
