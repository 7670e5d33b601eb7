# Helpers shared by the folders' CMakeLists.

# The public include path, TARNIS_PUBLIC_INCLUDE: the project's folders as they
# are (links in the build folder), except platform/, of which only the public
# headers, the files directly in it and in platform/formats/, are there. The
# framework's private headers (platform/internal/, platform/formats/internal/
# and the backends' folders) are on the include path of the framework's own
# targets only, and of the tests, benchmarks and fuzzers that look inside it
# on purpose (they add the source folder themselves); the include_layers test
# keeps the code above off them.
set(TARNIS_PUBLIC_INCLUDE ${PROJECT_BINARY_DIR}/include)
function(tarnis_public_include_tree)
  file(REMOVE_RECURSE ${TARNIS_PUBLIC_INCLUDE})
  file(MAKE_DIRECTORY ${TARNIS_PUBLIC_INCLUDE}/platform/formats)
  foreach(folder bench launcher skin talktable tests tools writers)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${TARNIS_PUBLIC_INCLUDE}/${folder} SYMBOLIC)
  endforeach()
  foreach(folder platform platform/formats)
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    foreach(header ${headers})
      get_filename_component(name ${header} NAME)
      file(CREATE_LINK ${header} ${TARNIS_PUBLIC_INCLUDE}/${folder}/${name} SYMBOLIC)
    endforeach()
  endforeach()
endfunction()
tarnis_public_include_tree()

# tarnis_add_test(<name> SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable; its tests are discovered when ctest runs.
function(tarnis_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # The fonts a program with a window remembers go to the build, not to the
  # home folder of whoever runs the tests.
  set(properties ENVIRONMENT "TARNIS_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    ENVIRONMENT_MODIFICATION "XDG_CACHE_HOME=set:${CMAKE_CURRENT_BINARY_DIR}/cache")
  # An empty label list would leave a hole in the property pairs.
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()

# tarnis_add_fuzzer(<name> SOURCE <file> LIBS ...)
# With TARNIS_FUZZ a libFuzzer binary fuzz_<name>; otherwise replay_<name>, a
# plain program that runs every file of fuzz/corpus/<name> through the target,
# registered as a test.
function(tarnis_add_fuzzer name)
  cmake_parse_arguments(F "" "SOURCE" "LIBS" ${ARGN})
  if(TARNIS_FUZZ)
    add_executable(fuzz_${name} ${F_SOURCE})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  else()
    add_executable(replay_${name} ${F_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(replay_${name} PRIVATE ${F_LIBS})
    target_include_directories(replay_${name} PRIVATE ${PROJECT_SOURCE_DIR})
    if(TARNIS_TESTS)
      add_test(NAME replay_${name}
               COMMAND replay_${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
      set_tests_properties(replay_${name} PROPERTIES LABELS "corpus")
    endif()
  endif()
endfunction()

# tarnis_library(<name> GLOBS <patterns...> [EXCLUDE <regexes...>] DEPS <libs...>)
# A static library of the folder's sources, exporting the public include path.
function(tarnis_library name)
  cmake_parse_arguments(L "" "" "GLOBS;DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${L_GLOBS})
  foreach(pattern ${L_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${TARNIS_PUBLIC_INCLUDE})
  target_link_libraries(${name} PUBLIC ${L_DEPS})
endfunction()
