# Fails when a source folder includes a folder above it (see docs/layout.md).
# Run as: cmake -DSRC=<src folder> -P CheckLayers.cmake
#
# The app folders stand on each other in this order, from the bottom; src/platform stands below all of
# them and names none.
set(order settings service theme model common media posting reading browsing screens app)

if(NOT SRC)
  message(FATAL_ERROR "give -DSRC=<src folder>")
endif()

set(wrong "")
foreach(folder IN LISTS order ITEMS platform)
  list(FIND order ${folder} rank)
  file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/${folder}/*.h ${SRC}/${folder}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${SRC}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*" "\\1" target "${line}")
      list(FIND order ${target} target_rank)
      if(target_rank EQUAL -1)
        continue()
      endif()
      if(folder STREQUAL "platform" OR target_rank GREATER rank)
        list(APPEND wrong "${file} -> ${target}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(wrong)
  list(JOIN wrong "\n  " text)
  message(FATAL_ERROR "includes against the layer order (settings, service, theme, model, common, media, "
                      "posting, reading, browsing, screens, app; platform below all):\n  ${text}")
endif()
