# What `cmake --install` lays down under the prefix, as Linux programs are
# installed:
#   lib/mirel/                     the installation folder as the build lays it
#                                  out (the programs, their helpers and
#                                  resources side by side), the one folder an
#                                  update swaps whole
#   bin/mirel-desktop              a relative link into it, so a copy of the
#                                  prefix holds
#   share/applications/com.mirel.Mirel.desktop
#                                  the launcher, which runs the installed
#                                  program (scripts/desktop-entry.sh writes it,
#                                  as it writes a checkout's)
#   share/icons/hicolor/<size>/apps/com.mirel.Mirel.png
#                                  the icon at the icon theme's sizes
# The rules are the same for every build; a user installs the release build.
include(GNUInstallDirs)
set(MIREL_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/mirel" CACHE STRING
  "The installation folder below the install prefix")

# Whatever the build and the user placed in the installation folder
# (llama-server, whisper-cli) goes with it.
install(DIRECTORY "${MIREL_BUNDLE_DIR}/" DESTINATION "${MIREL_INSTALL_DIR}" USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${MIREL_RESOURCE_DIR}/icons/hicolor" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")
install(CODE "
  set(MIREL_APP_ID \"${MIREL_APP_ID}\")
  set(MIREL_INSTALL_DIR \"${MIREL_INSTALL_DIR}\")
  set(MIREL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(MIREL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(MIREL_ENTRY_SCRIPT \"${PROJECT_SOURCE_DIR}/scripts/desktop-entry.sh\")
")
install(SCRIPT "${CMAKE_CURRENT_LIST_DIR}/InstallLinkAndEntry.cmake")
