# Install rules: `cmake --install build --prefix /usr` (with DESTDIR for a staging root) lays out
# the Debian layout. Each file belongs to one component named after the Debian package that ships
# it, so debian/rules installs one component per package and this file stays the only list of
# what goes where.
#
#   bin/                  ostrel-reg ostrel-regsvr ostrel-profiles pdconsole packinspect
#   sbin/                 ostrel-report-server
#   /etc/ostrel/report-server.conf  the report server's settings (a template)
#   libexec/ostrel/       faultpost, ostrel-crash-handler (started by the product, not by people)
#   include/ostrel/       ostrel_crash.h, the hook's header for components
#   lib/<multiarch>/ostrel/  homepane.so, libadmin_protocol.so, libostrel-crash.so: private
#   share/man/            the manual pages built from man/*.scd
#   /var/lib/ostrel       machine hive and profile database (the programs' built-in default)
#   /var/lib/ostrel/accounts  the service accounts' own folders (mode 1777)
#   /etc/xdg/autostart    the login entry of faultpost (--clean, then --offer-pending)
#   /lib/systemd/system   the daily clean-up of the machine's reports (service and timer)

include(GNUInstallDirs)

# GNUInstallDirs picks the multiarch folder only when the tree is configured for the prefix /usr;
# the private folder follows Debian's layout whatever the configured prefix, so that
# `cmake --install build --prefix /usr` of a development tree matches the packages.
if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib")
  set(OSTREL_PRIVATE_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}/ostrel")
else()
  set(OSTREL_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/ostrel")
endif()
set(OSTREL_LIBEXECDIR "${CMAKE_INSTALL_LIBEXECDIR}/ostrel")
# Absolute on purpose: the registry and the profile store default to this folder whatever the
# prefix (platform/registry/locations.cpp, admin_protocol/profile_store.cpp).
set(OSTREL_STATE_DIR "/var/lib/ostrel")

# Whether a target links one of our shared libraries, directly or through static libraries.
function(ostrel_links_private_shared target result)
  set(found FALSE)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  foreach(library IN LISTS libraries)
    if(NOT TARGET ${library} OR library IN_LIST _ostrel_seen)
      continue()
    endif()
    list(APPEND _ostrel_seen ${library})
    get_target_property(type ${library} TYPE)
    get_target_property(imported ${library} IMPORTED)
    if(imported)
      continue()
    elseif(type STREQUAL "SHARED_LIBRARY")
      set(found TRUE)
    elseif(type STREQUAL "STATIC_LIBRARY")
      ostrel_links_private_shared(${library} found)
    endif()
    if(found)
      break()
    endif()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

# RUNPATH of an installed binary that needs one: $ORIGIN-relative to the private folder, so the
# installed tree can move as a whole and LD_LIBRARY_PATH is never needed.
function(ostrel_install_runpath target destination)
  ostrel_links_private_shared(${target} needs_runpath)
  if(NOT needs_runpath)
    return()
  endif()
  file(RELATIVE_PATH to_private "/${destination}" "/${OSTREL_PRIVATE_LIBDIR}")
  if(to_private STREQUAL "")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  else()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_private}")
  endif()
endfunction()

# A program or shared object with its RUNPATH.
function(ostrel_install_binary target destination component)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    install(TARGETS ${target} RUNTIME DESTINATION ${destination} COMPONENT ${component})
  else()
    install(TARGETS ${target} LIBRARY DESTINATION ${destination} COMPONENT ${component}
            NAMELINK_SKIP)
  endif()
  ostrel_install_runpath(${target} ${destination})
  # Relocations resolved at load time and then read-only (full RELRO), as Debian hardens.
  target_link_options(${target} PRIVATE -Wl,-z,now)
endfunction()

