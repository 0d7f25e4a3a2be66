# Builds the delivered DB.db (with the document script f.fs as row 1 of SCRIPTS and the conversion
# script g.fs as row 2) and INFORMES.zip.
#   cmake -DSQLITE3=<sqlite3 CLI> -DSRC=<app/resources> -DOUT=<output folder> -P make_delivered.cmake
file(MAKE_DIRECTORY ${OUT})
set(_tmp ${OUT}/DB.db.tmp)
file(REMOVE ${_tmp})
# One transaction: without it every row would wait for its own sync to disk.
execute_process(COMMAND ${SQLITE3} -bail ${_tmp} "BEGIN" ".read '${SRC}/schema.sql'" ".read '${SRC}/seed_base.sql'"
                        ".read '${SRC}/seed_reference.sql'"
                        "INSERT INTO SCRIPTS (ID_SCRIPTS, Nombre, Script) VALUES (1, 'f.fs', CAST(readfile('${SRC}/scripts/f.fs') AS TEXT))"
                        "INSERT INTO SCRIPTS (ID_SCRIPTS, Nombre, Script) VALUES (2, 'g.fs', CAST(readfile('${SRC}/scripts/g.fs') AS TEXT))"
                        "COMMIT"
                RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "DB.db: the schema or the seed rows failed: ${_err}")
endif()
execute_process(COMMAND ${SQLITE3} ${_tmp} "PRAGMA integrity_check" OUTPUT_VARIABLE _check
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0 OR NOT _check STREQUAL "ok")
  message(FATAL_ERROR "DB.db: integrity check failed: ${_check}")
endif()
file(RENAME ${_tmp} ${OUT}/DB.db)

# INFORMES.zip holds the folder INFORMES with the report templates (none yet is fine).
set(_stage ${OUT}/zipstage)
file(REMOVE_RECURSE ${_stage})
file(MAKE_DIRECTORY ${_stage}/INFORMES)
file(GLOB _templates ${SRC}/INFORMES/*)
if(_templates)
  file(COPY ${_templates} DESTINATION ${_stage}/INFORMES)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT}/INFORMES.zip --format=zip INFORMES
                WORKING_DIRECTORY ${_stage} RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "INFORMES.zip could not be written")
endif()
file(REMOVE_RECURSE ${_stage})
