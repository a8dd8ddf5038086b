# Build rules shared by every library, test, benchmark and program.

# Debug sections are compressed: uncompressed, the release and sanitizer build folders together
# outgrow the disk of some build machines (the sanitizer's objects are the largest). Debuggers,
# the sanitizers' symbolizer and valgrind read them as before.
add_compile_options(-gz)
add_link_options(-gz)

add_library(gruv_options INTERFACE)
target_compile_options(gruv_options INTERFACE
  -Wall -Wextra -Wconversion -Wshadow -Werror
  # clang folds sign conversions into -Wconversion, g++ does not for C++: keep them alike
  $<$<CXX_COMPILER_ID:Clang>:-Wno-gnu-statement-expression -Wno-sign-conversion>)

# Each library sits on a row; it may link only libraries of earlier rows. tesku-porte and
# tesku-revue share row 4, so neither may link the other.
set(GRUV_RANGS
  socle=0 plateforme=1 tesku-objets=2 orvel-vt=2
  tesku-carnet=3 tesku-double=3 tesku-travaux=3 orvel-pty=3 orvel-rendu=3
  tesku-porte=4 tesku-revue=4 tesku-service=5 orvel-tesku=6 orvel-app=7)

function(gruv_rang nom sortie)
  foreach(paire IN LISTS GRUV_RANGS)
    string(REPLACE "=" ";" morceaux "${paire}")
    list(GET morceaux 0 n)
    list(GET morceaux 1 r)
    if(n STREQUAL nom)
      set(${sortie} ${r} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "library ${nom} has no row in GRUV_RANGS")
endfunction()

# gruv_bibliotheque(nom SOURCES ... DEPENDS ... PRIVE ...)
# DEPENDS are other Gruvelin libraries or outside targets; the rows of the Gruvelin ones are
# checked once every library is declared (gruv_verifier_rangs).
function(gruv_bibliotheque nom)
  cmake_parse_arguments(A "" "" "SOURCES;DEPENDS;PRIVE" ${ARGN})
  gruv_rang(${nom} mon_rang)
  add_library(${nom} STATIC ${A_SOURCES})
  set_target_properties(${nom} PROPERTIES GRUV_RANG ${mon_rang})
  set_property(GLOBAL APPEND PROPERTY GRUV_BIBLIOTHEQUES ${nom})
  target_include_directories(${nom} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${nom} PUBLIC ${A_DEPENDS} PRIVATE ${A_PRIVE} gruv_options)
endfunction()

# The Gruvelin libraries that one link item reaches, appended to the list named by `sortie`.
# Every target named anywhere in the item counts, so a link hidden in a generator expression
# ($<$<BOOL:1>:x>, $<LINK_ONLY:x>, $<TARGET_FILE:x>) is seen as one to x; an ALIAS counts as
# the target it names; any other target (an INTERFACE wrapper, an outside or imported
# library) counts as everything its own interface links, followed through wrappers of
# wrappers. A Gruvelin library is not followed: its own links are checked on its own row.
# Left out: a name that only a generator expression puts together from pieces.
function(gruv_liens_atteints lien bibliotheques nom_vus nom_sortie)
  set(atteints ${${nom_sortie}})
  string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" noms "${lien}")
  foreach(cible IN LISTS noms)
    if(NOT TARGET ${cible})
      continue()
    endif()
    get_target_property(alias ${cible} ALIASED_TARGET)
    if(alias)
      set(cible ${alias})
    endif()
    if(cible IN_LIST bibliotheques)
      list(APPEND atteints ${cible})
    elseif(NOT cible IN_LIST ${nom_vus})
      list(APPEND ${nom_vus} ${cible})
      get_target_property(suite ${cible} INTERFACE_LINK_LIBRARIES)
      if(suite)
        foreach(suivant IN LISTS suite)
          gruv_liens_atteints("${suivant}" "${bibliotheques}" ${nom_vus} atteints)
        endforeach()
      endif()
    endif()
  endforeach()
  set(${nom_vus} ${${nom_vus}} PARENT_SCOPE)
  set(${nom_sortie} ${atteints} PARENT_SCOPE)