ostrel_install_binary(ostrel-reg ${CMAKE_INSTALL_BINDIR} ostrel-common)
ostrel_install_binary(ostrel-regsvr ${CMAKE_INSTALL_BINDIR} ostrel-common)
install(DIRECTORY DESTINATION ${OSTREL_STATE_DIR} COMPONENT ostrel-common
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                              WORLD_READ WORLD_EXECUTE)
# The folder of the service accounts' own report folders: every account makes its own folder in
# it, and the sticky bit keeps any from removing or renaming another's (mode 1777, as /tmp).
install(DIRECTORY DESTINATION ${OSTREL_STATE_DIR}/accounts COMPONENT ostrel-common)
install(CODE "execute_process(COMMAND chmod 1777 \"\$ENV{DESTDIR}${OSTREL_STATE_DIR}/accounts\")"
        COMPONENT ostrel-common)

ostrel_install_binary(faultpost ${OSTREL_LIBEXECDIR} ostrel-faultpost)
# The crash capture: the handler beside faultpost, which it starts; the hook that components link
# or preload, in the private folder (it finds the handler in libexec/ostrel).
ostrel_install_binary(ostrel-crash-handler ${OSTREL_LIBEXECDIR} ostrel-faultpost)
ostrel_install_binary(ostrel-crash ${OSTREL_PRIVATE_LIBDIR} ostrel-faultpost)
install(FILES ${CMAKE_SOURCE_DIR}/crash/hook/ostrel_crash.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ostrel COMPONENT ostrel-faultpost)
# The login entry that cleans up old reports and offers the pending ones; absolute, as desktop
# sessions read /etc/xdg/autostart whatever the prefix.
install(FILES ${CMAKE_SOURCE_DIR}/data/ostrel-faultpost-pending.desktop
        DESTINATION /etc/xdg/autostart COMPONENT ostrel-faultpost)
# The daily clean-up of root's and the service accounts' reports, which no desktop login cleans.
# Debian's unit folder; the package enables the timer only where systemd runs (debian/).
install(FILES ${CMAKE_SOURCE_DIR}/data/ostrel-faultpost-clean.service
              ${CMAKE_SOURCE_DIR}/data/ostrel-faultpost-clean.timer
        DESTINATION /lib/systemd/system COMPONENT ostrel-faultpost)

ostrel_install_binary(homepane ${OSTREL_PRIVATE_LIBDIR} ostrel-homepane)
ostrel_install_binary(admin_protocol ${OSTREL_PRIVATE_LIBDIR} ostrel-homepane)
ostrel_install_binary(pdconsole ${CMAKE_INSTALL_BINDIR} ostrel-homepane)
ostrel_install_binary(ostrel-profiles ${CMAKE_INSTALL_BINDIR} ostrel-homepane)

ostrel_install_binary(packinspect ${CMAKE_INSTALL_BINDIR} ostrel-report-tools)

# The report server: a system service (debian/ostrel-report-server.service starts it); its state
# folder is made by the unit, its settings file by the package.
ostrel_install_binary(ostrel-report-server ${CMAKE_INSTALL_SBINDIR} ostrel-report-server)
install(FILES ${CMAKE_SOURCE_DIR}/data/report-server.conf DESTINATION /etc/ostrel
        COMPONENT ostrel-report-server)

# ---- Manual pages: scdoc sources in man/, built with everything else -------------------------
find_program(SCDOC_EXECUTABLE scdoc REQUIRED)
set(_man_pages
  ostrel-reg.1 ostrel-common
  ostrel-regsvr.1 ostrel-common
  faultpost.8 ostrel-faultpost
  pdconsole.1 ostrel-homepane
  ostrel-profiles.1 ostrel-homepane
  packinspect.1 ostrel-report-tools
  ostrel-report-server.8 ostrel-report-server)
set(_man_outputs "")
while(_man_pages)
  list(POP_FRONT _man_pages page component)
  string(REGEX MATCH "[0-9]$" section "${page}")
  set(source ${CMAKE_SOURCE_DIR}/man/${page}.scd)
  set(output ${CMAKE_BINARY_DIR}/man/${page})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "\"$0\" < \"$1\" > \"$2\"" ${SCDOC_EXECUTABLE} ${source} ${output}
    DEPENDS ${source}
    COMMENT "Manual page ${page}"
    VERBATIM)
  list(APPEND _man_outputs ${output})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
          COMPONENT ${component})
endwhile()
add_custom_target(man_pages ALL DEPENDS ${_man_outputs})
