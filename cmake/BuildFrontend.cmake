# Builds the page (npm ci when needed, then the Vite build into frontend/dist)
# and writes what embeds dist/ in the executable:
#   FORMAT=gresource  a GResource C source (OUTPUT)
#   FORMAT=windows    a resource script (OUTPUT) with each file as numbered
#                     RCDATA, and the C++ index of those numbers (INDEX)
# Called as: cmake -DFRONTEND=<dir> -DFORMAT=<format> -DOUTPUT=<file> [-DINDEX=<file>] -DWORK=<dir> -P BuildFrontend.cmake

find_program(NPM npm REQUIRED)

set(stamp "${FRONTEND}/node_modules/.package-lock.json")
if(NOT EXISTS "${stamp}" OR "${FRONTEND}/package-lock.json" IS_NEWER_THAN "${stamp}")
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY "${FRONTEND}" COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND ${NPM} run build WORKING_DIRECTORY "${FRONTEND}" COMMAND_ERROR_IS_FATAL ANY)

file(GLOB_RECURSE files RELATIVE "${FRONTEND}/dist" "${FRONTEND}/dist/*")
list(SORT files)

if(FORMAT STREQUAL "windows")
  set(script "// The page's files, written by cmake/BuildFrontend.cmake.\n")
  set(index "// Written by cmake/BuildFrontend.cmake.\n#include \"app/page/embedded_index.h\"\n\nnamespace page {\n\nconst EmbeddedEntry kEmbeddedFiles[] = {\n")
  set(id 100)
  foreach(file IN LISTS files)
    string(APPEND script "${id} RCDATA \"${FRONTEND}/dist/${file}\"\n")
    string(APPEND index "    {\"/${file}\", ${id}},\n")
    math(EXPR id "${id} + 1")
  endforeach()
  list(LENGTH files count)
  string(APPEND index "};\nconst std::size_t kEmbeddedFileCount = ${count};\n\n}  // namespace page\n")
  file(WRITE "${OUTPUT}" "${script}")
  file(WRITE "${INDEX}" "${index}")
  return()
endif()

find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/zentacut/page\">\n")
foreach(file IN LISTS files)
  string(APPEND xml "    <file>${file}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE "${WORK}/page.gresource.xml" "${xml}")

execute_process(
  COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${FRONTEND}/dist --generate-source --c-name zentacut_page
          --target=${OUTPUT} ${WORK}/page.gresource.xml
  COMMAND_ERROR_IS_FATAL ANY)
