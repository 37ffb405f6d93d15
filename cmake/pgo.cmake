# Profile-guided optimisation of a clang release build. At build time an instrumented engine is
# built in ${CMAKE_BINARY_DIR}/pgo/build, plays the training run of cmake/pgo_training.py (the
# benchmark with each evaluation build, then a search with several processes), and the engine
# core is compiled with the profile that run leaves. A profile moves only the speed: what the
# engine computes, and so the bench count, stays that of any other build.
#
# VELK_PGO is ON by default for a native clang Release build without sanitizers when
# llvm-profdata and Python 3 are found. The profile is made again whenever a source changes,
# which makes every rebuild a double one; -DVELK_PGO=OFF builds without it.
#
# VELK_PGO_PHASE=generate is the instrumented build itself (set by the outer build only).

set(VELK_PGO_PHASE "" CACHE STRING "Internal: 'generate' in the instrumented build of a profile-guided one")
mark_as_advanced(VELK_PGO_PHASE)

# Compiles `targets` with the profile of the training run, made first.
function(velk_use_profile)
  if(NOT VELK_PGO)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/pgo)
  set(profile ${dir}/velk.profdata)
  cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp
       ${CMAKE_SOURCE_DIR}/src/*.hpp)
  add_custom_command(
    OUTPUT ${profile}
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${dir}/build
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
            -DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS} -DVELK_PGO_PHASE=generate -DVELK_TESTS=OFF
            -DVELK_BENCHMARKS=OFF -DVELK_SYZYGY=${VELK_SYZYGY}
    # A build of its own: the outer make's job server does not reach it.
    COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS --unset=MAKELEVEL
            ${CMAKE_COMMAND} --build ${dir}/build --target velk --parallel ${jobs}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/pgo_training.py
            --engine ${dir}/build/velk --openings ${CMAKE_SOURCE_DIR}/bench/openings.epd
            --work ${dir}/training --profdata ${VELK_LLVM_PROFDATA} --output ${profile}
    DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/CMakeLists.txt ${CMAKE_SOURCE_DIR}/cmake/pgo.cmake
            ${CMAKE_SOURCE_DIR}/cmake/pgo_training.py ${CMAKE_SOURCE_DIR}/bench/openings.epd
    COMMENT "Profile-guided build: the instrumented engine's training run"
    VERBATIM)
  add_custom_target(velk_profile DEPENDS ${profile})
  foreach(target ${ARGN})
    add_dependencies(${target} velk_profile)
    target_compile_options(${target} PRIVATE -fprofile-instr-use=${profile})
    # A new profile recompiles every source of the target.
    get_target_property(sources ${target} SOURCES)
    set_property(SOURCE ${sources} APPEND PROPERTY OBJECT_DEPENDS ${profile})
  endforeach()
endfunction()

if(VELK_PGO_PHASE STREQUAL "generate")
  add_compile_options(-fprofile-instr-generate)
  add_link_options(-fprofile-instr-generate)
  add_compile_definitions(VELK_PROFILE_RUN)
  set(VELK_PGO OFF)
  return()
endif()

set(VELK_PGO_POSSIBLE OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_BUILD_TYPE STREQUAL "Release" AND
   NOT CMAKE_CROSSCOMPILING AND NOT VELK_SANITIZE)
  string(REGEX MATCH "^[0-9]+" VELK_CLANG_MAJOR "${CMAKE_CXX_COMPILER_VERSION}")
  find_program(VELK_LLVM_PROFDATA NAMES llvm-profdata-${VELK_CLANG_MAJOR} llvm-profdata)
  find_package(Python3 COMPONENTS Interpreter)
  if(VELK_LLVM_PROFDATA AND Python3_Interpreter_FOUND)
    set(VELK_PGO_POSSIBLE ON)
  endif()
endif()
option(VELK_PGO "Profile-guided optimisation (clang Release builds)" ${VELK_PGO_POSSIBLE})
if(VELK_PGO AND NOT VELK_PGO_POSSIBLE)
  message(FATAL_ERROR "VELK_PGO needs a native clang Release build without sanitizers, "
                      "llvm-profdata and Python 3 (apt-get install clang lld llvm python3)")
endif()
