# Run by `cmake --install` after the installation folder is in place (see
# MirelInstall.cmake): the link bin/mirel-desktop and the launcher, whose
# commands name the installed program where it will run (the prefix, not a
# staging DESTDIR).
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(installation "${prefix}/${MIREL_INSTALL_DIR}")
set(staged "$ENV{DESTDIR}${prefix}")

set(link "${staged}/${MIREL_BINDIR}/mirel-desktop")
file(RELATIVE_PATH target "${prefix}/${MIREL_BINDIR}" "${installation}/mirel-desktop")
message(STATUS "Installing: ${link} -> ${target}")
file(MAKE_DIRECTORY "${staged}/${MIREL_BINDIR}")
file(CREATE_LINK "${target}" "${link}" SYMBOLIC)

set(entry "${staged}/${MIREL_DATADIR}/applications/${MIREL_APP_ID}.desktop")
execute_process(
  COMMAND bash -c "source \"$0\" && desktop_entry \"$1\"" "${MIREL_ENTRY_SCRIPT}" "${installation}"
  OUTPUT_VARIABLE text
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR text STREQUAL "")
  message(FATAL_ERROR "Could not write Mirel's desktop entry (${MIREL_ENTRY_SCRIPT}: ${status})")
endif()
message(STATUS "Installing: ${entry}")
file(WRITE "${entry}" "${text}")
# Listed with the rest in install_manifest.txt.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}" "${entry}")