endfunction()

# Every link of every library, however it was declared (directly, later, through a generator
# expression, an ALIAS or a wrapper target) and in whatever order the libraries were added,
# must go to an earlier row. Run at the end of the top-level directory, when all links are
# known.
function(gruv_verifier_rangs)
  get_property(bibliotheques GLOBAL PROPERTY GRUV_BIBLIOTHEQUES)
  foreach(nom IN LISTS bibliotheques)
    get_target_property(mon_rang ${nom} GRUV_RANG)
    get_target_property(liens ${nom} LINK_LIBRARIES)
    get_target_property(liens_interface ${nom} INTERFACE_LINK_LIBRARIES)
    set(vus "")
    set(atteints "")
    foreach(lien IN LISTS liens liens_interface)
      gruv_liens_atteints("${lien}" "${bibliotheques}" vus atteints)
    endforeach()
    list(REMOVE_DUPLICATES atteints)
    foreach(dep IN LISTS atteints)
      get_target_property(rang_dep ${dep} GRUV_RANG)
      if(NOT rang_dep LESS mon_rang)
        message(FATAL_ERROR "${nom} (row ${mon_rang}) may not link ${dep} (row ${rang_dep})")
      endif()
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL gruv_verifier_rangs)
define_property(TARGET PROPERTY GRUV_RANG BRIEF_DOCS "row of a library" FULL_DOCS "row of a library")

# gruv_tests(nom SOURCES ... DEPENDS ... [LABELS ...] [SERIE])
# One GoogleTest program per library; its tests run with a temporary HOME. SERIE runs each of
# them with no other test beside it, for tests of job control on a loaded machine.
function(gruv_tests nom)
  if(NOT GRUV_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "SERIE" "" "SOURCES;DEPENDS;LABELS" ${ARGN})
  add_executable(${nom} ${A_SOURCES})
  target_link_libraries(${nom} PRIVATE ${A_DEPENDS} GTest::gtest GTest::gmock gruv_test_main gruv_options)
  set_target_properties(${nom} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT A_LABELS)
    set(A_LABELS bibliotheque)
  endif()
  set(serie FALSE)
  if(A_SERIE)
    set(serie TRUE)
  endif()
  gtest_discover_tests(${nom} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${A_LABELS}" RUN_SERIAL ${serie})
endfunction()

# gruv_bench(nom SOURCES ... DEPENDS ...)
function(gruv_bench nom)
  cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${nom} ${A_SOURCES})
  target_link_libraries(${nom} PRIVATE ${A_DEPENDS} benchmark::benchmark gruv_options)
  set_target_properties(${nom} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# gruv_fuzz(nom SOURCES ... DEPENDS ...)
function(gruv_fuzz nom)
  cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${nom} ${A_SOURCES})
  target_link_libraries(${nom} PRIVATE ${A_DEPENDS} gruv_options)
  target_link_options(${nom} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${nom} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# gruv_donnees(cible symbole fichier): compiles a data file into `cible` as
# `extern const std::string_view symbole` (in the namespace given by the symbol's qualification).
function(gruv_donnees cible symbole fichier)
  set(chemin ${CMAKE_CURRENT_SOURCE_DIR}/${fichier})
  string(REGEX REPLACE "[^A-Za-z0-9_]" "_" nom ${symbole})
  set(sortie ${CMAKE_CURRENT_BINARY_DIR}/donnees_${nom}.cpp)
  add_custom_command(
    OUTPUT ${sortie}
    COMMAND ${CMAKE_COMMAND} -DENTREE=${chemin} -DSORTIE=${sortie} -DSYMBOLE=${symbole}
            -P ${GRUV_CMAKE_DIR}/incorporer.cmake
    DEPENDS ${chemin} ${GRUV_CMAKE_DIR}/incorporer.cmake
    COMMENT "Embedding ${fichier}")
  target_sources(${cible} PRIVATE ${sortie})
endfunction()
set(GRUV_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")
