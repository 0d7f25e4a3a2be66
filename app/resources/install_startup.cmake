# Puts the delivered database into the start-up folder unless one is there already: the file there is
# the user's data once the program has run.
#   cmake -DFROM=<folder with DB.db and INFORMES.zip> -DTO=<StartUp folder> -P install_startup.cmake
if(NOT EXISTS ${TO}/DB.db)
  file(MAKE_DIRECTORY ${TO})
  file(COPY ${FROM}/DB.db ${FROM}/INFORMES.zip DESTINATION ${TO})
  message(STATUS "StartUp: delivered DB.db and INFORMES.zip copied to ${TO}")
endif()
