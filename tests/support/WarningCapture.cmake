# The one warning capture of the tests, the benchmarks, the fuzzers and the test hosts: a small
# library of its own, without GoogleTest, so that each of them can link it.
if(NOT TARGET ZantTestWarnings)
  add_library(ZantTestWarnings STATIC ${CMAKE_CURRENT_LIST_DIR}/src/Warnings.cpp)
  target_include_directories(ZantTestWarnings PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
  target_link_libraries(ZantTestWarnings PUBLIC Zant::DevService PRIVATE ZantAddinWarnings)
  zant_warnings(ZantTestWarnings)
endif()
