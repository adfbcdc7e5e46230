# Builds the page (npm ci when needed, then the Vite build into frontend/dist)
# and compiles dist/ into a GResource C source that the executable embeds.
# Called as: cmake -DFRONTEND=<dir> -DOUTPUT=<file.c> -DWORK=<dir> -P BuildFrontend.cmake

find_program(NPM npm REQUIRED)
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

set(stamp "${FRONTEND}/node_modules/.package-lock.json")
if(NOT EXISTS "${stamp}" OR "${FRONTEND}/package-lock.json" IS_NEWER_THAN "${stamp}")
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY "${FRONTEND}" COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND ${NPM} run build WORKING_DIRECTORY "${FRONTEND}" COMMAND_ERROR_IS_FATAL ANY)

file(GLOB_RECURSE files RELATIVE "${FRONTEND}/dist" "${FRONTEND}/dist/*")
list(SORT files)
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
