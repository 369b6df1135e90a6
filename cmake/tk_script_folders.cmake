# The script libraries of the Windows Tcl and Tk, as the folders "tcl" and "tk" that sit beside
# the program (tk/script_folders.h points the toolkit at them): Tcl's without its time zones,
# its clock translations and its two old packages (http 1.0, opt); Tk's without its demos, its
# sample images and the C source it installs for extending wish.
#   cmake -DTCL_SCRIPTS=<prefix>/lib/tcl8.6 -DTK_SCRIPTS=<prefix>/lib/tk8.6 -DOUTPUT=<folder> -P tk_script_folders.cmake
foreach(name tcl tk)
    file(REMOVE_RECURSE ${OUTPUT}/${name})
endforeach()
file(COPY ${TCL_SCRIPTS}/ DESTINATION ${OUTPUT}/tcl
     PATTERN tzdata EXCLUDE PATTERN msgs EXCLUDE PATTERN http1.0 EXCLUDE PATTERN opt0.4 EXCLUDE)
file(COPY ${TK_SCRIPTS}/ DESTINATION ${OUTPUT}/tk
     PATTERN demos EXCLUDE PATTERN images EXCLUDE PATTERN *.c EXCLUDE)
