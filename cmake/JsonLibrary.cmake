# nlohmann-json, the JSON library of the console's --json and of the tests that read it.
# It is headers alone; a cross build that looks for packages only in its own root uses the
# host's copy, reached through a folder that holds nothing else.
find_package(nlohmann_json 3.2 QUIET)
if(NOT nlohmann_json_FOUND)
  find_path(VT_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VT_NLOHMANN_DIR)
    message(FATAL_ERROR "nlohmann-json is needed (apt-get install nlohmann-json3-dev)")
  endif()
  set(json_include ${CMAKE_BINARY_DIR}/json_include)
  file(MAKE_DIRECTORY ${json_include})
  if(NOT EXISTS ${json_include}/nlohmann)
    file(CREATE_LINK ${VT_NLOHMANN_DIR}/nlohmann ${json_include}/nlohmann SYMBOLIC)
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${json_include})
endif()
