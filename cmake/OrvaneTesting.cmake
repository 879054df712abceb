include(GoogleTest)
find_package(GTest REQUIRED)

# orvane_test(NAME n LABEL l SOURCES ... LIBS ... [ENV k=v ...] [TIMEOUT s]
#             [RESOURCE_LOCK r])
# A GoogleTest binary whose cases become CTest tests carrying the label l
# (unit, protocol, e2e or ui). Cases of binaries naming one RESOURCE_LOCK never
# run at the same time (a resource of the machine they share).
function(orvane_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Optional properties only when given: an empty ENVIRONMENT would take the
  # next property's name as its value.
  set(optional)
  if(T_ENV)
    string(REPLACE ";" "\\;" env "${T_ENV}")
    list(APPEND optional ENVIRONMENT "${env}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND optional RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  # A run with no timings of an earlier one (a fresh tree) starts the tests
  # that take longest first, so that the quick ones fill the end: whole runs
  # of phones (e2e, device) take seconds to a minute, the windows' tests
  # seconds, the unit and protocol tests well under one.
  if(T_LABEL MATCHES "^(e2e|device)$")
    list(APPEND optional COST 20)
  elseif(T_LABEL STREQUAL "ui")
    list(APPEND optional COST 5)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main orvane_warnings)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ${optional})
  set_property(GLOBAL APPEND PROPERTY ORVANE_TESTS_${T_LABEL} ${T_NAME})
endfunction()

# orvane_label_target(LABEL [DEPENDS target...]): the target orvane_tests_LABEL
# builds every test binary of that label (and DEPENDS), so that a pass that
# runs one label builds nothing else.
function(orvane_label_target label)
  cmake_parse_arguments(L "" "" "DEPENDS" ${ARGN})
  get_property(binaries GLOBAL PROPERTY ORVANE_TESTS_${label})
  add_custom_target(orvane_tests_${label})
  if(binaries OR L_DEPENDS)
    add_dependencies(orvane_tests_${label} ${binaries} ${L_DEPENDS})
  endif()
endfunction()

# orvane_fuzzer(NAME n SOURCES ... LIBS ...): a libFuzzer target; .ci/run runs it for a bounded time.
function(orvane_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_include_directories(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY ORVANE_FUZZERS ${F_NAME})
endfunction()
