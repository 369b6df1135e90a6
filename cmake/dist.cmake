# The deployment folder NAME in OUTPUT and a .zip of it beside: the program (without its debug
# information), its icon and the script folders "tcl" and "tk" from BUILD. The program links
# statically; a DLL it imports that is not one of Windows' own would need to go with it, and
# is a fault of the build instead.
#   cmake -DBUILD=<build folder> -DOUTPUT=<dist folder> -DNAME=Kestrelink-1.3.4-win64
#         -DSTRIP=<strip> -DOBJDUMP=<objdump> -P dist.cmake
cmake_minimum_required(VERSION 3.25)
set(SYSTEM_DLLS advapi32 bcrypt comctl32 comdlg32 crypt32 gdi32 imm32 iphlpapi kernel32 mpr msvcrt netapi32
    ole32 oleaut32 shcore shell32 user32 userenv winhttp winspool ws2_32)

set(folder ${OUTPUT}/${NAME})
file(REMOVE_RECURSE ${folder} ${folder}.zip)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${STRIP} --strip-all -o ${folder}/kestrelink.exe ${BUILD}/kestrelink.exe
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${STRIP} failed on ${BUILD}/kestrelink.exe")
endif()
file(COPY ${BUILD}/kestrelink.ico ${BUILD}/tcl ${BUILD}/tk DESTINATION ${folder})

execute_process(COMMAND ${OBJDUMP} -p ${folder}/kestrelink.exe OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on kestrelink.exe")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
foreach(line ${imports})
    string(TOLOWER "${line}" dll)
    string(REGEX REPLACE "dll name: ([^.]+)\\.(dll|drv)$" "\\1" dll "${dll}")
    if(NOT dll IN_LIST SYSTEM_DLLS AND NOT dll MATCHES "^api-ms-win-")
        message(FATAL_ERROR "kestrelink.exe imports ${line}, which is not a DLL of Windows")
    endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${NAME}.zip --format=zip ${NAME} WORKING_DIRECTORY ${OUTPUT}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NAME}.zip not written")
endif()
file(GLOB_RECURSE files ${folder}/*)
set(bytes 0)
foreach(f ${files})
    file(SIZE ${f} size)
    math(EXPR bytes "${bytes} + ${size}")
endforeach()
file(SIZE ${folder}.zip zip_bytes)
math(EXPR kib "${bytes} / 1024")
math(EXPR zip_kib "${zip_bytes} / 1024")
message(STATUS "${folder}: ${kib} KiB; ${folder}.zip: ${zip_kib} KiB")
