# Puts the delivered files into the start-up folder, each one only when it is not there already: in
# portable use the files there are the user's data once the program has run.
#   cmake -DFROM=<folder with DB.db, INFORMES.zip and Ayuda.pdf> -DTO=<StartUp folder> -P install_startup.cmake
file(MAKE_DIRECTORY ${TO})
foreach(_file DB.db INFORMES.zip Ayuda.pdf)
  if(NOT EXISTS ${TO}/${_file} AND EXISTS ${FROM}/${_file})
    file(COPY ${FROM}/${_file} DESTINATION ${TO})
    message(STATUS "StartUp: delivered ${_file} copied to ${TO}")
  endif()
endforeach()
