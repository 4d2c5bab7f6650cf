# Module helpers: every library, processing element and test suite of lumo is declared through these,
# so that include paths, warnings and output folders stay the same everywhere.
#
# Includes are written from the repository root ("platform/runtime/Tuple.h"), so a module's public
# headers are reachable by path and its private types stay in its .cc files.

# lumo_library(NAME name [SHARED|STATIC] SOURCES ... [DEPENDS ...])
# A shared library is installed into lib/.
function(lumo_library)
  cmake_parse_arguments(ARG "SHARED;STATIC" "NAME" "SOURCES;DEPENDS" ${ARGN})
  set(kind SHARED)
  if(ARG_STATIC)
    set(kind STATIC)
  endif()
  add_library(${ARG_NAME} ${kind} ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPENDS})
  if(kind STREQUAL SHARED)
    install(TARGETS ${ARG_NAME} LIBRARY DESTINATION lib)
  endif()
endfunction()

# lumo_processing_element(NAME deliverable [TEST] SOURCES ... [DEPENDS ...])
# A processing element is a shared library "liblumo-pe-<deliverable>.so" that registers its operator
# kinds when the host loads it from lib/ (Application.h). Installed, unless only tests load it.
function(lumo_processing_element)
  cmake_parse_arguments(ARG "TEST" "NAME" "SOURCES;DEPENDS" ${ARGN})
  set(target lumo-pe-${ARG_NAME})
  add_library(${target} SHARED ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC flq-runtime ${ARG_DEPENDS})
  if(NOT ARG_TEST)
    install(TARGETS ${target} LIBRARY DESTINATION lib)
  endif()
endfunction()

# lumo_test(NAME name SOURCES ... [DEPENDS ...] [LABELS ...])
# One GoogleTest executable registered with CTest; tests run from their own build folder.
function(lumo_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPENDS;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(labels quick)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  gtest_discover_tests(${ARG_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${labels}" ENVIRONMENT "LUMO_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# lumo_pe_part(PE deliverable NAME name SOURCES ... [DEPENDS ...])
# One subsystem's operators inside a processing element that several folders build together: an
# object library, so its kinds register when the element loads. Tests link the part directly.
function(lumo_pe_part)
  cmake_parse_arguments(ARG "" "PE;NAME" "SOURCES;DEPENDS" ${ARGN})
  add_library(${ARG_NAME} OBJECT ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${ARG_NAME} PUBLIC flq-runtime ${ARG_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY LUMO_PE_PARTS_${ARG_PE} ${ARG_NAME})
endfunction()

# lumo_assemble_processing_element(NAME deliverable)
# The processing element of every part declared for it so far; none when no part has landed.
function(lumo_assemble_processing_element)
  cmake_parse_arguments(ARG "" "NAME" "" ${ARGN})
  get_property(parts GLOBAL PROPERTY LUMO_PE_PARTS_${ARG_NAME})
  if(parts)
    lumo_processing_element(NAME ${ARG_NAME} DEPENDS ${parts})
  endif()
endfunction()
